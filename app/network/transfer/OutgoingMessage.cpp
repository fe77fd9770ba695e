#include "network/transfer/OutgoingMessage.h"

#include "network/transfer/MailCharset.h"
#include "network/transfer/MimeCommon.h"

#include "StringUtil.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

using namespace mime;

namespace {

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* p) const { g_mime_format_options_free(p); }
};

// A header value must stay on its line: a CR or LF from a setting or a command file would
// otherwise start a header of its own.
std::string oneLine(std::string_view value)
{
    std::string out(value);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

// Header text for GMime, which takes UTF-8 and encodes (RFC 2047/2231) where needed.
std::string headerText(std::string_view value)
{
    return oneLine(TextToUtf8(value));
}

void setContent(GMimePart* part, GMimeStream* stream)
{
    GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

std::optional<std::string> readWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// An attachment part of a built message and the size of its file.
struct AttachedFile {
    GMimePart* part = nullptr;
    std::int64_t bytes = 0;
};

GPtr<GMimeObject> textPart(const std::string& text, const char* subtype)
{
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    GPtr<GMimeStream> stream(memoryStream(text));
    setContent(GMIME_PART(part), stream.get());
    g_mime_text_part_set_charset(part, DeclaredCharset(text));
    // GMime looks at the bytes and takes 7bit, quoted-printable or base64.
    g_mime_object_encode(GMIME_OBJECT(part), GMIME_ENCODING_CONSTRAINT_7BIT);
    return GPtr<GMimeObject>(GMIME_OBJECT(part));
}

bool explicitContentHeaders(const MessageData& m)
{
    return m.find(hdrContentType) || m.find(hdrContentTransferEncoding) || m.find(hdrContentDisposition);
}

// The body under the caller's own Content-* headers, bytes as given.
GPtr<GMimeObject> rawPart(const MessageData& m, const std::string& text)
{
    GMimePart* part = g_mime_part_new();
    GMimeObject* object = GMIME_OBJECT(part);
    const std::string* type = m.find(hdrContentType);
    std::string defaultType = std::string("text/plain; charset=") + DeclaredCharset(text);
    g_mime_object_set_header(object, "Content-Type", type ? oneLine(*type).c_str() : defaultType.c_str(), nullptr);
    if (const std::string* cte = m.find(hdrContentTransferEncoding))
        g_mime_object_set_header(object, "Content-Transfer-Encoding", oneLine(*cte).c_str(), nullptr);
    if (const std::string* disposition = m.find(hdrContentDisposition))
        g_mime_object_set_header(object, "Content-Disposition", oneLine(*disposition).c_str(), nullptr);
    GPtr<GMimeStream> stream(memoryStream(text));
    setContent(part, stream.get());
    return GPtr<GMimeObject>(object);
}

GPtr<GMimeObject> attachmentPart(const fs::path& path, std::string& error, std::vector<AttachedFile>* attached)
{
    GError* gerror = nullptr;
    GPtr<GMimeStream> stream(g_mime_stream_fs_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0, &gerror));
    if (!stream) {
        error = "cannot open attachment " + path.string() + (gerror ? std::string(": ") + gerror->message : "");
        g_clear_error(&gerror);
        return nullptr;
    }
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    setContent(part, stream.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    if (attached) {
        const gint64 length = g_mime_stream_length(stream.get());
        if (length > 0) attached->push_back({part, length});
    }
    g_mime_part_set_filename(part, headerText(path.filename().string()).c_str());
    // The disposition's filename goes as RFC 2231; the type's name as encoded words, the
    // form the older readers that still look only there understand.
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    if (GMimeParam* name = g_mime_param_list_get_parameter(g_mime_content_type_get_parameters(type), "name"))
        g_mime_param_set_encoding_method(name, GMIME_PARAM_ENCODING_METHOD_RFC2047);
    return GPtr<GMimeObject>(GMIME_OBJECT(part));
}

GPtr<GMimeMessage> build(const MessageData& m, std::string& error, std::vector<AttachedFile>* attached)
{
    GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    GMimeObject* top = GMIME_OBJECT(message.get());

    if (!m.from.empty()) g_mime_object_set_header(top, "From", headerText(m.from).c_str(), "utf-8");
    for (const auto& [name, list] : {std::pair{"To", &m.to}, std::pair{"Cc", &m.cc}}) {
        std::string header;
        for (const auto& address : *list) {
            std::string piece = veldar::Trim(headerText(address));
            if (piece.empty()) continue;
            if (!header.empty()) header += ", ";
            header += piece;
        }
        if (!header.empty()) g_mime_object_set_header(top, name, header.c_str(), "utf-8");
    }
    if (!m.subject.empty()) g_mime_message_set_subject(message.get(), headerText(m.subject).c_str(), "utf-8");
    for (int number : {int(hdrReplyTo), int(hdrDate), int(hdrMessageID), int(hdrXMailer)}) {
        if (const std::string* value = m.find(number))
            g_mime_object_set_header(top, nameOfHeader(number), headerText(*value).c_str(), "utf-8");
    }

    std::vector<std::string> allTexts;
    if (m.bodyText) allTexts.push_back(*m.bodyText);
    allTexts.insert(allTexts.end(), m.texts.begin(), m.texts.end());

    std::vector<GPtr<GMimeObject>> parts;
    const bool rawBody = explicitContentHeaders(m);
    for (std::size_t i = 0; i < allTexts.size(); ++i)
        parts.push_back(i == 0 && rawBody ? rawPart(m, allTexts[i]) : textPart(allTexts[i], "plain"));
    for (const auto& path : m.htmlFiles) {
        auto html = readWholeFile(path);
        if (!html) {
            error = "cannot read HTML body " + path.string();
            return nullptr;
        }
        parts.push_back(textPart(*html, "html"));
    }
    for (const auto& path : m.attachments) {
        auto part = attachmentPart(path, error, attached);
        if (!part) return nullptr;
        parts.push_back(std::move(part));
    }
    if (parts.empty()) parts.push_back(rawBody ? rawPart(m, "") : textPart("", "plain"));

    if (parts.size() == 1) {
        g_mime_message_set_mime_part(message.get(), parts.front().get());
    } else {
        GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        for (const auto& part : parts) g_mime_multipart_add(mixed.get(), part.get());
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }
    return message;
}

} // namespace

void MailMessage::PrepareForSending(const std::string& domain)
{
    // A message sent again (one per recipient) is a new message: it must not repeat the
    // identifier of the one before, or receivers take it for a duplicate.
    if (d->generatedId) d->erase(hdrMessageID);
    if (d->generatedDate) d->erase(hdrDate);
    if (FindHeader(hdrMessageID).empty()) {
        // Only what a domain literal may hold; anything else would break the identifier.
        std::string host;
        for (char c : domain)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '[' ||
                c == ']' || c == ':')
                host += c;
        GText id(g_mime_utils_generate_message_id(host.empty() ? nullptr : host.c_str()));
        AddHeader(hdrMessageID, "<" + std::string(id.get()) + ">");
        d->generatedId = true;
    }
    if (FindHeader(hdrDate).empty()) {
        GDateTime* now = g_date_time_new_now_local();
        GText date(g_mime_utils_header_format_date(now));
        g_date_time_unref(now);
        AddHeader(hdrDate, date.get());
        d->generatedDate = true;
    }
}

bool MailMessage::WriteTo(const std::string& path) const
{
    std::string error;
    const std::unique_ptr<OutgoingMessage> outgoing = OutgoingMessage::Build(*this, error);
    if (!outgoing) return false;
    // Owner only: an outgoing message may hold anything the requester sends.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = outgoing->WriteTo(fd);
    return ::close(fd) == 0 && written;
}

struct OutgoingMessage::Impl {
    GPtr<GMimeMessage> message;
    std::vector<AttachedFile> attachments;
};

OutgoingMessage::OutgoingMessage() : d(std::make_unique<Impl>()) {}
OutgoingMessage::~OutgoingMessage() = default;

std::unique_ptr<OutgoingMessage> OutgoingMessage::Build(const MailMessage& message, std::string& error)
{
    std::unique_ptr<OutgoingMessage> outgoing(new OutgoingMessage());
    outgoing->d->message = build(*message.d, error, &outgoing->d->attachments);
    if (!outgoing->d->message) return nullptr;
    return outgoing;
}

namespace {

// The streams written to hold nothing back (a file stream's flush would sync, which a pipe
// refuses), so the message is complete once written.
bool writeMessage(GMimeMessage* message, GMimeStream* out)
{
    std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_clone(nullptr));
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    return g_mime_object_write_to_stream(GMIME_OBJECT(message), options.get(), out) >= 0;
}

} // namespace

bool OutgoingMessage::WriteTo(int fd) const
{
    // Written in order, never sought: a pipe does as well as a file.
    GPtr<GMimeStream> out(g_mime_stream_pipe_new(fd));
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(out.get()), FALSE);
    return writeMessage(d->message.get(), out.get());
}

std::int64_t Base64Length(std::int64_t bytes)
{
    const std::int64_t characters = (bytes + 2) / 3 * 4;
    const std::int64_t lines = (characters + kBase64LineLength - 1) / kBase64LineLength;
    return characters + 2 * lines;
}

std::int64_t OutgoingMessage::Size() const
{
    // The attachments are what is large, and their encoded length follows from their size: the
    // message is measured with a stand-in of a few bytes for each, and the difference added, so
    // that nothing is encoded an extra time.
    static constexpr std::string_view kStandIn = "abc";
    std::vector<GPtr<GMimeDataWrapper>> originals;
    std::int64_t difference = 0;
    for (const auto& file : d->attachments) {
        GMimeDataWrapper* content = g_mime_part_get_content(file.part);
        originals.emplace_back(content ? GMIME_DATA_WRAPPER(g_object_ref(content)) : nullptr);
        GPtr<GMimeStream> standIn(g_mime_stream_mem_new_with_buffer(kStandIn.data(), kStandIn.size()));
        setContent(file.part, standIn.get());
        difference += Base64Length(file.bytes) - Base64Length(static_cast<std::int64_t>(kStandIn.size()));
    }
    GPtr<GMimeStream> counter(g_mime_stream_null_new());
    const bool written = writeMessage(d->message.get(), counter.get());
    for (std::size_t i = 0; i < originals.size(); ++i)
        g_mime_part_set_content(d->attachments[i].part, originals[i].get());
    if (!written) return -1;
    return static_cast<std::int64_t>(GMIME_STREAM_NULL(counter.get())->written) + difference;
}

} // namespace zendpost
