#pragma once
// Module Zendpost_Opdrachtmachine: the command directory machine. It watches the command-file
// directory, takes the oldest command file addressed to this system, reads it into the
// request list one step at a time and hands the request to the network machine.

#include "commands/CommandFile.h"
#include "commands/LinkedListItem.h"
#include "commands/OpdrachtRecords.h"
#include "platform/FolderWatch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veldar { class h_IniFile; }

namespace zendpost {

class EngineContext;
class RequestQueue;

// Scoped: the other machines use the same state names with other values.
enum class Opdracht_States : std::int16_t {
    StateStop = 0,
    StateEmpty = -1,
    StateStart = 1,
    StateCheckDir = 2,
    StateReadFile = 3,
    StateClearDir = 4,
    StateReadHeader = 5,
    StateReadIndex = 6,
    StateReadItem = 7,
    StateEndReadFile = 8,
};

// What the machine keeps between its steps; one per machine, kept for the program's life.
class OpdrachtMachineWorker {
public:
    // The queue it takes requests into, shared with the network machine.
    explicit OpdrachtMachineWorker(std::shared_ptr<RequestQueue> queue);

    // For tests: runs between the reading of a file and its claim (another agent's moment).
    std::function<void(const std::filesystem::path& file)> beforeClaim;

    // The DoState handler: one step for the state in iState, which it sets to the next.
    // iEvent is not used. Never throws: a failing step stops the machine and is logged.
    void OpdrachtMachine_Dostate(std::int16_t& iState, std::int16_t& iEvent, EngineContext& frmMain);

private:
    void DoStep(std::int16_t& iState, EngineContext& frmMain);
    void StepStart(std::int16_t& iState, EngineContext& frmMain);
    void StepCheckDir(std::int16_t& iState, EngineContext& frmMain);
    void StepReadFile(std::int16_t& iState, EngineContext& frmMain);
    void StepReadHeader(std::int16_t& iState, EngineContext& frmMain);
    void StepReadIndex(std::int16_t& iState);
    void StepReadItem(std::int16_t& iState, EngineContext& frmMain);
    void StepEndReadFile(std::int16_t& iState, EngineContext& frmMain);
    void StepClearDir(std::int16_t& iState, EngineContext& frmMain);
    // A request queued but not marked ready would block the list for good.
    void DropPartialRequest(EngineContext& frmMain) noexcept;
    // A request that could not be read is answered with the reason and put aside.
    void RefuseRequest(const std::string& strReason, EngineContext& frmMain) noexcept;
    void ForgetFile();

    // After the journal was found damaged: the requests of ours the folder shows taken or
    // queued and not answered are journalled again, oldest first.
    void ReclaimFromFolder(const std::filesystem::path& dir, EngineContext& frmMain);
    // A queued file whose result file was written after it was queued.
    bool IsAnswered(const std::filesystem::path& file, const std::vector<std::string>& lines, EngineContext& frmMain);
    // A journalled request that was never answered goes first; true when one was taken up.
    bool TakeUpOpenRequest(std::int16_t& iState, EngineContext& frmMain);
    // The command files of the folder that this agent may take, oldest first; `waiting` is set
    // when a file is still being written.
    struct Candidate {
        std::filesystem::path file;
        std::filesystem::file_time_type written;
        std::string signature; // the file as listed
    };
    std::vector<Candidate> Candidates(const std::filesystem::path& dir, EngineContext& frmMain, bool& waiting);
    // Candidates, or what is left of the last listing while the folder watch has seen no
    // command file come or change and the listing is young (a network folder tells nothing).
    std::vector<Candidate> Listed(const std::filesystem::path& dir, EngineContext& frmMain, bool& waiting);
    // Whether a file is written completely: closed or moved in, or left alone for 2 s.
    bool IsComplete(const std::filesystem::path& file, const std::filesystem::directory_entry& entry);
    // What a file's AAN and VAN entries say (addressed to us, sent by us), read again only
    // when the file has changed.
    struct Addressing {
        std::string signature;
        bool toUs = false;
        bool fromUs = false;
    };
    const Addressing& AddressingOf(const std::filesystem::path& file, veldar::h_IniFile& ini);
    // Logs once per state of a file that is passed over; true when this is the first time.
    bool FirstNotice(const std::filesystem::path& file, const std::string& why);
    // Takes the file: its bytes into the journal, then the rename to ".ACT".
    bool Claim(const std::filesystem::path& file, EngineContext& frmMain);
    // Logs a command folder that goes missing and its return once each, and keeps status
    // panel 3 saying so meanwhile.
    void NoteFolder(const std::string& strDir, bool present, EngineContext& frmMain);

    std::shared_ptr<RequestQueue> queue_;
    CommandLines astrLines_;                      // the command file, trimmed lines
    std::optional<OpdrachtHeader> header_;        // as read from the file
    std::optional<LinkedListItem> headerItem_;    // its node in the request list
    std::int32_t lHeaderIndex_ = 0;               // and that node's slot
    bool bHeaderPending_ = false;                 // queued, lezen_gereed not yet set
    std::vector<std::string> astrItemNames_;      // from [ITEMS], in file order
    std::size_t iItemPos_ = 0;                    // next name to read

    std::string content_;                         // the command file's bytes as taken
    std::int64_t lRequestId_ = 0;                 // its number in the journal
    std::int32_t iQueued_ = 0;                    // items queued so far
    FolderWatch watch_;
    bool bWatchWired_ = false;
    bool bCountingWired_ = false;
    // Files passed over (not complete yet, unclaimable, links): what they looked like then.
    struct Seen {
        std::string signature;
        std::chrono::steady_clock::time_point since;
        std::string noticed; // the reason logged for this signature
    };
    std::map<std::string, Seen> seen_;
    std::map<std::string, Addressing> addressing_;
    // The last listing of the folder, without the files taken since.
    struct Listing {
        std::filesystem::path dir;
        std::uint64_t changes = 0;
        std::chrono::steady_clock::time_point at;
        std::vector<Candidate> candidates;
        bool valid = false;
    };
    Listing listing_;
    // The minute the folder was last cleared and the journal pruned for; not again within it.
    std::optional<std::chrono::system_clock::time_point> clearedFor_;
    std::optional<std::chrono::system_clock::time_point> prunedFor_;
    // The command folder (as the settings name it) that was missing at the last look.
    std::optional<std::string> missingDir_;
};

} // namespace zendpost
