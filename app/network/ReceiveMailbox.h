#pragma once
// The receiving mailbox as the mail receive drives it: the POP3 client or the IMAP client,
// chosen by the setting Receive_Protocol. Both take the same operations with the same
// meaning, so the receive itself does not care which one it talks to.

#include "network/transfer/MailClient.h"
#include "network/transfer/MessageList.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace zendpost {

class ReceiveMailbox {
public:
    virtual ~ReceiveMailbox() = default;

    virtual MailClient& Client() = 0;
    virtual void LogOn(const std::string& host, const std::string& account, const std::string& password, int port) = 0;
    virtual int MessageCount() const = 0;
    virtual void FetchHeaders() = 0;
    virtual void FetchMessage(int number, const std::string& attachmentDir, bool overwrite) = 0;
    virtual void Delete(int number) = 0;
    virtual void LogOff() = 0;
    virtual MessageList& Messages() = 0;
    // Calls `onProgress` (in `context`'s thread) whenever the client reports progress.
    virtual void ConnectProgress(QObject* context, std::function<void()> onProgress) = 0;

    int State() { return Client().State(); }
    bool Busy() { return Client().Busy(); }
    std::string LastError() { return Client().LastError(); }
    bool LogOnRefused() { return Client().LogOnRefused(); }
    void Abort() { Client().Abort(); }
    void SetSecurity(const std::string& security) { Client().SetSecurity(security); }
    void SetCAFile(const std::string& path) { Client().SetCAFile(path); }
    void TraceOn(const std::string& path, bool traceSent, bool traceReceived, const std::string& sendPrefix,
                 const std::string& receivePrefix)
    {
        Client().TraceOn(path, traceSent, traceReceived, sendPrefix, receivePrefix);
    }
    void TraceOff() { Client().TraceOff(); }
};

// The mailbox of a client with PopClient's operations.
template <typename ClientType>
class ReceiveMailboxOf final : public ReceiveMailbox {
public:
    explicit ReceiveMailboxOf(ClientType& client) : client_(client) {}

    MailClient& Client() override { return client_; }
    void LogOn(const std::string& host, const std::string& account, const std::string& password, int port) override
    {
        client_.LogOn(host, account, password, port);
    }
    int MessageCount() const override { return client_.MessageCount(); }
    void FetchHeaders() override { client_.FetchHeaders(); }
    void FetchMessage(int number, const std::string& attachmentDir, bool overwrite) override
    {
        client_.FetchMessage(number, attachmentDir, overwrite);
    }
    void Delete(int number) override { client_.Delete(number); }
    void LogOff() override { client_.LogOff(); }
    MessageList& Messages() override { return client_.Messages(); }
    void ConnectProgress(QObject* context, std::function<void()> onProgress) override
    {
        QObject::connect(&client_, &ClientType::progress, context,
                         [onProgress = std::move(onProgress)](int, int, const QString&, int, qint64) { onProgress(); });
    }

private:
    ClientType& client_;
};

} // namespace zendpost
