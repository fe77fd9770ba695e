#pragma once
// The transfer components of the network machine: the dial-up client and the POP3, IMAP, SMTP
// and FTP clients. Each mail or FTP client is made on first use and wired to the engine
// context alike: a logged-on state sets ConnectState, a state change or the end of its work
// wakes the network machine, a progress report writes status panel 1. The dial-up client's
// state goes to status panel 2.

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace zendpost {

class DialUp;
class EngineContext;
class PopClient;
class ImapClient;
class SmtpClient;
class FtpClient;

class TransferClients : public QObject {
    Q_OBJECT

public:
    explicit TransferClients(EngineContext& context);
    ~TransferClients() override;

    // The dial-up client (Ras1); none until one is set.
    DialUp* Ras1() const { return ras_.get(); }
    void setDialUp(std::unique_ptr<DialUp> dialUp);

    PopClient& Pop1();
    // The receiving mailbox over IMAP (Receive_Protocol=IMAP).
    ImapClient& Imap1();
    SmtpClient& Smtp1();
    FtpClient& Ftp1();

    // Progress reports of the POP3/IMAP and SMTP components: the text goes to panel 1 when it
    // changes, and a report of a running transfer moves the form-level deadline 30 s on.
    void ReceiveProgress(std::int32_t operation, std::int32_t status, std::int32_t messageNumber,
                         std::int64_t position, std::int32_t messageCount);
    void SendProgress(std::int32_t operation, std::int32_t status, std::int64_t position, std::int64_t length);
    // A progress report of the FTP component (operation, status, reply text, count).
    void FtpProgress(std::int32_t operation, std::int32_t status, const std::string& reply, std::int64_t count);

private:
    template <class Client>
    Client& Wire(std::unique_ptr<Client>& slot);

    EngineContext& ctx_;
    std::unique_ptr<DialUp> ras_;
    std::unique_ptr<PopClient> pop_;
    std::unique_ptr<ImapClient> imap_;
    std::unique_ptr<SmtpClient> smtp_;
    std::unique_ptr<FtpClient> ftp_;
};

} // namespace zendpost
