#pragma once
// The network machine's mail receive procedure: states 7 to 13.
//
// A message counts as handled, and its deletion is asked of the server, only once everything
// it produced is stored in the item's folder: the Message-IDs, the processed-messages records
// and the DELE commands of one receive wait until the whole result is in place. The server
// removes deleted messages only when the session ends with QUIT, so a receive that fails
// before that point leaves every message on the server and unmarked, to be fetched again.

#include "commands/OpdrachtRecords.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace zendpost {

class BulkJob;
class EngineContext;
class MailMessage;
struct NetMachineData;
class NetMachineWorker;
class TransferClients;
class ReceiveClient;
class RequestQueue;

// Whether a listed message is one to fetch: not handled before (astrSeenIds), and its sender,
// subject and To list (joined with ";") contain zender, onderwerp and ontvanger, without
// regard to case; an empty match text always passes. cOr needs one passed test, any other
// criterium all three. The three match texts are upper-cased and trimmed in place.
bool NetMachine_MessageMatches(const MailMessage& message, std::string& onderwerp, std::string& zender,
                               std::string& ontvanger, RecvCriterium criterium,
                               const std::vector<std::string>& astrSeenIds);

class MailReceive {
public:
    MailReceive(TransferClients& clients, RequestQueue& queue);
    ~MailReceive();

    // One step for the state in iState, which it sets to the next state. Run-time errors are
    // thrown to the network machine's error trap.
    void NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);

private:
    TransferClients& clients_;
    RequestQueue& queue_;
    void StateStartRecvMail(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateConnectPop(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateCheckConnectPop(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateGetHeaders(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateCheckGetHeaders(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateGetMessages(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateDisconnPOP(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);

    // The messages that match and are not waiting to be marked handled by this receive.
    bool Matches(const MailMessage& message, const OpdrachtItem& item, const NetMachineWorker& net) const;
    // Starts the fetch of list entry `index`.
    void Fetch(int index, const OpdrachtItem& item, EngineContext& frmMain);
    // After a fetch has ended: a failure is a run-time error; a success is remembered.
    void ConfirmFetch(const OpdrachtItem& item, EngineContext& frmMain);
    // Puts what the fetched messages brought into `locatie` on a worker thread; true once that
    // is done, with the text for `bestanden`. Its run-time error is raised here when it ends.
    bool Collect(const OpdrachtItem& item, NetMachineData& d, EngineContext& frmMain, std::string& bestanden);
    // Waits for a running Collect job and takes over the files it stored.
    void FinishCollect();
    // Marks the fetched and superseded messages handled, writes their records, asks the
    // server to delete those due for deletion.
    void Commit(NetMachineWorker& net, EngineContext& frmMain, const std::string& bestanden);

    void WireProgress(ReceiveClient& pop, EngineContext& frmMain);
    // The client of this receive's protocol (Receive_Protocol): POP3 or IMAP.
    ReceiveClient& Mailbox(EngineContext& frmMain);
    // True when the component reported progress since the last call.
    bool ProgressSeen();
    void ResetItem();
    // A file this attempt stored in `locatie`, noted before anything else happens.
    void NoteStored(const std::string& path, EngineContext& frmMain);
    // Removes what an attempt that did not commit stored (also one before a crash).
    void RemoveUncommitted(EngineContext& frmMain);

    std::string strSeenFile_;

    // One receive: the list entry whose fetch is running (0: none) and what waits for Commit.
    int iFetching_ = 0;
    std::vector<int> aiFetched_;
    std::vector<std::string> astrPendingIds_;
    struct PendingRecord {
        int index;
        std::string action;
    };
    std::vector<PendingRecord> aPendingRecords_;
    std::vector<int> aiPendingDeletes_;
    bool bCommitted_ = false;
    // Files this attempt put in `locatie` before it committed: removed when it fails, so a
    // retry neither loses nor duplicates them. Kept in the journal too, against a crash.
    std::vector<std::string> astrStored_;
    // Files an interrupted run of this item already stored, reported and committed.
    std::string strEarlierBestanden_;
    std::int64_t lRequestId_ = 0;
    std::int32_t iPosition_ = 0;

    // StateDisconnPOP runs in two steps: ending the session, then waiting for it to end.
    bool bDisconnecting_ = false;
    bool bWaitedForPop_ = false;
    bool bAborted_ = false;
    bool bLoggedOff_ = false;
    std::exception_ptr disconnectError_;

    std::shared_ptr<std::atomic<long>> progress_;
    long lProgressSeen_ = 0;
    std::vector<const ReceiveClient*> wiredClients_;
    bool bImap_ = false;

    // The files the Collect job stored, filled from its thread.
    struct CollectedFiles;
    std::unique_ptr<BulkJob> collect_;
    std::shared_ptr<CollectedFiles> collected_;
};

} // namespace zendpost
