#include "MailSend.h"

#include "BulkJob.h"
#include "NetFiles.h"
#include "NetMachine.h"
#include "NetProcedure.h"
#include "commands/OpdrachtRecords.h"
#include "engine/AppInfo.h"
#include "network/TransferClients.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "network/MailLogOn.h"
#include "network/transfer/SmtpClient.h"
#include "network/transfer/Zipper.h"
#include "platform/FailPoint.h"
#include "log/LogMessages.h"

#include "DateTime.h"
#include "RunError.h"
#include "StateMchn.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "h_fileio.h"

#include <QPointer>

#include <filesystem>
#include <system_error>
#include <utility>

namespace zendpost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSmtpSendPrefix = "ZENDPOST;;;SMTP_TRACE;0;send: ";
constexpr const char* kSmtpRecvPrefix = "ZENDPOST;;;SMTP_TRACE;0;recv: ";
constexpr const char* kEdiSubject = "FLOWAV;QLX";
constexpr const char* kDefaultZipFile = "data.zip";
constexpr const char* kBodyMissing = "Body file is missing";
// What the SMTP client reports as failed reaches the trap as a run-time error of its own.
constexpr std::int32_t kErrSmtpComponent = 20001;
constexpr const char* kSmtpSource = "Smtp1";
constexpr const char* kZipSource = "ZipLite1";

constexpr std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }

// Never throws: a spec that cannot be listed names no file.
bool AnyFileMatches(const std::string& spec, const Zendpost_Props& props)
{
    try {
        return !veldar::Trim(spec).empty() && !NetMachine_ListFiles(spec, props).names.empty();
    } catch (...) {
        return false;
    }
}

bool IsWanted(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

bool ZipsFiles(const OpdrachtItem& item)
{
    return item.type != SendMailType::EAB && item.zip == MailZip::Ja && !veldar::Trim(item.bestand.value_or("")).empty();
}

// The archive the files of an item go into: only a bare name, inside the mail work folder.
fs::path ZipPath(const OpdrachtItem& item)
{
    std::string zipName = veldar::WinPath::bareFileName(veldar::Trim(item.zipfile.value_or("")));
    if (zipName.empty()) zipName = kDefaultZipFile;
    const fs::path mailTmp =
        Process().strMailTmpDir.empty() ? fs::temp_directory_path() : fs::path(Process().strMailTmpDir);
    return mailTmp / zipName;
}

} // namespace

std::vector<std::string> SplitRecipients(const std::string& strList)
{
    std::vector<std::string> pieces;
    std::string piece;
    auto keep = [&] {
        if (!veldar::Trim(piece).empty()) pieces.push_back(piece);
        piece.clear();
    };
    for (char c : strList) {
        if (c == ',' || c == ';')
            keep();
        else
            piece += c;
    }
    keep();
    return pieces;
}

bool IsInlineText(const std::string& strTrimmed)
{
    return strTrimmed.size() >= 2 && strTrimmed.front() == '[' && strTrimmed.back() == ']';
}

std::string InlineBodyText(const std::string& strBracketed)
{
    std::string text = strBracketed.substr(1, strBracketed.size() - 2);
    auto replaceAll = [&text](const std::string& what, const std::string& with) {
        std::string out;
        std::size_t from = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
            out.append(text, from, at - from);
            out += with;
            from = at + what.size();
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    };
    replaceAll("#10#", "\n");
    replaceAll("#13#", "\r");
    return text + "\r\n";
}

std::string FromHeaderText(const std::string& strAfzender, const std::string& strAdres)
{
    return "\"" + strAfzender + "\"<" + strAdres + ">";
}

std::string XMailerText() { return std::string("Veldar ZENDPOST   Version: ") + AppVersion(); }

MailSend::MailSend(TransferClients& clients) : clients_(clients) {}

MailSend::~MailSend()
{
    QObject::disconnect(progressConnection_);
}

void MailSend::WatchProgress(SmtpClient& smtp)
{
    if (watched_ == &smtp) return;
    QObject::disconnect(progressConnection_);
    watched_ = &smtp;
    progressConnection_ = QObject::connect(&smtp, &SmtpClient::progress, &smtp,
                                           [this](int, int, const QString&, qint64, qint64) { ++lProgressReports_; });
}

void MailSend::NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    switch (static_cast<Net_States>(iState)) {
    case Net_States::StateStartSendMail: StateStartSendMail(iState, net, frmMain); break;
    case Net_States::StateConnectSMTP: StateConnectSMTP(iState, net, frmMain); break;
    case Net_States::StateCheckConnectSMTP: StateCheckConnectSMTP(iState, net, frmMain); break;
    case Net_States::StateFindFiles: StateFindFiles(iState, net, frmMain); break;
    case Net_States::StateSendFiles: StateSendFiles(iState, net, frmMain); break;
    case Net_States::StateWaitSendFiles: StateWaitSendFiles(iState, net, frmMain); break;
    case Net_States::StateCleanSendFiles: StateCleanSendFiles(iState, net, frmMain); break;
    case Net_States::StateDisconnectSMTP: StateDisconnectSMTP(iState, net, frmMain); break;
    default:
        iState = S(Net_States::StateStop);
        break;
    }
}

void MailSend::StateStartSendMail(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    const Zendpost_Props& props = frmMain.OProps;
    const OpdrachtItem item = ReadItem(d);
    const std::string bestand = item.bestand.value_or("");

    const bool bFilesOk = veldar::Trim(bestand).empty() || AnyFileMatches(bestand, props) ||
                          AnyFileMatches(item.body.value_or(""), props);
    if (!bFilesOk) {
        // Reported, not retried: the files will not appear by trying again.
        d.iResultaat = static_cast<std::int16_t>(SendMailError::NoBody);
        d.strMelding = "Local file(s) do not exsist (" + bestand + ")";
        LogLine(d.strMelding, lvlserious, true);
        iState = S(Net_States::StateNextItem);
        return;
    }
    // Nobody to send to: refused before any connection is made, and not retried either.
    if (SplitRecipients(item.adres.value_or("")).empty() && SplitRecipients(item.CC.value_or("")).empty() &&
        SplitRecipients(item.BCC.value_or("")).empty()) {
        d.iResultaat = static_cast<std::int16_t>(SendMailError::NothingToDo);
        d.strMelding = "No recipients";
        LogLine(d.strMelding, lvlserious, true);
        iState = S(Net_States::StateNextItem);
        return;
    }

    const fs::path mailTmp = Process().strMailTmpDir;
    if (!mailTmp.empty()) {
        EmptyFolder(mailTmp);
        EmptyFolder(mailTmp / "UNPACK");
    }

    // A token log-on is a log-on, whatever SMTP_Authorize says.
    const bool bToken = UsesToken(props.strSMTP_Auth);
    d.strSmtpAuth = props.bSMTP_authorize || bToken ? "True" : "False";
    d.strSmtpHost = props.strSMTP_Host;
    d.strSmtpUser = props.strSMTP_Account;
    // A password command runs at the log-on, on the client's thread; one that fails ends the
    // item as a refused log-on: nothing goes out without it.
    d.strSmtpPass = veldar::Trim(SmtpPasswordCommand(props)).empty() ? props.strSMTP_Pass : std::string();
    d.strConnection = props.strVerbinding;
    if (props.bLan)
        d.bConnected = true;
    else
        d.iService = Net_Svc::Svc_Connect;
    iState = S(Net_States::StateConnectSMTP);
}

void MailSend::StateConnectSMTP(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    const Zendpost_Props& props = frmMain.OProps;
    SmtpClient& smtp = clients_.Smtp1();
    WatchProgress(smtp);

    if (props.bLogging) smtp.TraceOn(Process().strTraceFile, true, true, kSmtpSendPrefix, kSmtpRecvPrefix);

    if (!d.bConnected) {
        // This way out skips the disconnect state, which would end the trace.
        smtp.TraceOff();
        Fail(d, static_cast<std::int16_t>(SendMailError::ConnectError), "Not connected to " + d.strConnection,
             lvlserious);
        iState = S(Net_States::StateNextItem);
        return;
    }

    // What the session is opened with: a session kept open from the items before with the
    // same values carries this item too.
    ConfigureSmtp(smtp, props);
    ApplyPasswordCommand(smtp, SmtpPasswordCommand(props));
    const SmtpLogOnTarget target = SmtpTarget(props, d.strSmtpPass);
    LogLine("connect to SMTP server (" + veldar::Trim(d.strSmtpHost) + ")...", lvlserious, false);
    if (smtp.KeepsSessionFor(d.strSmtpHost, target.port, target.account, target.password)) {
        frmMain.ConnectState = 1;
    } else {
        frmMain.ConnectState = 0;
        smtp.LogOn(d.strSmtpHost, target.port, target.account, target.password);
    }
    iState = S(Net_States::StateCheckConnectSMTP);
    Machine(net).SetTimeOutA(d.lConnectTimeOut * 1000.0);
}

void MailSend::StateCheckConnectSMTP(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    veldar::StateMchn& machine = Machine(net);
    SmtpClient& smtp = clients_.Smtp1();

    if (frmMain.ConnectState == 1) {
        LogLine("connected to " + d.strSmtpHost, lvlserious, false);
        iState = S(Net_States::StateFindFiles);
    } else if (frmMain.ConnectState != 0) {
        Fail(d, static_cast<std::int16_t>(SendMailError::LogInError),
             "Error(incorrect state) while logging on to SMTP-server", lvlCritical);
        iState = S(Net_States::StateDisconnectSMTP);
    } else if (!smtp.Busy() && smtp.State() != mcsLoggedOn && smtp.LastResult().refused) {
        Fail(d, static_cast<std::int16_t>(SendMailError::LogInError), smtp.LastResult().text, lvlserious);
        iState = S(Net_States::StateDisconnectSMTP);
    } else if (!smtp.Busy() && smtp.State() != mcsLoggedOn && !smtp.LastResult().Ok()) {
        // The component refused the log-on: its run-time error.
        throw veldar::RunError(kErrSmtpComponent, kSmtpSource, smtp.LastResult().text);
    } else if (machine.CheckTimeoutA()) {
        Fail(d, static_cast<std::int16_t>(SendMailError::LogInError), "Timed out while logging on to SMTP-server",
             lvlserious);
        iState = S(Net_States::StateDisconnectSMTP);
        machine.SleepFor(500);
    } else {
        machine.SleepFor(500);
    }
}

void MailSend::StateFindFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    const Zendpost_Props& props = frmMain.OProps;
    iState = S(Net_States::StateDisconnectSMTP);
    if (d.lItemIndex == 0) {
        Fail(d, static_cast<std::int16_t>(SendMailError::GeneralError), "Error in command-structure", lvlCritical);
        return;
    }
    const OpdrachtItem item = ReadItem(d);
    const std::string bestand = item.bestand.value_or("");
    if (!NetMachine_CheckFile(bestand, props)) {
        Fail(d, static_cast<std::int16_t>(SendMailError::NothingToDo), "No files to send (" + bestand + ")",
             lvlserious);
        return;
    }
    if (!NetMachine_CheckFile(item.body.value_or(""), props) ||
        (item.type == SendMailType::EAB && veldar::Trim(bestand).empty())) {
        Fail(d, static_cast<std::int16_t>(SendMailError::NoBody), kBodyMissing, lvlCritical);
        return;
    }
    iState = S(Net_States::StateSendFiles);
}

std::string MailSend::AddContent(OpdrachtItem& item, EngineContext& frmMain)
{
    const Zendpost_Props& props = frmMain.OProps;
    MailMessage& msg = clients_.Smtp1().Message();
    veldar::h_fileio fileio;
    std::string strBestanden;
    const std::string bestand = veldar::Trim(item.bestand.value_or(""));

    if (item.type == SendMailType::EAB) {
        msg.Option = true;
        const NetFileMatches matches = NetMachine_ListFiles(bestand, props);
        const std::string name = matches.names.empty() ? std::string() : matches.names.front();
        msg.AddHeader(hdrContentDisposition, "attachment; filename=" + name, true);
        if (IsWanted(name)) {
            const fs::path file = matches.FullPath(name);
            const std::string text = fileio.FileToString(file.string());
            // An interchange that exists but cannot be read must not go out empty.
            std::error_code ec;
            if (text.empty() && fs::file_size(file, ec) > 0 && !ec)
                throw veldar::RunError(veldar::kErrPermissionDenied, "ZENDPOST", "Permission denied");
            msg.SetBodyText(text);
            strBestanden += matches.FullText(name) + ";";
        }
        msg.SetSubject(kEdiSubject);
        item.onderwerp = kEdiSubject;
        item.bestand = NetMachine_AbsoluteSpec(bestand, props);
        msg.AddHeader(hdrContentType, "Application/EDIFACT");
        msg.AddHeader(hdrContentTransferEncoding, "7BIT");
        return strBestanden;
    }

    if (!bestand.empty()) {
        const NetFileMatches matches = NetMachine_ListFiles(bestand, props);
        if (item.zip == MailZip::Ja) {
            // Packed by StateSendFiles before the message is built.
            const fs::path zipPath = ZipPath(item);
            if (!item.zipfile || veldar::Trim(*item.zipfile).empty()) item.zipfile = zipPath.filename().string();
            for (const std::string& name : matches.names)
                if (IsWanted(name)) strBestanden += matches.FullText(name) + ";";
            msg.Attach(zipPath.string());
        } else {
            for (const std::string& name : matches.names) {
                if (!IsWanted(name)) continue;
                msg.Attach(matches.FullPath(name).string());
                strBestanden += matches.FullText(name) + ";";
            }
        }
    }

    const std::string body = veldar::Trim(item.body.value_or(""));
    if (item.body) item.body = body;
    if (IsInlineText(body)) {
        msg.AddText(InlineBodyText(body), 0);
    } else if (body.empty()) {
        // No body given: an empty text part, so that the message still has its text.
        msg.AddText("", 0);
    } else {
        const std::string absolute = NetMachine_AbsoluteSpec(body, props);
        item.body = absolute;
        if (item.type == SendMailType::HTML)
            msg.AddHtmlFile(absolute);
        else
            msg.AddText(fileio.FileToString(absolute), 0);
    }
    return strBestanden;
}

void MailSend::SendAndRecord(NetMachineWorker& net, EngineContext& /*frmMain*/, std::function<void()> noteDecided)
{
    const OpdrachtItem item = ReadItem(net.Data());
    // At the server's acceptance, on the client's thread: the journal first, so that a crash
    // right after it does not send the message again, then the record.
    clients_.Smtp1().Send([action = "Sent (" + item.itemnaam + ")", procFile = Process().strProcFile,
                          noteDecided = std::move(noteDecided)](const MailMessage& sent) {
        if (noteDecided) noteDecided();
        ProcessedMessage record;
        record.messageId = sent.FindHeader(hdrMessageID);
        record.action = action;
        record.processed = veldar::DateTime::now();
        record.dateHeader = sent.FindHeader(hdrDate);
        record.subject = sent.Subject();
        record.sender = sent.From();
        record.recipients = sent.ToText();
        WriteProcessedMessage(procFile, record);
        FailPoint("after-mail-accepted");
    });
}

std::function<void()> MailSend::NoteSent(NetMachineWorker& net, EngineContext& frmMain)
{
    // The result StateCleanSendFiles gives a sent item.
    return net.NoteWhenAccepted(frmMain, static_cast<std::int16_t>(SendMailError::AllClear),
                                "Message sent: " + ReadItem(net.Data()).onderwerp.value_or(""));
}

bool MailSend::Zipped(const OpdrachtItem& item, NetMachineData& d, const Zendpost_Props& props)
{
    // Which item and attempt the archive belongs to.
    const std::string key = std::to_string(d.lItemIndex) + ":" + std::to_string(d.iPogingenLeft);
    if (!zip_) {
        zip_ = std::make_unique<BulkJob>([machine = QPointer<veldar::StateMchn>(d.oMachine)] {
            if (machine) machine->WakeUp();
        });
    }
    if (!zip_->StartedFor(key)) {
        const std::string password = item.zip_pass.value_or("");
        const bool bPassword = !veldar::Trim(password).empty();
        zip_->Start(key, [encryption = props.strZipEncryption, target = ZipPath(item),
                          source = NetMachine_AbsoluteSpec(veldar::Trim(item.bestand.value_or("")), props),
                          password = bPassword ? password : std::string(), bPassword] {
            fs::create_directories(target.parent_path());
            Zipper zipper(encryption);
            if (!zipper.Compress(source, target.string(), false, false, password, bPassword ? 1 : 0))
                throw veldar::RunError(veldar::kErrPathFileAccess, kZipSource, zipper.LastError());
            return std::string();
        });
        return false;
    }
    if (zip_->Running()) return false;
    // A failed compress is this step's run-time error.
    zip_->Take();
    return true;
}

void MailSend::StateSendFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    const Zendpost_Props& props = frmMain.OProps;
    OpdrachtItem item = ReadItem(d);
    // The files are zipped beside the event loop; this state is looked at again when that is done.
    if (ZipsFiles(item) && !Zipped(item, d, props)) return;
    SmtpClient& smtp = clients_.Smtp1();
    MailMessage& msg = smtp.Message();
    msg.Clear(1, 0, "");
    msg.Option = true;

    d.astrRecipients = SplitRecipients(item.adres.value_or(""));
    astrBcc_ = SplitRecipients(item.BCC.value_or(""));
    msg.SetFrom(FromHeaderText(props.strEmail_Afzender(), props.strEmail_Adres));
    if (!veldar::Trim(props.strEmail_Reply).empty()) msg.AddHeader(hdrReplyTo, props.strEmail_Reply);
    msg.AddHeader(hdrXMailer, XMailerText());
    msg.SetSubject(item.onderwerp.value_or(""));

    // Listed afresh on every attempt, so a retried item names its files once.
    const std::string strBestanden = AddContent(item, frmMain);
    if (!strBestanden.empty()) item.bestanden = strBestanden;
    StoreItem(d, item);

    // Like the Bcc addresses, the copies go with the first of separate messages only.
    for (const std::string& address : SplitRecipients(item.CC.value_or(""))) msg.AddCc(address, 0);
    for (const std::string& address : astrBcc_) msg.AddBcc(address, 0);
    d.iRecipientIndex = 0;
    if (props.bSeparateMail) {
        if (!d.astrRecipients.empty()) {
            msg.AddTo(d.astrRecipients.front(), 0);
            d.iRecipientIndex = 1;
        }
        SendAndRecord(net, frmMain, d.astrRecipients.size() <= 1 ? NoteSent(net, frmMain) : nullptr);
    } else {
        for (const std::string& address : d.astrRecipients) msg.AddTo(address, 0);
        SendAndRecord(net, frmMain, NoteSent(net, frmMain));
    }

    lProgressSeen_ = lProgressReports_;
    Machine(net).SetTimeOutA(d.lTransferTimeOut * 1000.0);
    iState = S(Net_States::StateWaitSendFiles);
}

void MailSend::StateWaitSendFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    veldar::StateMchn& machine = Machine(net);
    SmtpClient& smtp = clients_.Smtp1();

    const auto progressed = [this] { return std::exchange(lProgressSeen_, lProgressReports_) != lProgressReports_; };
    switch (AwaitClient(machine, smtp.Busy(), progressed, {d.lTransferTimeOut * 1000.0, 100})) {
    case ClientWait::Working:
        return;
    case ClientWait::TimedOut:
        machine.SleepFor(1000);
        iState = S(Net_States::StateDisconnectSMTP);
        LogLine("Timed out, sign off", lvlserious, false);
        // Reported, not retried: the message may have gone out after all.
        d.iResultaat = static_cast<std::int16_t>(SendMailError::CommError);
        d.strMelding = "Failed to send message: " + ReadItem(d).onderwerp.value_or("");
        LogLine(d.strMelding, lvlCritical, false);
        return;
    case ClientWait::Finished:
        break;
    }

    if (const ClientResult result = smtp.LastResult(); !result.Ok())
        throw veldar::RunError(kErrSmtpComponent, kSmtpSource, result.text);

    if (d.iRecipientIndex != 0) {
        if (d.iRecipientIndex >= static_cast<std::int32_t>(d.astrRecipients.size())) {
            d.iRecipientIndex = 0;
        } else {
            MailMessage& msg = smtp.Message();
            msg.ClearTo();
            msg.ClearCc();
            msg.ClearBcc();
            msg.AddTo(d.astrRecipients[static_cast<std::size_t>(d.iRecipientIndex)], 0);
            ++d.iRecipientIndex;
            const bool bLast = d.iRecipientIndex >= static_cast<std::int32_t>(d.astrRecipients.size());
            SendAndRecord(net, frmMain, bLast ? NoteSent(net, frmMain) : nullptr);
        }
        return;
    }
    iState = S(Net_States::StateCleanSendFiles);
}

void MailSend::StateCleanSendFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    const Zendpost_Props& props = frmMain.OProps;
    const OpdrachtItem item = ReadItem(d);

    if (item.verwijder == SendRecvVerwijder::verwijder) {
        // The message has gone: a file that will not go away is logged, never a reason to
        // stop the machine (the request would then be carried out, and sent, once more).
        auto remove = [](const std::string& text, const fs::path& file) {
            try {
                std::error_code ec;
                fs::remove(file, ec);
                if (ec) throw fs::filesystem_error("Could not delete " + text, file, ec);
            } catch (const std::exception& e) {
                LogTrappedError(e, "NetMachine_Dostate");
            }
        };
        const std::string bestand = veldar::Trim(item.bestand.value_or(""));
        if (!bestand.empty()) {
            try {
                const NetFileMatches matches = NetMachine_ListFiles(bestand, props);
                for (const std::string& name : matches.names)
                    if (IsWanted(name)) remove(matches.FullText(name), matches.FullPath(name));
            } catch (const std::exception& e) {
                LogTrappedError(e, "NetMachine_Dostate");
            }
        }
        const std::string body = veldar::Trim(item.body.value_or(""));
        if (!body.empty() && !IsInlineText(body)) {
            const std::string absolute = NetMachine_AbsoluteSpec(body, props);
            if (veldar::h_fileio().Exists_File(absolute)) remove(absolute, veldar::WinPath::resolve(absolute));
        }
    }

    d.iResultaat = static_cast<std::int16_t>(SendMailError::AllClear);
    d.strMelding = "Message sent: " + item.onderwerp.value_or("");
    LogLine(d.strMelding, lvlserious, false);
    iState = S(Net_States::StateDisconnectSMTP);
}

void MailSend::StateDisconnectSMTP(std::int16_t& iState, NetMachineWorker& net, EngineContext& /*frmMain*/)
{
    const NetMachineData& d = net.Data();
    veldar::StateMchn& machine = Machine(net);
    SmtpClient& smtp = clients_.Smtp1();
    LogLine("disconnect from SMTP-server", lvlserious, false);
    smtp.TraceOff();
    if (smtp.Busy()) {
        smtp.Abort();
        machine.SleepFor(5000);
    } else if (smtp.State() == mcsLoggedOn) {
        if (d.bItemOk && d.iResultaat == static_cast<std::int16_t>(SendMailError::AllClear)) {
            // Sent: the session stays for the next item and the request goes on at once.
            smtp.Release();
        } else {
            smtp.LogOff();
            machine.SleepFor(1000);
        }
    }
    iState = S(Net_States::StateNextItem);
}

} // namespace zendpost
