#include "network/transfer/MimeCommon.h"

#include "StringUtil.h"

#include <array>
#include <mutex>

namespace zendpost::mime {

namespace {

struct HeaderName {
    int number;
    const char* name;
};
constexpr std::array<HeaderName, 7> kHeaderNames{{
    {hdrContentDisposition, "Content-Disposition"},
    {hdrContentTransferEncoding, "Content-Transfer-Encoding"},
    {hdrContentType, "Content-Type"},
    {hdrDate, "Date"},
    {hdrMessageID, "Message-ID"},
    {hdrReplyTo, "Reply-To"},
    {hdrXMailer, "X-Mailer"},
}};

} // namespace

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

const char* nameOfHeader(int number)
{
    for (const auto& h : kHeaderNames)
        if (h.number == number) return h.name;
    return nullptr;
}

int numberOfHeader(const std::string& name)
{
    for (const auto& h : kHeaderNames)
        if (veldar::EqualsNoCase(name, h.name)) return h.number;
    return 0;
}

GMimeStream* memoryStream(const std::string& bytes)
{
    return g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
}

} // namespace zendpost::mime
