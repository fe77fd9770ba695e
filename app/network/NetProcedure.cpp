#include "NetProcedure.h"

#include "NetMachine.h"
#include "commands/OpdrachtRecords.h"
#include "commands/RequestList.h"

#include "RunError.h"
#include "StateMchn.h"

#include <algorithm>
#include <any>
#include <system_error>

namespace zendpost {

namespace fs = std::filesystem;

veldar::StateMchn& Machine(NetMachineData& d)
{
    if (!d.oMachine) throw veldar::RunError(91, "ZENDPOST", "Object variable or With block variable not set");
    return *d.oMachine;
}

veldar::StateMchn& Machine(NetMachineWorker& net) { return Machine(net.Data()); }

OpdrachtItem ReadItem(const NetMachineData& d)
{
    return std::any_cast<OpdrachtItem>(RequestList().NodeItem(d.lItemIndex));
}

void StoreItem(const NetMachineData& d, const OpdrachtItem& item) { RequestList().SetNodeItem(d.lItemIndex, item); }

void Report(NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding, std::int16_t level, bool bDetail)
{
    d.iResultaat = iResultaat;
    d.strMelding = strMelding;
    LogLine(strMelding, level, bDetail);
}

void Fail(NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding, std::int16_t level, bool bDetail)
{
    d.bItemOk = false;
    Report(d, iResultaat, strMelding, level, bDetail);
}

ClientWait AwaitClient(veldar::StateMchn& machine, bool busy, const std::function<bool()>& progressed,
                       ClientWaitRule rule)
{
    if (!busy) return ClientWait::Finished;
    // A client that still moves is not stuck: only a stall runs out of time.
    if (progressed && progressed() && rule.rearmMs > 0) machine.SetTimeOutA(rule.rearmMs);
    if (machine.CheckTimeoutA()) return ClientWait::TimedOut;
    if (rule.pollMs > 0) machine.SleepFor(rule.pollMs);
    return ClientWait::Working;
}

std::vector<fs::path> FilesIn(const fs::path& folder, FileLinks links)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        if (links == FileLinks::Skip && it->is_symlink(typeError)) continue;
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> FileNamesIn(const fs::path& folder, FileLinks links)
{
    std::vector<std::string> names;
    for (const fs::path& file : FilesIn(folder, links)) names.push_back(file.filename().string());
    return names;
}

void RemoveFilesIn(const fs::path& folder, FileLinks links)
{
    for (const fs::path& file : FilesIn(folder, links)) fs::remove(file);
}

void EmptyFolder(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!fs::is_directory(entry.symlink_status())) fs::remove(entry.path());
    }
}

} // namespace zendpost
