/*
 * Makes each transfer client on first use and connects its signals to the engine context, so
 * client activity reaches the network machine and the status panels. Wire builds a client once and
 * keeps it in its slot; every client's state change and idle signal wake the network machine, and
 * its progress signal goes, by client type, to one of three handlers that write status panel 1.
 * The dial-up client is connected once, when it is set, and its state goes to panel 2.
 */
#include "network/TransferClients.h"

#include "network/DialStatus.h"
#include "network/ProgressText.h"
#include "network/transfer/DialUp.h"
#include "network/transfer/FtpClient.h"
#include "network/transfer/ImapClient.h"
#include "network/transfer/PopClient.h"
#include "network/transfer/SmtpClient.h"
#include "engine/EngineContext.h"
#include "log/LogMessages.h"

#include <type_traits>

namespace zendpost {

TransferClients::TransferClients(EngineContext& context) : ctx_(context) {}

TransferClients::~TransferClients() = default;

void TransferClients::setDialUp(std::unique_ptr<DialUp> dialUp)
{
    // Replacing the dial-up client destroys the old one, and its connections end with it; a null
    // one leaves no dial-up client and nothing connected.
    ras_ = std::move(dialUp);
    if (!ras_) return;
    connect(ras_.get(), &DialUp::stateChanged, this, [this](int code) {
        ctx_.SetStatusPanel(2, DialStatusText(code));
        // The connect service need not wait out its half second.
        ctx_.WakeNetMachine();
    });
}

template <class Client>
Client& TransferClients::Wire(std::unique_ptr<Client>& slot)
{
    // Only the first call makes and wires the client; later calls return the same one, so its
    // signals are never connected twice.
    if (slot) return *slot;
    slot = std::make_unique<Client>();
    Client* client = slot.get();
    connect(client, &Client::stateChanged, this, [this](int state) {
        // Only state 2 touches ConnectState, setting it to 1; no state of a client resets it here.
        if (state == 2) ctx_.ConnectState = 1;
        ctx_.WakeNetMachine();
    });
    connect(client, &Client::idle, this, [this] { ctx_.WakeNetMachine(); });
    // The progress signals differ by client, so the branch is picked at compile time: SMTP reports
    // a position and a total length, FTP a reply text and a count, and the other clients a message
    // number, with the message count read from the client at the time of each report.
    if constexpr (std::is_same_v<Client, SmtpClient>) {
        connect(client, &SmtpClient::progress, this,
                [this](int operation, int status, const QString&, qint64 position, qint64 total) {
                    SendProgress(operation, status, position, total);
                });
    } else if constexpr (std::is_same_v<Client, FtpClient>) {
        connect(client, &FtpClient::progress, this,
                [this](int operation, int status, const std::string& reply, qint64 count) {
                    FtpProgress(operation, status, reply, count);
                });
    } else {
        connect(client, &Client::progress, this,
                [this, client](int operation, int status, const QString&, int messageNumber, qint64 position) {
                    ReceiveProgress(operation, status, messageNumber, position, client->Messages().Count());
                });
    }
    return *client;
}

PopClient& TransferClients::Pop1() { return Wire(pop_); }
ImapClient& TransferClients::Imap1() { return Wire(imap_); }
SmtpClient& TransferClients::Smtp1() { return Wire(smtp_); }
FtpClient& TransferClients::Ftp1() { return Wire(ftp_); }

void TransferClients::ReceiveProgress(std::int32_t operation, std::int32_t status, std::int32_t messageNumber,
                                      std::int64_t position, std::int32_t messageCount)
{
    // Only a report that ReceiveProgressIsAlive counts as activity moves the form-level deadline;
    // the panel text is written for every report.
    if (ReceiveProgressIsAlive(operation, status, messageNumber)) ctx_.SetFormTimeOut(30000);
    ctx_.SetStatusPanel(1, ReceiveProgressText(operation, status, messageNumber, position, ctx_.lBerichtLengte,
                                               messageCount));
}

void TransferClients::SendProgress(std::int32_t operation, std::int32_t status, std::int64_t position,
                                   std::int64_t length)
{
    if (SendProgressIsAlive(operation)) ctx_.SetFormTimeOut(30000);
    ctx_.SetStatusPanel(1, SendProgressText(operation, status, position, length));
}

void TransferClients::FtpProgress(std::int32_t operation, std::int32_t status, const std::string& reply,
                                  std::int64_t count)
{
    constexpr std::int32_t kRetrieve = 14;
    constexpr std::int32_t kStore = 15;
    // FTPState takes the status of every report, before any branch decides what else happens.
    ctx_.FTPState = status;
    // Retrieve and store reports only update the running count and the panel; they are not logged.
    if (operation == kRetrieve || operation == kStore) {
        ctx_.lFTPProgress = static_cast<std::int32_t>(count);
        ctx_.SetStatusPanel(1, (operation == kRetrieve ? "FTP retrieve: " : "FTP store: ") + std::to_string(count));
        return;
    }
    // Operations 22 and 27 clear the panel and log nothing.
    if (operation == 22 || operation == 27) {
        ctx_.SetStatusPanel(1, "");
        return;
    }
    std::string text = reply;
    // Every CRLF pair is removed so a reply is logged as one line; "226 Done\r\n" becomes "226
    // Done", and the lines of a multi-line reply run together.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
    LogMessage("FTP: " + text, "", 0, 0, "ZENDPOST", lvlInformative, false);
    ctx_.SetStatusPanel(1, text);
}

} // namespace zendpost
