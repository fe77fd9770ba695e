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

namespace zendpost {

namespace {

// The journal numbers the list nodes carry: the request's id on its header.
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
