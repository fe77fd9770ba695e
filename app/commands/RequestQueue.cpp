#include "commands/RequestQueue.h"

#include "commands/OpdrachtRecords.h"
#include "commands/RequestJournal.h"
#include "commands/RequestList.h"
#include "commands/ResultFile.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "log/LogMessages.h"

#include "StateMchn.h"
#include "StringUtil.h"

#include <cerrno>
#include <cstdio>

namespace zendpost {

namespace {

// The journal numbers the list nodes carry: the request's id on its header, the item's
// position on each item.
std::int64_t RequestId(const LinkedList& list, std::int32_t headerSlot)
{
    return headerSlot > 0 ? list.NodeItemData(headerSlot) : 0;
}

const char* HowClosed(RequestQueue::Ending ending, bool written)
{
    switch (ending) {
    case RequestQueue::Ending::Deadline: return "deadline";
    case RequestQueue::Ending::TooManyErrors: return "too many errors";
    case RequestQueue::Ending::Answered: break;
    }
    // A result that cannot be written is logged; running the request again would not help.
    return written ? "answered" : "result failed";
}

// A request answered with an item that failed is told to the window: the tray and a
// notification. No messages on the server, or no files to fetch, is no failure.
void TellFailure(EngineContext& frmMain, const LinkedList& list, std::int32_t headerSlot)
{
    int iFailed = 0;
    std::string strFirst;
    for (std::int32_t child = list.FirstChildIndex(headerSlot); child != 0; child = list.NextIndex(child)) {
        if (!Holds<OpdrachtItem>(list, child)) continue;
        const auto item = Read<OpdrachtItem>(list, child);
        if (item.resultaat == AllErrors::AllClear || item.resultaat == AllErrors::NothingToDo) continue;
        if (++iFailed == 1)
            strFirst = item.itemnaam + ": " + item.melding.value_or("") + " (RESULTAAT=" +
                       std::to_string(static_cast<int>(item.resultaat)) + ")";
    }
    if (iFailed == 0) return;
    std::string strRequest = veldar::Trim(Read<OpdrachtHeader>(list, headerSlot).omschrijving);
    if (strRequest.empty()) strRequest = std::filesystem::path(frmMain.strCurrentFileName()).filename().string();
    std::string strText = strRequest + " - " + strFirst;
    if (iFailed > 1) strText += " (+" + std::to_string(iFailed - 1) + ")";
    frmMain.RequestFailed(MaskSecrets(strText));
}

} // namespace

RequestQueue::RequestQueue() = default;

RequestQueue::~RequestQueue() = default;

RequestJournal& RequestQueue::Journal()
{
    if (!journal_) {
        const std::string& dataDir = Process().strDataDir;
        journal_ = std::make_unique<RequestJournal>(dataDir.empty() ? std::filesystem::path()
                                                                    : std::filesystem::path(dataDir) / "Zendpost_Journal.db");
    }
    return *journal_;
}

RequestQueue::Taken RequestQueue::Take(const std::filesystem::path& file, const std::string& content,
                                       const std::filesystem::path& claimed,
                                       const std::function<void(const std::filesystem::path&)>& beforeRename)
{
    RequestJournal& journal = Journal();
    Taken taken{journal.Claim(file.string(), content), 0};
    if (beforeRename) beforeRename(file);
    if (::rename(file.c_str(), claimed.c_str()) != 0) {
        taken.error = errno;
        journal.Unclaim(taken.id);
    }
    return taken;
}

std::int32_t RequestQueue::FirstUndecided(std::int32_t headerSlot, std::int32_t itemSlot)
{
    const LinkedList& list = RequestList();
    const std::int64_t id = RequestId(list, headerSlot);
    if (id == 0) return itemSlot;
    RequestJournal& journal = Journal();
    while (itemSlot != 0 && journal.DecidedItem(id, list.NodeItemData(itemSlot))) itemSlot = list.NextIndex(itemSlot);
    return itemSlot;
}

void RequestQueue::AttemptFailed(std::int32_t headerSlot, std::int32_t itemSlot, std::int32_t failed)
{
    const LinkedList& list = RequestList();
    Journal().ItemAttemptFailed(RequestId(list, headerSlot), list.NodeItemData(itemSlot), failed);
}

void RequestQueue::ItemDone(std::int32_t headerSlot, const RequestJournal::Outcome& outcome)
{
    Journal().ItemDecided(RequestId(RequestList(), headerSlot), outcome);
}

std::function<void()> RequestQueue::ItemDoneLater(std::int32_t headerSlot, RequestJournal::Outcome outcome)
{
    return [journal = &Journal(), id = RequestId(RequestList(), headerSlot), outcome = std::move(outcome)] {
        journal->ItemDecided(id, outcome);
    };
}

void RequestQueue::Complete(std::int32_t headerSlot, Ending ending, EngineContext& frmMain)
{
    LinkedList& list = RequestList();
    if (Holds<OpdrachtHeader>(list, headerSlot)) {
        const bool written = SchrijfResult(headerSlot, frmMain.OProps);
        Journal().Close(RequestId(list, headerSlot), HowClosed(ending, written));
        TellFailure(frmMain, list, headerSlot);
    }
    list.ClearAll();
    // The command directory machine reads a new file only into an empty list: tell it at once.
    if (frmMain.OpdrachtMachine) frmMain.OpdrachtMachine->WakeUp();
}

} // namespace zendpost
