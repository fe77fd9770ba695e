#pragma once
// What the transfer procedures (mail receive, mail send, FTP, text messages) share: the
// machine they run on, the item they work on, how an attempt's result is recorded, and the
// listing and clearing of their work folders.

#include "log/LogMessages.h"

#include <cstdint>
#include <filesystem>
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
