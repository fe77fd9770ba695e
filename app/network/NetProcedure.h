#pragma once
// What the transfer procedures (mail receive, mail send, FTP, text messages) share: the
// machine they run on, the item they work on, how an attempt's result is recorded, how a step
// waits for a client, and the listing and clearing of their work folders.

#include "log/LogMessages.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veldar { class StateMchn; }

namespace zendpost {

class NetMachineWorker;
struct NetMachineData;
struct OpdrachtItem;

// The state machine the procedure runs on; a run-time error (91) when there is none.
veldar::StateMchn& Machine(NetMachineData& d);
veldar::StateMchn& Machine(NetMachineWorker& net);

// A copy of the current item (lItemIndex) of the request list, and storing it back.
OpdrachtItem ReadItem(const NetMachineData& d);
void StoreItem(const NetMachineData& d, const OpdrachtItem& item);

// The result of an attempt: code and text, the text logged. Report leaves the success flag
// as it is (nothing another attempt could change); Fail also marks the attempt as failed.
// Both log on the activity list unless bDetail.
void Report(NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding, std::int16_t level = lvlserious,
            bool bDetail = false);
void Fail(NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding, std::int16_t level = lvlserious,
          bool bDetail = false);

// What one look at a client that a step waits for found.
enum class ClientWait { Finished, Working, TimedOut };

// How a step waits for a client against the machine's deadline A: how far a sign of progress
// moves the deadline (0: it does not move), and how long the step sleeps while the client works
// (0: the client's end of work or the machine's next tick wakes it).
struct ClientWaitRule {
    double rearmMs = 0;
    int pollMs = 0;
};

// One look at a client, never waiting: Finished once it is idle (the step goes on with its
// result). While it works, `progressed` (asked only then; none: no progress is seen) moves the
// deadline when the client moved since the last look; TimedOut once the deadline has passed,
// else Working, the machine asked to look again after rule.pollMs.
ClientWait AwaitClient(veldar::StateMchn& machine, bool busy, const std::function<bool()>& progressed,
                       ClientWaitRule rule);

// Whether a link to a regular file counts as one of a folder's files.
enum class FileLinks { Skip, Include };

// The regular files of a folder, sorted; none when the folder cannot be read.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, FileLinks links = FileLinks::Skip);
// The same by name.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder, FileLinks links = FileLinks::Skip);
// Removes those files; a file that cannot be removed is a run-time error.
void RemoveFilesIn(const std::filesystem::path& folder, FileLinks links = FileLinks::Skip);
// Removes everything in a folder but its subfolders (links and special files too); nothing
// when the folder is not there.
void EmptyFolder(const std::filesystem::path& folder);

} // namespace zendpost
