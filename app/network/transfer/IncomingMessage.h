#pragma once
// A received mail message read into a MailMessage, its attachments stored on the way
// (MailMessage::FromHeaders and MailMessage::LoadFromFile are read here too).

#include "network/transfer/MailMessage.h"

#include <cstddef>
#include <memory>
#include <string>

namespace zendpost {

// A received message read as its bytes arrive: each attachment is decoded on its way through
// into its file, so nothing of the message is held in memory but its headers and the body
// text, and nothing is spooled. The result is what MailMessage::LoadFromFile describes.
class IncomingMessage {
public:
    // With `durable` every attachment is on disk (fsync) before Finish gives it its name.
    IncomingMessage(const std::string& attachmentDir, bool overwrite, bool durable = false);
    ~IncomingMessage();
    IncomingMessage(const IncomingMessage&) = delete;
    IncomingMessage& operator=(const IncomingMessage&) = delete;

    // The next bytes of the message, in pieces of any size.
    void Write(const char* data, std::size_t size);
    // After the last byte: fills `message` and gives what LoadFromFile gives.
    bool Finish(MailMessage& message);
    // Why an attachment could not be stored ("the disk holding <folder> is full"); "" when
    // every one was.
    std::string StoreError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zendpost
