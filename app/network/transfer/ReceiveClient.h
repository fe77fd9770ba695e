#pragma once
// What the POP3 and IMAP clients share: the operations of a receiving mailbox with the same
// meaning, so that the mail receive does not care which one it talks to. Operations return at
// once and run in order on the client's worker thread; results come back as queued signals and
// Busy() stays true until they are done.

#include "MailClient.h"
#include "MessageList.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zendpost {

class ReceiveClient : public MailClient {
    Q_OBJECT

public:
    // Connects, logs on and opens the mailbox; the state becomes 2 on success. A port of 0 or
    // less takes the default of the protocol and the security setting.
    virtual void LogOn(const std::string& host, const std::string& account, const std::string& password,
                       int port = 0) = 0;
    // Messages in the mailbox at log-on, or at the last header listing.
    int MessageCount() const noexcept { return messageCount_.load(); }
    // Fills the message list with the headers of every message.
    void FetchHeaders();
    // Fetches message `number` whole, writes its attachments into `attachmentDir` (replacing
    // files of the same name only with `overwrite`) and puts the full message in the list.
    // The message is streamed to a temporary file, never held in memory whole.
    void FetchMessage(int number, const std::string& attachmentDir, bool overwrite);
    // Marks message `number` for deletion; the server removes it at LogOff.
    void Delete(int number);
    // Ends the session, which commits the deletions.
    void LogOff();

    MessageList& Messages() noexcept { return messages_; }

signals:
    // Operation 4; status 6 while listing headers, 5 while fetching a message.
    void progress(int operation, int status, QString text, int messageNumber, qint64 position);

protected:
    ReceiveClient(const std::string& protocols, QObject* parent);

    virtual void RunFetchHeaders() = 0;
    virtual void RunFetchMessage(int number, const std::string& attachmentDir, bool overwrite) = 0;
    virtual void RunDelete(int number) = 0;
    virtual void RunLogOff() = 0;

    // Streams message `number` from `url` into the list (attachments straight to their files)
    // and finishes the operation; `name` is how the texts call it ("message 3"). The handle's
    // URL is `baseUrl_` again afterwards. Worker thread only.
    void StreamMessage(int number, const std::string& url, const std::string& name, const std::string& attachmentDir,
                       bool overwrite);
    void Progress(int status, int number, std::int64_t position);

    MessageList messages_;
    std::atomic<int> messageCount_{0};
    // Worker-thread state of the session: scheme, host and port.
    std::string baseUrl_;
};

} // namespace zendpost
