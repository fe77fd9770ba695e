#pragma once
// A mail message on its way out: given its Message-ID and Date, built by GMime and written as
// it is encoded (MailMessage::PrepareForSending and MailMessage::WriteTo are written here too).

#include "network/transfer/MailMessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zendpost {

// Attachments are base64 in lines of this many characters, each ended by CR LF.
inline constexpr std::int64_t kBase64LineLength = 76;
// The bytes base64 makes of `bytes` bytes in such lines.
std::int64_t Base64Length(std::int64_t bytes);

// An outgoing message built for writing, its files open. Written, CR LF, as it is encoded:
// attachments are read and base64-encoded on the way, never held whole.
class OutgoingMessage {
public:
    // Null with `error` set when a body or attachment file cannot be read.
    static std::unique_ptr<OutgoingMessage> Build(const MailMessage& message, std::string& error);
    ~OutgoingMessage();
    OutgoingMessage(const OutgoingMessage&) = delete;
    OutgoingMessage& operator=(const OutgoingMessage&) = delete;

    // False when a file cannot be read or `fd` refuses the bytes.
    bool WriteTo(int fd) const;
    // The number of bytes WriteTo writes, the attachments' share worked out from their sizes
    // (without encoding them); -1 when the message cannot be written.
    std::int64_t Size() const;

private:
    OutgoingMessage();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zendpost
