#include "MailReceive.h"

#include "BulkJob.h"
#include "NetMachine.h"
#include "NetProcedure.h"
#include "Nieuwe_libfuncties.h"
#include "SeenList.h"
#include "commands/RequestJournal.h"
#include "commands/RequestQueue.h"
#include "commands/RequestList.h"
#include "network/TransferClients.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "network/MailLogOn.h"
#include "network/transfer/MailMessage.h"
#include "network/transfer/ImapClient.h"
#include "network/transfer/PopClient.h"
#include "network/transfer/StagedFile.h"
#include "network/transfer/Zipper.h"
#include "platform/FailPoint.h"
#include "log/LogMessages.h"

#include "DateTime.h"
#include "DurableFile.h"
#include "RunError.h"
#include "StateMchn.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "h_fileio.h"

#include <QPointer>

#include <algorithm>
#include <any>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zendpost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPopSendPrefix = "ZENDPOST;;;POP_TRACE;0;send: ";
constexpr const char* kPopRecvPrefix = "ZENDPOST;;;POP_TRACE;0;recv: ";
constexpr const char* kImapSendPrefix = "ZENDPOST;;;IMAP_TRACE;0;send: ";
constexpr const char* kImapRecvPrefix = "ZENDPOST;;;IMAP_TRACE;0;recv: ";
// What the POP3 client reports as failed reaches the trap as a run-time error of its own.
constexpr std::int32_t kErrPopComponent = 20001;
constexpr const char* kPopSource = "Pop1";
constexpr const char* kZipSource = "ZipLite1";
// iMsgIndex is a 16-bit number: a larger mailbox is taken in parts, one receive at a time.
constexpr int kMaxMessages = std::numeric_limits<std::int16_t>::max() - 1;

constexpr std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }

// The Message-ID as the handled-message list keeps it: one line of that file. A message
// without one is known by the server's unique id instead ("UIDL:" and the id), which no
// Message-ID in angle brackets can equal; without either it cannot be remembered.
std::string SeenId(const MailMessage& message)
{
    // An IMAP message is known by its folder's UIDVALIDITY and its UID.
    if (message.Uidl().starts_with("IMAP ")) return message.Uidl();
    std::string id = message.FindHeader(hdrMessageID);
    std::replace_if(id.begin(), id.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (veldar::Trim(id).empty() && !message.Uidl().empty()) return "UIDL:" + message.Uidl();
    return id;
}

[[noreturn]] void FileError(const std::string& what, int err)
{
    throw veldar::RunError(veldar::kErrPathFileAccess, "ZENDPOST", what + ": " + std::strerror(err));
}

// Flushes a stored file to disk before the server may forget the message it came from.
void SyncStored(const fs::path& file)
{
    // Not there to open (taken by the requester already): nothing of ours left to secure.
    if (veldar::SyncFile(file, false) == veldar::SyncOutcome::Failed && errno != EINVAL)
        FileError("cannot write " + file.string(), errno);
}

// A body text stored as a file of the folder, replacing a file of that name.
void StoreText(const fs::path& folder, const std::string& name, const std::string& text)
{
    StagedFile file(folder);
    if (!file.ok()) throw veldar::RunError(veldar::kErrPathFileAccess, "ZENDPOST", file.error());
    if (!veldar::WriteAll(file.fd(), text) || !veldar::SyncFile(file.fd()))
        FileError("cannot write " + (folder / name).string(), errno);
    if (file.publish(name, true).empty()) throw veldar::RunError(veldar::kErrPathFileAccess, "ZENDPOST", file.error());
}

std::string EdiName(const MailMessage& message)
{
    return Maak_Bestandsnaam(message.FindHeader(hdrMessageID) + ".EDI.DAT");
}

} // namespace

bool NetMachine_MessageMatches(const MailMessage& message, std::string& onderwerp, std::string& zender,
                               std::string& ontvanger, RecvCriterium criterium,
                               const std::vector<std::string>& astrSeenIds)
{
    if (NetMachine_Seen_Contains(astrSeenIds, SeenId(message))) return false;

    onderwerp = veldar::ToUpper(veldar::Trim(onderwerp));
    zender = veldar::ToUpper(veldar::Trim(zender));
    ontvanger = veldar::ToUpper(veldar::Trim(ontvanger));
    const std::string sender = veldar::ToUpper(veldar::Trim(message.From()));
    const std::string subject = veldar::ToUpper(veldar::Trim(message.Subject()));
    const std::string to = veldar::ToUpper(veldar::Trim(message.ToText(";")));

    const auto contains = [](const std::string& text, const std::string& what) {
        return what.empty() || text.find(what) != std::string::npos;
    };
    const bool bZender = contains(sender, zender);
    const bool bOnderwerp = contains(subject, onderwerp);
    const bool bOntvanger = contains(to, ontvanger);
    if (criterium == RecvCriterium::cOr) return bZender || bOnderwerp || bOntvanger;
    return bZender && bOnderwerp && bOntvanger;
}

MailReceive::MailReceive(TransferClients& clients, RequestQueue& queue)
    : clients_(clients), queue_(queue), progress_(std::make_shared<std::atomic<long>>(0))
{
}

MailReceive::~MailReceive() = default;

void MailReceive::NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    switch (static_cast<Net_States>(iState)) {
    case Net_States::StateStartRecvMail: StateStartRecvMail(iState, net, frmMain); break;
    case Net_States::StateConnectPop: StateConnectPop(iState, net, frmMain); break;
    case Net_States::StateCheckConnectPop: StateCheckConnectPop(iState, net, frmMain); break;
    case Net_States::StateGetHeaders: StateGetHeaders(iState, net, frmMain); break;
    case Net_States::StateCheckGetHeaders: StateCheckGetHeaders(iState, net, frmMain); break;
    case Net_States::StateGetMessages: StateGetMessages(iState, net, frmMain); break;
    case Net_States::StateDisconnPOP: StateDisconnPOP(iState, net, frmMain); break;
    default: iState = S(Net_States::StateStop); break;
    }
}

void MailReceive::ResetItem()
{
    iFetching_ = 0;
    aiFetched_.clear();
    astrPendingIds_.clear();
    aPendingRecords_.clear();
    aiPendingDeletes_.clear();
    bCommitted_ = false;
    bDisconnecting_ = false;
    bWaitedForPop_ = false;
    bAborted_ = false;
    bLoggedOff_ = false;
    disconnectError_ = nullptr;
    astrStored_.clear();
    strEarlierBestanden_.clear();
}

void MailReceive::NoteStored(const std::string& path, EngineContext& /*frmMain*/)
{
    astrStored_.push_back(path);
    queue_.Journal().AddPendingFile(lRequestId_, iPosition_, path);
}

void MailReceive::RemoveUncommitted(EngineContext& /*frmMain*/)
{
    RequestJournal& journal = queue_.Journal();
    std::vector<std::string> files = journal.PendingFiles(lRequestId_, iPosition_);
    files.insert(files.end(), astrStored_.begin(), astrStored_.end());
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files) {
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
        if (fs::remove(file, ec)) LogLine("Removed " + file + ": its message was not received completely", lvlserious, true);
    }
    astrStored_.clear();
    journal.ClearPendingFiles(lRequestId_, iPosition_);
}

void MailReceive::WireProgress(ReceiveClient& pop, EngineContext& frmMain)
{
    if (std::find(wiredClients_.begin(), wiredClients_.end(), &pop) != wiredClients_.end()) return;
    wiredClients_.push_back(&pop);
    QObject::connect(&pop, &ReceiveClient::progress, &frmMain,
                     [counter = progress_](int, int, const QString&, int, qint64) { ++*counter; });
}

ReceiveClient& MailReceive::Mailbox(EngineContext& /*frmMain*/)
{
    if (bImap_) return clients_.Imap1();
    return clients_.Pop1();
}

bool MailReceive::ProgressSeen()
{
    const long now = progress_->load();
    const bool seen = now != lProgressSeen_;
    lProgressSeen_ = now;
    return seen;
}

bool MailReceive::Matches(const MailMessage& message, const OpdrachtItem& item, const NetMachineWorker& net) const
{
    const std::string id = SeenId(message);
    if (!id.empty() && std::find(astrPendingIds_.begin(), astrPendingIds_.end(), id) != astrPendingIds_.end())
        return false;
    // Copies: the item goes back to the requester with its texts as they were written.
    std::string onderwerp = item.onderwerp.value_or("");
    std::string zender = item.zender.value_or("");
    std::string ontvanger = item.ontvanger.value_or("");
    return NetMachine_MessageMatches(message, onderwerp, zender, ontvanger, item.criterium, net.astrSeenIds);
}

void MailReceive::StateStartRecvMail(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    // A job of an item that ended by a run-time error must not work beside this one.
    FinishCollect();
    ResetItem();
    const OpdrachtItem item = ReadItem(d);
    const std::string locatie = item.locatie.value_or("");
    if (!veldar::h_fileio().Exists_Folder(locatie)) {
        d.iResultaat = static_cast<std::int16_t>(AllErrors::NoBody);
        d.strMelding = "Local folder does not exsist (" + locatie + ")";
        LogMessage(d.strMelding, "", 0, 0, "1", lvlserious, true);
        iState = S(Net_States::StateNextItem);
        return;
    }

    // Left over from an attempt that failed: its messages are still on the server.
    RemoveFilesIn(veldar::WinPath::resolve(Process().strMailTmpDir));
    RemoveFilesIn(veldar::WinPath::resolve(Process().strMailTmpDir) / "UNPACK");

    // The journal's view of this item: what an interrupted run stored but never committed
    // goes again (its messages are still on the server and unmarked); what it committed is
    // reported with this run's files and stays marked handled.
    {
        LinkedList& list = RequestList();
        lRequestId_ = d.lHeaderIndex > 0 ? list.NodeItemData(d.lHeaderIndex) : 0;
        iPosition_ = list.NodeItemData(d.lItemIndex);
    }
    RemoveUncommitted(frmMain);

    const Zendpost_Props& props = frmMain.OProps;
    const std::string strProtocol = veldar::ToUpper(veldar::Trim(props.strReceive_Protocol));
    bImap_ = ReceivesOverImap(props);
    if (!bImap_ && !strProtocol.empty() && strProtocol != "POP3")
        LogLine("Unknown Receive_Protocol value '" + props.strReceive_Protocol + "': receiving over POP3", lvlserious, false);
    d.strPopHost = props.strPOP3_Host;
    d.strPopUser = props.strPOP3_Account;
    // A password command runs at the log-on, on the client's thread; one that fails ends the
    // item as a refused log-on: nothing goes out without it.
    d.strPopPass = veldar::Trim(MailboxPasswordCommand(props)).empty() ? props.strPOP3_Pass : std::string();
    d.strConnection = props.strVerbinding;
    if (props.bLan) d.bConnected = true;
    else d.iService = Net_Svc::Svc_Connect;

    // UIDs belong to one IMAP folder: each folder read has its list of its own.
    const std::string strImapFolder = veldar::Trim(props.strIMAP_Folder).empty() ? "INBOX" : veldar::Trim(props.strIMAP_Folder);
    strSeenFile_ = Process().strDataDir + "/" +
                   Maak_Bestandsnaam(veldar::Trim(props.strPOP3_Host) + "_" + veldar::Trim(props.strPOP3_Account) +
                                     (bImap_ ? "_IMAP_" + strImapFolder : std::string()) + ".Dat");
    NetMachine_Seen_Load(net.astrSeenIds, strSeenFile_);
    const RequestJournal::Progress earlier = queue_.Journal().ItemProgress(lRequestId_, iPosition_);
    strEarlierBestanden_ = earlier.bestanden;
    for (const auto& [listFile, id] : earlier.seen) {
        if (listFile == strSeenFile_ && !NetMachine_Seen_Contains(net.astrSeenIds, id))
            NetMachine_Seen_Add(net.astrSeenIds, strSeenFile_, id);
    }
    iState = S(Net_States::StateConnectPop);
}

void MailReceive::StateConnectPop(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    const Zendpost_Props& props = frmMain.OProps;
    ReceiveClient& pop = Mailbox(frmMain);
    WireProgress(pop, frmMain);
    if (props.bLogging)
        pop.TraceOn(Process().strTraceFile, true, true, bImap_ ? kImapSendPrefix : kPopSendPrefix,
                    bImap_ ? kImapRecvPrefix : kPopRecvPrefix);

    if (!d.bConnected) {
        Fail(d, static_cast<std::int16_t>(AllErrors::ConnectError), "Not connected to " + d.strConnection, lvlserious);
        pop.TraceOff();
        iState = S(Net_States::StateNextItem);
        return;
    }

    if (pop.State() != mcsLoggedOn) {
        LogLine("connect to POP server (" + veldar::Trim(d.strPopHost) + ")...", lvlserious, false);
        frmMain.ConnectState = 0;
        ConfigureMailbox(pop, props, bImap_);
        ApplyPasswordCommand(pop, MailboxPasswordCommand(props));
        if (bImap_) {
            clients_.Imap1().SetFolder(props.strIMAP_Folder);
            clients_.Imap1().SetMoveTo(props.strIMAP_MoveTo);
        }
        pop.LogOn(d.strPopHost, d.strPopUser, d.strPopPass, MailboxPort(props));
    }
    iState = S(Net_States::StateCheckConnectPop);
    Machine(net).SetTimeOutA(d.lConnectTimeOut * 1000.0);
}

void MailReceive::StateCheckConnectPop(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    veldar::StateMchn& machine = Machine(net);
    ReceiveClient& pop = Mailbox(frmMain);
    if (frmMain.ConnectState == 1) {
        LogLine("connected to " + d.strPopHost, lvlserious, false);
        iState = S(Net_States::StateGetHeaders);
        return;
    }
    if (frmMain.ConnectState != 0) {
        Fail(d, static_cast<std::int16_t>(AllErrors::LogInError), "Error(incorrect state) while logging on to POP-server",
             lvlserious);
        iState = S(Net_States::StateDisconnPOP);
        return;
    }
    // A refused log-on: the component is done, not logged on, and says why.
    if (!pop.Busy() && pop.State() == mcsClosed) {
        const ClientResult result = pop.LastResult();
        if (!result.Ok() && result.refused) {
            Fail(d, static_cast<std::int16_t>(AllErrors::LogInError), result.text, lvlserious);
            iState = S(Net_States::StateDisconnPOP);
            return;
        }
        if (!result.Ok()) throw veldar::RunError(kErrPopComponent, kPopSource, result.text);
    }
    if (machine.CheckTimeoutA()) {
        Fail(d, static_cast<std::int16_t>(AllErrors::LogInError), "Timed out while logging on to POP-server", lvlserious);
        iState = S(Net_States::StateDisconnPOP);
    }
    machine.SleepFor(500);
}

void MailReceive::StateGetHeaders(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    ReceiveClient& pop = Mailbox(frmMain);
    if (pop.MessageCount() == 0) {
        d.iResultaat = static_cast<std::int16_t>(AllErrors::NothingToDo);
        d.strMelding = "No messages on server";
        LogLine(d.strMelding, lvlserious, false);
        iState = S(Net_States::StateDisconnPOP);
        return;
    }
    LogLine("retrieving all headers ...", lvlserious, false);
    // Headers only: nothing is stored while listing (the attachment folder is given per fetch).
    pop.FetchHeaders();
    ProgressSeen();
    d.iMsgIndex = 1;
    iState = S(Net_States::StateCheckGetHeaders);
    Machine(net).SetTimeOutA(d.lConnectTimeOut * 1000.0);
}

void MailReceive::StateCheckGetHeaders(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    veldar::StateMchn& machine = Machine(net);
    ReceiveClient& pop = Mailbox(frmMain);
    switch (AwaitClient(machine, pop.Busy(), [this] { return ProgressSeen(); }, {d.lConnectTimeOut * 1000.0, 100})) {
    case ClientWait::Working:
        return;
    case ClientWait::TimedOut:
        Fail(d, static_cast<std::int16_t>(AllErrors::CommError), "Timed out while retrieving headers", lvlserious);
        iState = S(Net_States::StateDisconnPOP);
        machine.SleepFor(1000);
        return;
    case ClientWait::Finished:
        break;
    }
    // A listing that failed is no empty mailbox.
    if (const ClientResult result = pop.LastResult(); !result.Ok())
        throw veldar::RunError(kErrPopComponent, kPopSource, result.text);

    MessageList& list = pop.Messages();
    if (list.Count() == 0) {
        d.iResultaat = static_cast<std::int16_t>(AllErrors::NothingToDo);
        d.strMelding = "No messages on server";
        LogLine(d.strMelding, lvlInformative, false);
        iState = S(Net_States::StateDisconnPOP);
        return;
    }

    // Identifiers of messages no longer on the server leave the list.
    std::vector<std::string> present;
    present.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 1; i <= list.Count(); ++i) present.push_back(veldar::Trim(SeenId(list.Item(i))));
    for (std::string& entry : net.astrSeenIds) {
        if (std::find(present.begin(), present.end(), veldar::Trim(entry)) == present.end()) entry.clear();
    }
    d.iMsgIndex = 1;
    iState = S(Net_States::StateGetMessages);
}

void MailReceive::Fetch(int index, const OpdrachtItem& item, EngineContext& frmMain)
{
    ReceiveClient& pop = Mailbox(frmMain);
    const MailMessage& message = pop.Messages().Item(index);
    frmMain.lBerichtLengte = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(message.Size(), 0, std::numeric_limits<std::int32_t>::max()));
    LogLine("Get message: " + message.Subject(), lvlserious, false);
    const bool unzip = item.unzip == MailZip::Ja;
    const std::string folder = unzip ? Process().strMailTmpDir : item.locatie.value_or("");
    const bool overwrite = !unzip && item.overschrijven == OpdrOverschrijven::Ja;
    ProgressSeen();
    pop.FetchMessage(pop.Messages().NumberAt(index), folder, overwrite);
    iFetching_ = index;
}

void MailReceive::ConfirmFetch(const OpdrachtItem& item, EngineContext& frmMain)
{
    const int index = iFetching_;
    iFetching_ = 0;
    ReceiveClient& pop = Mailbox(frmMain);
    if (const ClientResult result = pop.LastResult(); !result.Ok())
        throw veldar::RunError(kErrPopComponent, kPopSource, result.text);
    MessageList& list = pop.Messages();
    if (list.Item(index).Directory().empty())
        throw veldar::RunError(kErrPopComponent, kPopSource,
                               "Message " + std::to_string(list.NumberAt(index)) + " was not stored");
    aiFetched_.push_back(index);
    if (item.unzip != MailZip::Ja) {
        const MailMessage& message = list.Item(index);
        for (int i = 0; i < message.AttachmentCount(); ++i) {
            const std::string name = message.AttachmentName(i);
            if (!veldar::Trim(name).empty()) NoteStored((fs::path(message.Directory()) / name).string(), frmMain);
        }
    }
    aPendingRecords_.push_back({index, "Processed"});
    astrPendingIds_.push_back(SeenId(list.Item(index)));
    if (item.verwijder == SendRecvVerwijder::verwijder) aiPendingDeletes_.push_back(list.NumberAt(index));
}

struct MailReceive::CollectedFiles {
    std::mutex mutex;
    std::vector<std::string> paths;
};

namespace {

// Everything storing the fetched messages needs, taken on the machine's thread: the work
// itself runs beside it and touches neither the mailbox nor the settings.
struct CollectPlan {
    struct Message {
        fs::path folder;
        std::string subject;
        std::string ediName;
        std::string text; // only where it is stored
        bool bodyOnly = false; // no attachments, named or not
        std::vector<std::string> attachments;
    };
    bool unzip = false;
    fs::path tmp;
    std::string locatie;
    bool overwrite = false;
    bool subjects = false;
    std::string encryption;
    std::string password;
    std::uint64_t unpackLimit = 0;
    // unzip: the fetched messages without attachments; otherwise every stored message.
    std::vector<Message> messages;
    RequestJournal* journal = nullptr;
    std::int64_t requestId = 0;
    std::int32_t position = 0;
};

// Returns the text for `bestanden`. Each file is noted right after it is written in its final
// place, before anything else happens. Logs nothing.
template <typename Note>
std::string StoreCollected(const CollectPlan& plan, const Note& note)
{
    std::string bestanden;
    if (plan.unzip) {
        const fs::path unpack = plan.tmp / "UNPACK";
        // A message without attachments would otherwise leave nothing behind once deleted:
        // its body goes along as in the other mode.
        for (const CollectPlan::Message& message : plan.messages) {
            fs::create_directories(plan.tmp);
            StoreText(plan.tmp, message.ediName, message.text);
        }
        const auto moveToLocatie = [&](const fs::path& file) {
            const std::string written = Verplaats_Naar_Map(file.string(), plan.locatie, plan.overwrite);
            if (written.empty())
                throw veldar::RunError(veldar::kErrFileNotFound, "ZENDPOST", "File not found (" + file.string() + ")");
            // `written` is the whole path as the requester knows it.
            note(veldar::WinPath::resolve(written).string());
            bestanden += written + ";";
            fs::remove(file);
        };
        for (const fs::path& file : FilesIn(plan.tmp)) {
            std::error_code ec;
            if (fs::is_directory(unpack, ec)) RemoveFilesIn(unpack);
            if (veldar::EqualsNoCase(file.extension().string(), ".ZIP")) {
                fs::create_directories(unpack);
                Zipper zipper(plan.encryption);
                zipper.SetUnpackLimit(plan.unpackLimit);
                if (!zipper.Uncompress(file.string(), unpack.string(), false, plan.password, false))
                    throw veldar::RunError(veldar::kErrPathFileAccess, kZipSource, zipper.LastError());
                fs::remove(file);
            }
            for (const fs::path& unpacked : FilesIn(unpack)) moveToLocatie(unpacked);
        }
        for (const fs::path& file : FilesIn(plan.tmp)) moveToLocatie(file);
        return bestanden;
    }

    for (const CollectPlan::Message& message : plan.messages) {
        if (plan.subjects) bestanden += "[" + message.subject + "];";
        if (!plan.subjects && message.bodyOnly) {
            StoreText(message.folder, message.ediName, message.text);
            note((message.folder / message.ediName).string());
            bestanden += message.ediName + ";";
        }
        for (const std::string& name : message.attachments) {
            SyncStored(message.folder / name);
            bestanden += name + ";";
        }
    }
    return bestanden;
}

} // namespace

bool MailReceive::Collect(const OpdrachtItem& item, NetMachineData& d, EngineContext& frmMain, std::string& bestanden)
{
    // Which item and attempt the stored files belong to.
    const std::string key = std::to_string(d.lItemIndex) + ":" + std::to_string(d.iPogingenLeft);
    if (!collect_) {
        collect_ = std::make_unique<BulkJob>([machine = QPointer<veldar::StateMchn>(d.oMachine)] {
            if (machine) machine->WakeUp();
        });
    }
    if (!collect_->StartedFor(key)) {
        FinishCollect();
        MessageList& list = Mailbox(frmMain).Messages();
        CollectPlan plan;
        plan.unzip = item.unzip == MailZip::Ja;
        plan.tmp = veldar::WinPath::resolve(Process().strMailTmpDir);
        plan.locatie = item.locatie.value_or("");
        plan.overwrite = item.overschrijven == OpdrOverschrijven::Ja;
        plan.subjects = item.actie == RecvAct::onderwerp;
        plan.encryption = frmMain.OProps.strZipEncryption;
        plan.password = item.zip_pass.value_or("");
        plan.unpackLimit = static_cast<std::uint64_t>(frmMain.OProps.iMaxUnpackMB) * 1024 * 1024;
        plan.journal = &queue_.Journal();
        plan.requestId = lRequestId_;
        plan.position = iPosition_;
        const auto take = [&](const MailMessage& message) {
            CollectPlan::Message& m = plan.messages.emplace_back();
            m.folder = message.Directory();
            m.subject = message.Subject();
            m.ediName = EdiName(message);
            m.bodyOnly = message.AttachmentCount() == 0;
            for (int i = 0; i < message.AttachmentCount(); ++i) {
                std::string name = message.AttachmentName(i);
                if (!veldar::Trim(name).empty()) m.attachments.push_back(std::move(name));
            }
            if (m.bodyOnly && (plan.unzip || !plan.subjects)) m.text = message.Text();
        };
        if (plan.unzip) {
            for (int index : aiFetched_)
                if (list.Item(index).AttachmentCount() == 0) take(list.Item(index));
        } else {
            for (int index = 1; index <= list.Count(); ++index)
                if (!list.Item(index).Directory().empty()) take(list.Item(index));
        }
        collected_ = std::make_shared<CollectedFiles>();
        // Unpacking, copying and flushing to disk can take seconds for a large message.
        collect_->Start(key, [plan = std::move(plan), stored = collected_] {
            return StoreCollected(plan, [&](const std::string& path) {
                {
                    const std::lock_guard lock(stored->mutex);
                    stored->paths.push_back(path);
                }
                plan.journal->AddPendingFile(plan.requestId, plan.position, path);
                FailPoint("after-file-stored");
            });
        });
        return false;
    }
    if (collect_->Running()) return false;
    try {
        bestanden = collect_->Take();
    } catch (...) {
        FinishCollect();
        throw;
    }
    FinishCollect();
    return true;
}

void MailReceive::FinishCollect()
{
    if (collect_) collect_->Forget();
    if (!collected_) return;
    const std::lock_guard lock(collected_->mutex);
    astrStored_.insert(astrStored_.end(), collected_->paths.begin(), collected_->paths.end());
    collected_->paths.clear();
}

void MailReceive::Commit(NetMachineWorker& net, EngineContext& frmMain, const std::string& bestanden)
{
    // The stored files' names are on disk too before anything counts as handled.
    if (const std::string locatie = veldar::WinPath::resolveText(ReadItem(net.Data()).locatie.value_or(""));
        !locatie.empty()) {
        veldar::SyncFolder(locatie);
    }
    ReceiveClient& pop = Mailbox(frmMain);
    MessageList& list = pop.Messages();
    // Reported and marked handled in one journal step: after a crash from here on the files
    // are reported and their messages never fetched again.
    {
        std::vector<std::pair<std::string, std::string>> seen;
        for (const std::string& id : astrPendingIds_) seen.emplace_back(strSeenFile_, id);
        queue_.Journal().CommitProgress(lRequestId_, iPosition_, bestanden, seen);
        astrStored_.clear();
    }
    FailPoint("between-store-and-dele");
    for (const std::string& id : astrPendingIds_) NetMachine_Seen_Add(net.astrSeenIds, strSeenFile_, id);
    for (const PendingRecord& pending : aPendingRecords_) {
        const MailMessage& message = list.Item(pending.index);
        WriteProcessedMessage(Process().strProcFile,
                              {message.FindHeader(hdrMessageID), pending.action, veldar::DateTime::now(),
                               message.FindHeader(hdrDate), message.Subject(), message.From(), message.ToText(";")});
    }
    // The server forgets these messages only when the session ends with QUIT.
    for (int number : aiPendingDeletes_) pop.Delete(number);
    bCommitted_ = true;
}

void MailReceive::StateGetMessages(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    veldar::StateMchn& machine = Machine(net);
    ReceiveClient& pop = Mailbox(frmMain);
    switch (AwaitClient(machine, pop.Busy(), [this] { return ProgressSeen(); }, {d.lTransferTimeOut * 1000.0, 100})) {
    case ClientWait::Working:
        return;
    case ClientWait::TimedOut:
        Fail(d, static_cast<std::int16_t>(AllErrors::CommError), "Timed out while retrieving messages", lvlserious);
        iState = S(Net_States::StateDisconnPOP);
        machine.SleepFor(1000);
        return;
    case ClientWait::Finished:
        break;
    }
    if (d.lItemIndex == 0) {
        Fail(d, static_cast<std::int16_t>(AllErrors::GeneralError), "Error in command-structure", lvlCritical);
        iState = S(Net_States::StateDisconnPOP);
        return;
    }
    OpdrachtItem item = ReadItem(d);
    if (iFetching_ != 0) ConfirmFetch(item, frmMain);

    MessageList& list = pop.Messages();
    const int n = std::min(list.Count(), kMaxMessages);
    if (d.iMsgIndex <= n) {
        if (item.nieuwste == RecvNieuwste::Ja) {
            std::vector<int> matching;
            int newest = 0;
            veldar::DateTime newestDate;
            for (int i = 1; i <= n; ++i) {
                const MailMessage& message = list.Item(i);
                if (!Matches(message, item, net)) continue;
                matching.push_back(i);
                const veldar::DateTime date = Vertaal_Mail_Date(message.FindHeader(hdrDate));
                if (date >= newestDate) {
                    newestDate = date;
                    newest = i;
                }
            }
            if (newest != 0) {
                for (int i : matching) {
                    if (i == newest) continue;
                    aPendingRecords_.push_back({i, "Deleted (found newer)"});
                    astrPendingIds_.push_back(SeenId(list.Item(i)));
                    aiPendingDeletes_.push_back(list.NumberAt(i));
                }
                Fetch(newest, item, frmMain);
                machine.SetTimeOutA(d.lTransferTimeOut * 1000.0);
            }
            d.iMsgIndex = static_cast<std::int16_t>(n + 1);
        } else {
            if (Matches(list.Item(d.iMsgIndex), item, net)) {
                Fetch(d.iMsgIndex, item, frmMain);
                machine.SetTimeOutA(d.lTransferTimeOut * 1000.0);
            } else {
                machine.SetTimeOutA(d.lConnectTimeOut * 1000.0);
            }
            ++d.iMsgIndex;
        }
        return;
    }

    // The stored files are put in place beside the event loop; the job's end wakes this step.
    std::string stored;
    if (!Collect(item, d, frmMain, stored)) return;
    Commit(net, frmMain, stored);
    const std::string bestanden = strEarlierBestanden_ + stored;
    item.bestanden = bestanden;
    if (bestanden.empty()) {
        d.iResultaat = static_cast<std::int16_t>(AllErrors::NothingToDo);
        d.strMelding = "No messages downloaded from server";
        LogLine(d.strMelding, lvlInformative, false);
    }
    RequestList().SetNodeItem(d.lItemIndex, item);
    iState = S(Net_States::StateDisconnPOP);
}

void MailReceive::StateDisconnPOP(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    veldar::StateMchn& machine = Machine(net);
    ReceiveClient& pop = Mailbox(frmMain);

    if (!bDisconnecting_) {
        // The session ends whatever the list's file does; its error is reported afterwards.
        try {
            if (!strSeenFile_.empty()) NetMachine_Seen_Compact(net.astrSeenIds, strSeenFile_);
        } catch (...) {
            disconnectError_ = std::current_exception();
        }
        if (pop.Busy() && !bCommitted_) {
            // Still fetching after a failure or time-out: dropped without QUIT, so nothing
            // this session did is committed.
            pop.Abort();
            bAborted_ = true;
        } else if (pop.State() == mcsLoggedOn || pop.Busy()) {
            // Behind the deletions of a complete receive, when there are any.
            pop.LogOff();
            bLoggedOff_ = true;
        }
        bDisconnecting_ = true;
        machine.SetTimeOutA(d.lConnectTimeOut * 1000.0);
    }

    if (pop.Busy()) {
        if (machine.CheckTimeoutA() && !bAborted_) {
            pop.Abort();
            bAborted_ = true;
            machine.SetTimeOutA(d.lConnectTimeOut * 1000.0);
        }
        if (!machine.CheckTimeoutA()) {
            machine.SleepFor(100);
            bWaitedForPop_ = true;
            return;
        }
    } else if (bLoggedOff_) {
        // The messages stay on the server and in the handled list: nothing is lost, but the
        // deletions did not happen.
        if (const ClientResult result = pop.LastResult(); !result.Ok()) LogLine(result.text, lvlserious, false);
    }

    if (!bCommitted_) {
        FinishCollect();
        RemoveUncommitted(frmMain);
        // What this attempt left in the work folders goes too.
        RemoveFilesIn(veldar::WinPath::resolve(Process().strMailTmpDir));
    }
    RemoveFilesIn(veldar::WinPath::resolve(Process().strMailTmpDir) / "UNPACK");
    if (!pop.Busy()) pop.Messages().Clear();
    pop.TraceOff();
    LogLine("disconnect from POP-server", lvlserious, false);
    // The pause that lets the session end: spent already when this step waited for the
    // client, whose end of work woke the machine.
    if (!bWaitedForPop_) machine.SleepFor(1000);
    iState = S(Net_States::StateNextItem);
    bDisconnecting_ = false;
    bWaitedForPop_ = false;
    if (auto error = std::exchange(disconnectError_, nullptr)) std::rethrow_exception(error);
}

} // namespace zendpost
