#include "commands/OpdrachtMachine.h"

#include "commands/CommandFile.h"
#include "commands/ResultFile.h"
#include "commands/LinkedList.h"
#include "commands/RequestJournal.h"
#include "commands/RequestList.h"
#include "commands/RequestQueue.h"
#include "engine/EngineContext.h"
#include "platform/FailPoint.h"
#include "engine/Taal.h"
#include "log/LogMessages.h"

#include "DateTime.h"
#include "StateMchn.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "h_DatumTijd.h"
#include "h_IniFile.h"
#include "h_fileio.h"

#include <QPointer>

#include <algorithm>
#include <any>
#include <memory>
#include <set>
#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendpost {

namespace fs = std::filesystem;

namespace {

using S = Opdracht_States;

const char* const kModule = "OpdrachtMachine_Dostate";

constexpr std::int16_t state(S s) { return static_cast<std::int16_t>(s); }

bool StopRequested(const EngineContext& frmMain)
{
    return frmMain.OpdrachtMachine && frmMain.OpdrachtMachine->Request() == veldar::RequestStop;
}

void SleepFor(EngineContext& frmMain, double milliseconds)
{
    if (frmMain.OpdrachtMachine) frmMain.OpdrachtMachine->SleepFor(milliseconds);
}

void LogStopped()
{
    LogLine("OpdrachtMachine stopped!", lvlInformative, false);
}

void LogDirectory(const std::string& text)
{
    LogMessage(text, kModule, 0, 0, "ZENDPOST", lvlCritical, false);
}

// The command-file directory of the settings as a folder of this machine; nullopt when it
// is not there (a share by its Windows name never is).
std::optional<fs::path> CommandDirectory(const std::string& strDir)
{
    if (veldar::WinPath::isUnc(strDir)) return std::nullopt;
    fs::path dir = veldar::WinPath::resolve(strDir);
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

// The extension a claim carries: "ACT" or "OUD", with the agent's name in front where several
// agents serve the folder ("orders.ini" taken by agent B is "orders.B.ACT").
std::string ClaimExt(const std::string& agent, const char* ext)
{
    return agent.empty() ? std::string(ext) : agent + "." + ext;
}

// The command file a claim was made from: "orders.B.OUD" → "orders.ini".
fs::path CommandFileOf(const fs::path& claim, const std::string& agent)
{
    std::string stem = claim.stem().string();
    const std::string own = "." + agent;
    if (!agent.empty() && stem.size() > own.size() && veldar::EqualsNoCase(stem.substr(stem.size() - own.size()), own))
        stem.resize(stem.size() - own.size());
    return claim.parent_path() / (stem + ".ini");
}

// A ".ACT" or ".OUD" name some agent of the folder took; with a name of our own, only ours
// are ours to touch.
bool IsClaim(const fs::path& file)
{
    const std::string ext = file.extension().string();
    return veldar::EqualsNoCase(ext, ".ACT") || veldar::EqualsNoCase(ext, ".OUD");
}

bool IsOwnClaim(const fs::path& file, const std::string& agent)
{
    if (!IsClaim(file)) return false;
    if (agent.empty()) return true;
    const std::string stem = file.stem().string();
    return stem.size() > agent.size() + 1 && veldar::EqualsNoCase(stem.substr(stem.size() - agent.size() - 1), "." + agent);
}

// Gone from the folder: another agent took it first.
bool Gone(const fs::path& file)
{
    std::error_code ec;
    return fs::symlink_status(file, ec).type() == fs::file_type::not_found;
}

// Already carries the final ".OUD" name.
bool IsPutAside(const std::string& name)
{
    return fs::path(name).extension() == ".OUD";
}

bool AddressedToUs(const std::string& value)
{
    const std::string v = veldar::ToUpper(veldar::Trim(value));
    return v == "ZENDPOST2" || v == "ZENDPOST3";
}

// Names in the folder that match "*.ini", whatever they are (files, links, pipes, folders),
// sorted: each is either taken or passed over with a word.
// A command file's name ends in ".ini", in any case.
bool IsCommandFileName(std::string_view name)
{
    return name.size() >= 4 && veldar::EqualsNoCase(name.substr(name.size() - 4), ".ini");
}

std::vector<std::string> CommandFileNames(const fs::path& dir)
{
    // Read with readdir and the extension compared in place: an idle program looks every
    // second, and the folder keeps three days of answered files.
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
    if (!folder) return names;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name(entry->d_name);
        if (IsCommandFileName(name)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An entry of [OPDRACHT] read leniently (a file that fails the strict reading still has one).
std::string HeaderEntry(const std::vector<std::string>& lines, const std::string& key)
{
    bool inHeader = false;
    std::string value;
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == '[') {
            inHeader = veldar::ToUpper(std::string_view(line).substr(0, 10)) == "[OPDRACHT]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (inHeader && eq != std::string::npos && veldar::ToUpper(veldar::Trim(std::string_view(line).substr(0, eq))) == key)
            value = veldar::Trim(std::string_view(line).substr(eq + 1));
    }
    return value;
}

// What a file looks like now: a change of any part means it was written again.
std::string Signature(const fs::path& file)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {};
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_mode);
}

// The name a command file carries in the folder under another extension, if it is there.
std::optional<fs::path> Sibling(const fs::path& file, const std::string& ext)
{
    fs::path other = file;
    other.replace_extension(ext);
    std::error_code ec;
    const auto st = fs::symlink_status(other, ec);
    if (ec || !fs::is_regular_file(st)) return std::nullopt;
    return other;
}

} // namespace

OpdrachtMachineWorker::OpdrachtMachineWorker(std::shared_ptr<RequestQueue> queue) : queue_(std::move(queue)) {}

void OpdrachtMachineWorker::OpdrachtMachine_Dostate(std::int16_t& iState, std::int16_t& /*iEvent*/,
                                                    EngineContext& frmMain)
{
    const bool reading = iState >= state(S::StateReadFile) && iState != state(S::StateClearDir);
    std::string reason;
    try {
        DoStep(iState, frmMain);
        return;
    } catch (const std::exception& e) {
        LogTrappedError(e, kModule);
        reason = e.what();
    } catch (...) {
        LogTrappedError(std::runtime_error("Unknown error"), kModule);
        reason = "Unknown error";
    }
    iState = state(S::StateStop);
    DropPartialRequest(frmMain);
    if (reading) RefuseRequest(reason, frmMain);
}

void OpdrachtMachineWorker::DoStep(std::int16_t& iState, EngineContext& frmMain)
{
    switch (static_cast<S>(iState)) {
    case S::StateStart: StepStart(iState, frmMain); break;
    case S::StateCheckDir: StepCheckDir(iState, frmMain); break;
    case S::StateReadFile: StepReadFile(iState, frmMain); break;
    case S::StateReadHeader: StepReadHeader(iState, frmMain); break;
    case S::StateReadIndex: StepReadIndex(iState); break;
    case S::StateReadItem: StepReadItem(iState, frmMain); break;
    case S::StateEndReadFile: StepEndReadFile(iState, frmMain); break;
    case S::StateClearDir: StepClearDir(iState, frmMain); break;
    case S::StateStop:
    case S::StateEmpty:
    default: break;
    }
}

void OpdrachtMachineWorker::StepStart(std::int16_t& iState, EngineContext& frmMain)
{
    if (StopRequested(frmMain)) {
        iState = state(S::StateStop);
        LogStopped();
        return;
    }
    iState = state(S::StateCheckDir);
}

void OpdrachtMachineWorker::StepCheckDir(std::int16_t& iState, EngineContext& frmMain)
{
    // A stop still lets a file found below be read completely; it takes effect at the clean-up.
    if (StopRequested(frmMain)) {
        iState = state(S::StateStop);
        LogStopped();
    }

    // One request at a time: the network machine empties the list when it is done.
    if (RequestList().Count() >= 1) {
        // What waits behind it is counted for the tray.
        if (const auto dir = CommandDirectory(frmMain.OProps.strLocatie_Stuurfiles)) {
            bool waiting = false;
            frmMain.SetQueue(static_cast<int>(Listed(*dir, frmMain, waiting).size()), true);
        }
        SleepFor(frmMain, 2000);
        return;
    }

    frmMain.setStrCurrentFileName("");
    const std::string& strDir = frmMain.OProps.strLocatie_Stuurfiles;
    const auto dir = CommandDirectory(strDir);
    // What a damaged journal held is found again in the folder before anything else.
    if (dir && queue_->Journal().TakeDamageNotice()) ReclaimFromFolder(*dir, frmMain);
    // A request taken before an interruption is answered before anything new is read.
    if (TakeUpOpenRequest(iState, frmMain)) {
        frmMain.SetQueue(frmMain.WaitingRequests(), true);
        return;
    }

    NoteFolder(strDir, dir.has_value(), frmMain);
    if (!dir) {
        frmMain.SetQueue(0, false);
        SleepFor(frmMain, 1000);
        return;
    }
    // A file that arrives wakes the machine; the sleeps below are only the longest waits.
    if (!bWatchWired_) {
        watch_.NotifyOnArrival([machine = QPointer<veldar::StateMchn>(frmMain.OpdrachtMachine)] {
            if (machine) machine->WakeUp();
        });
        bWatchWired_ = true;
    }
    watch_.Watch(*dir);
    watch_.Poll();

    bool waiting = false;
    std::vector<Candidate> candidates = Listed(*dir, frmMain, waiting);
    bool relisted = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // A file of an earlier listing that went or changed since: the folder is listed anew.
        if (listing_.valid && !relisted && Signature(candidates[i].file) != candidates[i].signature) {
            listing_.valid = false;
            relisted = true;
            candidates = Listed(*dir, frmMain, waiting);
            i = static_cast<std::size_t>(-1);
            continue;
        }
        const bool taken = Claim(candidates[i].file, frmMain);
        // What was tried is not tried again before the folder shows it changed, as a listing
        // passes over it.
        if (listing_.valid) listing_.candidates.erase(listing_.candidates.begin());
        if (taken) {
            frmMain.SetQueue(static_cast<int>(candidates.size() - i - 1), true);
            iState = state(S::StateReadFile);
            return;
        }
    }
    frmMain.SetQueue(static_cast<int>(candidates.size()), false);
    // A file still being written is looked at again soon.
    SleepFor(frmMain, waiting ? 250 : 1000);
}

std::vector<OpdrachtMachineWorker::Candidate> OpdrachtMachineWorker::Listed(const fs::path& dir, EngineContext& frmMain,
                                                                          bool& waiting)
{
    using namespace std::chrono;
    // Young enough that a file dropped on a network folder, which sends no events, is still
    // found within a second.
    constexpr auto kLongest = seconds(1);
    if (!bCountingWired_) {
        watch_.CountChangesOf([](const std::string& name) { return IsCommandFileName(name); });
        bCountingWired_ = true;
    }
    watch_.Poll();
    if (listing_.valid && listing_.dir == dir && watch_.Folder() == dir && watch_.Descriptor() >= 0 &&
        listing_.changes == watch_.Changes() && steady_clock::now() - listing_.at < kLongest) {
        waiting = false;
        return listing_.candidates;
    }
    const std::uint64_t changes = watch_.Changes();
    const auto at = steady_clock::now();
    std::vector<Candidate> candidates = Candidates(dir, frmMain, waiting);
    // A file still being written is looked at again at every step until it is complete.
    if (!waiting && watch_.Folder() == dir && watch_.Descriptor() >= 0)
        listing_ = Listing{dir, changes, at, candidates, true};
    else
        listing_.valid = false;
    return candidates;
}

std::vector<OpdrachtMachineWorker::Candidate> OpdrachtMachineWorker::Candidates(const fs::path& dir,
                                                                              EngineContext& frmMain, bool& waiting)
{
    veldar::h_IniFile ini;
    std::vector<Candidate> candidates;
    std::set<std::string> listed;
    for (const std::string& name : CommandFileNames(dir)) {
        const fs::path file = dir / name;
        std::error_code ec;
        const fs::directory_entry entry(file, ec);
        if (ec) continue;
        // Nothing is read or written through a link: it could point anywhere. A pipe or a
        // device could hold the machine up for good.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) {
            if (FirstNotice(file, "link"))
                LogLine("Not a regular file, passed over: " + file.string(), lvlserious, false);
            continue;
        }
        // Every path here is read the Windows way, where "\" separates folders: such a name
        // would be taken for another file.
        if (name.find('\\') != std::string::npos) {
            if (FirstNotice(file, "name"))
                LogLine("Command file name holds a \"\\\", passed over: " + file.string(), lvlserious, false);
            continue;
        }
        if (!IsComplete(file, entry)) {
            waiting = true;
            continue;
        }
        if (auto it = seen_.find(file.string()); it != seen_.end() && !it->second.noticed.empty() &&
                                                  it->second.signature == Signature(file))
            continue; // passed over until it changes
        listed.insert(file.string());
        const Addressing& addressing = AddressingOf(file, ini);
        if (!addressing.toUs) continue;
        // Our own answer dropped into the folder would be a command again, for ever.
        if (addressing.fromUs) {
            try {
                veldar::h_fileio().SetFileExt(file.string(), ClaimExt(frmMain.OProps.strAgentName, "OUD"));
                LogLine("Command refused, it comes from this program itself: " + file.string(), lvlserious, false);
            } catch (const std::exception& e) {
                if ((frmMain.OProps.strAgentName.empty() || !Gone(file)) && FirstNotice(file, "own"))
                    LogLine("Command refused, it comes from this program itself: " + file.string(), lvlserious, false);
            }
            continue;
        }
        const auto written = entry.last_write_time(ec);
        if (ec) continue; // gone since the listing
        candidates.push_back({file, written, Signature(file)});
    }
    std::erase_if(addressing_, [&](const auto& entry) { return !listed.contains(entry.first); });
    // Oldest first; of equal times the first listed.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.written < b.written; });
    return candidates;
}

const OpdrachtMachineWorker::Addressing& OpdrachtMachineWorker::AddressingOf(const fs::path& file,
                                                                             veldar::h_IniFile& ini)
{
    // A folder of many waiting files is looked at after every request: a file is read again
    // only when it changed.
    Addressing& known = addressing_[file.string()];
    if (!known.signature.empty() && known.signature == Signature(file)) return known;
    // The default writes "AAN=" into a file that lacks it, as the requesters expect; but a file
    // that went meanwhile (another agent took it) must not be made anew by that write.
    std::string why;
    const auto content = ReadRegularFile(file, why);
    if (!content) {
        known = Addressing{};
        return known;
    }
    const bool lacksAddress = HeaderEntry(CommandFileLines(*content), "AAN").empty();
    known.toUs = AddressedToUs(lacksAddress ? ini.GetIniEntry("OPDRACHT", "AAN", file.string(), "")
                                            : ini.GetIniEntry("OPDRACHT", "AAN", file.string()));
    known.fromUs = known.toUs && AddressedToUs(ini.GetIniEntry("OPDRACHT", "VAN", file.string()));
    known.signature = Signature(file);
    return known;
}

bool OpdrachtMachineWorker::FirstNotice(const fs::path& file, const std::string& why)
{
    Seen& seen = seen_[file.string()];
    const std::string sig = Signature(file);
    if (seen.signature != sig) {
        seen = Seen{sig, std::chrono::steady_clock::now(), {}};
    }
    if (seen.noticed == why) return false;
    seen.noticed = why;
    return true;
}

bool OpdrachtMachineWorker::IsComplete(const fs::path& file, const fs::directory_entry& entry)
{
    using namespace std::chrono;
    // Closed after writing, or moved in whole: complete now.
    if (watch_.State(file.filename().string()) == FolderWatch::FileState::Complete) return true;
    // Otherwise complete once it has been left alone for 2 s (a change of its date alone
    // also looks like a write to the watch).
    std::error_code ec;
    const auto written = entry.last_write_time(ec);
    if (ec) return false;
    const auto age = system_clock::now() - file_clock::to_sys(written);
    if (age >= seconds(2)) return true;
    Seen& seen = seen_[file.string()];
    const std::string sig = Signature(file);
    if (seen.signature != sig) {
        seen = Seen{sig, steady_clock::now(), {}};
        return false;
    }
    return steady_clock::now() - seen.since >= seconds(2);
}

bool OpdrachtMachineWorker::Claim(const fs::path& file, EngineContext& frmMain)
{
    const std::string& agent = frmMain.OProps.strAgentName;
    std::string why;
    const auto content = ReadRegularFile(file, why);
    if (!content) {
        // Where several agents serve the folder, a file taken by another is no fault.
        if (!agent.empty() && Gone(file)) return false;
        if (FirstNotice(file, "read"))
            LogLine("Command file cannot be read, passed over until it changes: " + file.string() + " (" + why + ")",
                    lvlserious, false);
        return false;
    }
    LogLine(TaalText("proc_found", "File Found: ") + file.filename().string(), lvlserious, false);
    fs::path act = file;
    act.replace_extension("." + ClaimExt(agent, "ACT"));
    const RequestQueue::Taken taken = queue_->Take(file, *content, act, beforeClaim);
    if (const int err = taken.error; err != 0) {
        if (!agent.empty() && err == ENOENT) return false;
        if (FirstNotice(file, "claim"))
            LogLine("Command file cannot be taken, passed over until it changes: " + file.string() + " (" +
                        std::strerror(err) + ")",
                    lvlserious, false);
        return false;
    }
    const std::string strActName = act.string();
    FailPoint("after-claim");
    seen_.erase(file.string());
    content_ = *content;
    lRequestId_ = taken.id;
    frmMain.setStrCurrentFileName(strActName);
    return true;
}

void OpdrachtMachineWorker::NoteFolder(const std::string& strDir, bool present, EngineContext& frmMain)
{
    // A line at every look would fill the disk of an unattended machine in a few weeks.
    if (!present && missingDir_ != strDir) {
        LogDirectory("Directory not found: " + strDir);
        missingDir_ = strDir;
        frmMain.SetStatusPanel(3, TaalText("dir_missing", "Command folder not found: ") + strDir);
    } else if (present && missingDir_) {
        LogLine("Directory found again: " + strDir, lvlserious, false);
        missingDir_.reset();
        frmMain.SetStatusPanel(3, "");
    }
}

void OpdrachtMachineWorker::ReclaimFromFolder(const fs::path& dir, EngineContext& frmMain)
{
    struct Found {
        fs::path file;
        fs::file_time_type written;
        std::string content;
    };
    std::vector<Found> found;
    const std::string& agent = frmMain.OProps.strAgentName;
    for (const char* ext : {"ACT", "OUD"}) {
        for (const std::string& name : veldar::WinPath::listMatches(dir, "*." + ClaimExt(agent, ext))) {
            const fs::path file = dir / name;
            std::string why;
            auto content = ReadRegularFile(file, why);
            std::error_code ec;
            const auto written = fs::last_write_time(file, ec);
            if (!content || ec) continue;
            const std::vector<std::string> lines = CommandFileLines(*content);
            if (!AddressedToUs(HeaderEntry(lines, "AAN")) || AddressedToUs(HeaderEntry(lines, "VAN"))) continue;
            if (IsPutAside(name) && IsAnswered(file, lines, frmMain)) continue;
            found.push_back({file, written, std::move(*content)});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.written < b.written; });
    RequestJournal& journal = queue_->Journal();
    for (const Found& f : found) {
        const fs::path asTaken = CommandFileOf(f.file, agent);
        LogLine("Request taken up again from the command folder, the journal was damaged: " + f.file.string(),
                lvlserious, false);
        journal.Claim(asTaken.string(), f.content);
    }
}

bool OpdrachtMachineWorker::IsAnswered(const fs::path& file, const std::vector<std::string>& lines,
                                       EngineContext& frmMain)
{
    try {
        const auto header = LeesOpdrachtHeader(lines, frmMain.OProps);
        if (!header) return true; // nothing was ever queued for it
        const auto result = ResultFileOf(*header, frmMain.OProps);
        if (!result) return false;
        // The file got its ".OUD" name when it was queued; an answer written after that is its.
        struct stat queued {}, answer {};
        if (::lstat(file.c_str(), &queued) != 0 || ::lstat(result->c_str(), &answer) != 0) return false;
        return answer.st_mtim.tv_sec > queued.st_ctim.tv_sec ||
               (answer.st_mtim.tv_sec == queued.st_ctim.tv_sec && answer.st_mtim.tv_nsec >= queued.st_ctim.tv_nsec);
    } catch (const std::exception&) {
        return false; // unreadable: answered again, with the reason
    }
}

bool OpdrachtMachineWorker::TakeUpOpenRequest(std::int16_t& iState, EngineContext& frmMain)
{
    RequestJournal& journal = queue_->Journal();
    const auto open = journal.OldestOpen();
    if (!open) return false;
    const std::int32_t recoveries = journal.CountRecovery(open->id);
    const fs::path file(open->file);
    LogLine("Request taken up again after an interruption: " + file.string(), lvlserious, false);

    // The folder agrees with the journal again: the request's file is put aside. A file of
    // the same name with other content is a new request and stays.
    const std::string& agent = frmMain.OProps.strAgentName;
    // Beside other agents, a claim cut short between the journal and the rename is ours only
    // if the file is still there to take: another agent may have taken it meanwhile.
    if (!agent.empty() && !Sibling(file, "." + ClaimExt(agent, "ACT")) && !Sibling(file, "." + ClaimExt(agent, "OUD"))) {
        fs::path act = file;
        act.replace_extension("." + ClaimExt(agent, "ACT"));
        const auto waiting = Sibling(file, ".ini");
        std::string why;
        if (!waiting || ReadRegularFile(*waiting, why) != open->content || ::rename(waiting->c_str(), act.c_str()) != 0) {
            LogLine("Request taken by another agent, left to it: " + file.string(), lvlserious, false);
            journal.Close(open->id, "taken by another agent");
            return false;
        }
    }
    fs::path current = file;
    current.replace_extension("." + ClaimExt(agent, "OUD"));
    veldar::h_fileio fileio;
    for (const std::string& ext : {std::string(".ini"), "." + ClaimExt(agent, "ACT")}) {
        const auto other = Sibling(file, ext);
        if (!other) continue;
        std::string why;
        if (ext == ".ini" && ReadRegularFile(*other, why) != open->content) continue;
        try {
            // "x.ini" becomes "x.B.OUD"; "x.B.ACT" keeps its agent and becomes "x.B.OUD".
            current = fileio.SetFileExt(other->string(), ext == ".ini" ? ClaimExt(agent, "OUD") : "OUD");
        } catch (const std::exception& e) {
            LogTrappedError(e, kModule);
        }
    }

    content_ = open->content;
    lRequestId_ = open->id;
    frmMain.setStrCurrentFileName(current.string());
    // A request that ends the program every time it is taken up is answered, not run again.
    if (recoveries > 3) {
        // Closed before the answer is written: should that crash too, it is not tried again.
        journal.Close(open->id, "refused");
        RefuseRequest("interrupted " + std::to_string(recoveries) + " times while processed", frmMain);
        return false;
    }
    iState = state(S::StateReadFile);
    return true;
}

void OpdrachtMachineWorker::StepReadFile(std::int16_t& iState, EngineContext& /*frmMain*/)
{
    ForgetFile();
    // The bytes as taken (and journalled); an empty file simply has no lines.
    astrLines_ = CommandFileLines(content_);
    iState = state(S::StateReadHeader);
}

void OpdrachtMachineWorker::StepReadHeader(std::int16_t& iState, EngineContext& frmMain)
{
    header_ = LeesOpdrachtHeader(astrLines_, frmMain.OProps);
    if (!header_) {
        // Items without a header would never be taken by the network machine: queue nothing
        // and put the file aside so it is not read again.
        LogLine("No [OPDRACHT] section in " + frmMain.strCurrentFileName() + ": nothing queued.", lvlserious, false);
        queue_->Journal().Close(lRequestId_, "no header");
        iState = state(S::StateEndReadFile);
        return;
    }

    const veldar::DateTime now = veldar::DateTime::now();
    const std::string strKey = veldar::h_DatumTijd().TTOC(now, "-", ":") + std::to_string(now.second());
    // The node carries the request's journal number.
    headerItem_ = RequestList().Add({}, false, strKey, std::any(*header_), static_cast<std::int32_t>(lRequestId_));
    lHeaderIndex_ = headerItem_->NodeIndex();
    bHeaderPending_ = true;
    iState = state(S::StateReadIndex);
}

void OpdrachtMachineWorker::StepReadIndex(std::int16_t& iState)
{
    astrItemNames_ = LeesOpdrachtItems(astrLines_);
    iItemPos_ = 0;
    iState = state(S::StateReadItem);
}

void OpdrachtMachineWorker::StepReadItem(std::int16_t& iState, EngineContext& frmMain)
{
    // Without a queued header there is nothing to hang items under.
    if (!headerItem_ || iItemPos_ >= astrItemNames_.size()) {
        iState = state(S::StateEndReadFile);
        return;
    }

    auto item = LeesOpdrachtItem(astrLines_, astrItemNames_[iItemPos_], frmMain.strCurrentFileName(),
                                 header_->pogingen, frmMain.OProps);
    if (item) {
        ++iQueued_;
        // What was decided before an interruption stands; the network machine passes it by.
        if (const auto done = queue_->Journal().DecidedItem(lRequestId_, iQueued_)) {
            item->melding = done->melding;
            item->resultaat = static_cast<AllErrors>(done->resultaat);
            item->result_pog = done->result_pog;
            if (!done->bestanden.empty()) item->bestanden = done->bestanden;
        }
        // The node carries the item's position in the request.
        RequestList().Add(*headerItem_, true, "", std::any(*item), iQueued_);
    }

    ++iItemPos_;
    if (iItemPos_ >= astrItemNames_.size())
        iState = state(S::StateEndReadFile);
    else if (frmMain.OpdrachtMachine)
        frmMain.OpdrachtMachine->WakeUp(); // the next item can be read at once
}

void OpdrachtMachineWorker::StepEndReadFile(std::int16_t& iState, EngineContext& frmMain)
{
    // Taken up again after an interruption, the file may carry its final name already.
    if (!IsPutAside(frmMain.strCurrentFileName()))
        veldar::h_fileio().SetFileExt(frmMain.strCurrentFileName(), "OUD");

    if (headerItem_) {
        auto header = std::any_cast<OpdrachtHeader>(headerItem_->Item());
        header.lezen_gereed = true;
        headerItem_->SetItem(std::any(header));
        // From here on the request belongs to the network machine, which need not wait out
        // its sleep to see it.
        bHeaderPending_ = false;
        if (frmMain.NetMachine) frmMain.NetMachine->WakeUp();
    }
    iState = state(S::StateClearDir);
}

void OpdrachtMachineWorker::StepClearDir(std::int16_t& iState, EngineContext& frmMain)
{
    const std::string& strDir = frmMain.OProps.strLocatie_Stuurfiles;
    const auto dir = CommandDirectory(strDir);
    NoteFolder(strDir, dir.has_value(), frmMain);
    if (!dir) {
        // Missing: logged once, when it went missing.
    } else if (veldar::ToUpper(strDir).find("SCHEDULER") == std::string::npos) {
        // Deleting everything old is only safe in the scheduler's own folder.
        LogDirectory("Directory not cleared: " + strDir);
    } else if (const auto cutoff = floor<std::chrono::minutes>(std::chrono::system_clock::now()) - std::chrono::days(3);
               cutoff != clearedFor_) {
        // The three days are counted in whole minutes: within one minute nothing more is due.
        using namespace std::chrono;
        clearedFor_ = cutoff;
        RequestJournal& journal = queue_->Journal();
        const std::vector<std::string> open = journal.OpenFiles();
        const std::string& agent = frmMain.OProps.strAgentName;
        const auto stillNeeded = [&](const fs::path& file) {
            const fs::path command = IsOwnClaim(file, agent) ? CommandFileOf(file, agent) : file;
            for (const std::string& name : open) {
                const fs::path taken(name);
                if (taken.parent_path() == command.parent_path() && taken.stem() == command.stem()) return true;
            }
            return false;
        };
        veldar::h_IniFile ini;
        for (const fs::directory_entry& entry : fs::directory_iterator(*dir)) {
            std::error_code ec;
            if (entry.is_directory(ec)) continue;
            const auto written = fs::last_write_time(entry.path(), ec);
            if (ec) continue; // gone meanwhile, or a link to nothing
            if (file_clock::to_sys(written) >= cutoff) continue;
            // A command still waiting for us is never thrown away, however old its date
            // (cp -p, rsync and unzip keep the requester's).
            if (entry.is_regular_file(ec) && !entry.is_symlink(ec) &&
                veldar::EqualsNoCase(entry.path().extension().string(), ".ini") &&
                AddressedToUs(ini.GetIniEntry("OPDRACHT", "AAN", entry.path().string())))
                continue;
            if (stillNeeded(entry.path())) continue;
            // Another agent's claims wait for that agent, however long it is away.
            if (!agent.empty() && IsClaim(entry.path()) && !IsOwnClaim(entry.path(), agent)) continue;
            fs::remove(entry.path());
        }
    }
    // Answered requests leave the journal after the same three days, in any folder.
    if (const auto cutoff = floor<std::chrono::minutes>(std::chrono::system_clock::now()) - std::chrono::days(3);
        cutoff != prunedFor_) {
        prunedFor_ = cutoff;
        queue_->Journal().Prune(std::chrono::duration<double>(cutoff.time_since_epoch()).count());
    }

    if (StopRequested(frmMain)) {
        iState = state(S::StateStop);
        LogStopped();
        return;
    }
    iState = state(S::StateCheckDir);
}

void OpdrachtMachineWorker::DropPartialRequest(EngineContext& frmMain) noexcept
{
    if (!bHeaderPending_) return;
    bHeaderPending_ = false;
    try {
        if (headerItem_) RequestList().Remove(*headerItem_);
        headerItem_.reset();
        lHeaderIndex_ = 0;
        LogLine("Request of " + frmMain.strCurrentFileName() + " read incompletely: removed from the list.",
                lvlserious, false);
    } catch (const std::exception& e) {
        LogTrappedError(e, kModule);
    }
}

void OpdrachtMachineWorker::RefuseRequest(const std::string& strReason, EngineContext& frmMain) noexcept
{
    try {
        const std::string name = frmMain.strCurrentFileName();
        const std::string melding = "Command file not processed: " + strReason;
        LogLine(melding + " (" + name + ")", lvlserious, false);
        if (astrLines_.empty()) astrLines_ = CommandFileLines(content_);
        SchrijfFoutResult(astrLines_.lines(), melding, frmMain.OProps);
        if (!name.empty() && !IsPutAside(name)) {
            try {
                veldar::h_fileio().SetFileExt(name, "OUD");
            } catch (const std::exception& e) {
                LogTrappedError(e, kModule);
            }
        }
        queue_->Journal().Close(lRequestId_, "refused");
        frmMain.RequestFailed(fs::path(name).filename().string() + " - " + melding);
    } catch (const std::exception& e) {
        LogTrappedError(e, kModule);
    }
    lRequestId_ = 0;
    content_.clear();
}

void OpdrachtMachineWorker::ForgetFile()
{
    astrLines_ = {};
    header_.reset();
    headerItem_.reset();
    lHeaderIndex_ = 0;
    bHeaderPending_ = false;
    astrItemNames_.clear();
    iItemPos_ = 0;
    iQueued_ = 0;
}

} // namespace zendpost
