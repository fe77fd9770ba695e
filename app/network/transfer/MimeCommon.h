#pragma once
// What a mail message's two sides share, for the files of the message only: its data, the
// names of the header numbers and GMime's handles. Building and writing a message is
// OutgoingMessage's; reading a received one IncomingMessage's.

#include "network/transfer/MailMessage.h"

#include <gmime/gmime.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zendpost::mime {

// GMime is set up once per process, before the first message.
void ensureGMime();

struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// The header's name for a MailHeader number (nullptr for another), and the reverse (0).
const char* nameOfHeader(int number);
int numberOfHeader(const std::string& name);

// A stream over a copy of `bytes`.
GMimeStream* memoryStream(const std::string& bytes);

// What a MailMessage holds.
struct MessageData {
    struct Header {
        int number = 0;
        std::string name;
        std::string value;
    };

    std::string subject;
    std::string from;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::vector<Header> headers;

    // Outgoing content; files are opened only when the message is written.
    std::optional<std::string> bodyText;
    std::vector<std::string> texts;
    std::vector<std::filesystem::path> htmlFiles;
    std::vector<std::filesystem::path> attachments;

    // Attachment names: of the attached files when sending, as stored when received.
    std::vector<std::string> attachmentNames;
    std::string receivedText;
    bool received = false;
    std::string directory;
    std::int64_t size = 0;
    int number = 0;
    std::string uidl;
    // Message-ID and Date that PrepareForSending made itself: each transmission gets its own.
    bool generatedId = false;
    bool generatedDate = false;

    void erase(int headerNumber)
    {
        std::erase_if(headers, [headerNumber](const Header& h) { return h.number == headerNumber; });
    }

    const std::string* find(int number) const
    {
        for (const auto& h : headers)
            if (h.number == number) return &h.value;
        return nullptr;
    }
};

} // namespace zendpost::mime
