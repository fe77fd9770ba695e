#pragma once
// The network machine's mail send procedure: states 16 to 20, 23, 24 and 44.

#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zendpost {

class BulkJob;
class EngineContext;
class NetMachineWorker;
class TransferClients;
class SmtpClient;
class Zendpost_Props;
struct NetMachineData;
struct OpdrachtItem;

// The addresses of an address list: "," and ";" both separate. Pieces are kept as written
// (a blank after a comma stays); pieces with nothing but blanks are left out.
std::vector<std::string> SplitRecipients(const std::string& strList);

// "[...]": a body given inline in the command file rather than as a file name.
bool IsInlineText(const std::string& strTrimmed);
// The text of an inline body: the part between the brackets with "#10#" as LF and "#13#" as
// CR, followed by CR LF.
std::string InlineBodyText(const std::string& strBracketed);

// The From text: the quoted sender name directly followed by the address in angle brackets.
std::string FromHeaderText(const std::string& strAfzender, const std::string& strAdres);

// The X-Mailer text with the program's version.
std::string XMailerText();

class MailSend {
public:
    explicit MailSend(TransferClients& clients);
    ~MailSend();
    MailSend(const MailSend&) = delete;
    MailSend& operator=(const MailSend&) = delete;

    // One step for the state in iState, which it sets to the next state. Run-time errors are
    // thrown to the network machine's error trap.
    void NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);

private:
    TransferClients& clients_;
    void StateStartSendMail(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateConnectSMTP(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateCheckConnectSMTP(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateFindFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateSendFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateWaitSendFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateCleanSendFiles(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);
    void StateDisconnectSMTP(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);

    // Whether the archive of the item's files is made; starts making it the first time.
    bool Zipped(const OpdrachtItem& item, NetMachineData& d, const Zendpost_Props& props);
    // Attaches the files (or their zip) and the body to the message; returns the files sent.
    std::string AddContent(OpdrachtItem& item, EngineContext& frmMain);
    // Sends the message; at the server's acceptance its record is written, and with
    // `noteDecided` (the item's last message) the item's decision is journalled.
    void SendAndRecord(NetMachineWorker& net, EngineContext& frmMain, std::function<void()> noteDecided);
    // What journals the item as sent, for the message that completes it.
    std::function<void()> NoteSent(NetMachineWorker& net, EngineContext& frmMain);
    void WatchProgress(SmtpClient& smtp);

    // The Bcc addresses of the current send.
    std::vector<std::string> astrBcc_;
    // Progress reports of the SMTP client seen so far, and the count at the last re-arm of the
    // transfer deadline.
    std::uint64_t lProgressReports_ = 0;
    std::uint64_t lProgressSeen_ = 0;
    SmtpClient* watched_ = nullptr;
    QMetaObject::Connection progressConnection_;
    // Zipping of the files to send, started by StateSendFiles.
    std::unique_ptr<BulkJob> zip_;
};

} // namespace zendpost
