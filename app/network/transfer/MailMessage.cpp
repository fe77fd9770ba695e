#include "network/transfer/MailMessage.h"

#include "network/transfer/MailCharset.h"
#include "network/transfer/StagedFile.h"

#include "DurableFile.h"
#include "StringUtil.h"
#include "WinPath.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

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

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* p) const { g_mime_format_options_free(p); }
};
struct ParserOptionsFree {
    void operator()(GMimeParserOptions* p) const { g_mime_parser_options_free(p); }
};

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

// File names longer than a file system takes are cut, keeping a short extension.
std::string limitNameLength(std::string name)
{
    constexpr std::size_t kMax = 200;
    if (name.size() <= kMax) return name;
    std::string ext;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
    std::size_t keep = kMax - ext.size();
    // Never cut inside a UTF-8 sequence.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + ext;
}

GMimeStream* memoryStream(const std::string& bytes)
{
    return g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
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

bool isAttachment(GMimeObject* object)
{
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    if (disposition && g_mime_content_disposition_is_attachment(disposition)) return true;
    if (GMIME_IS_PART(object)) return g_mime_part_get_filename(GMIME_PART(object)) != nullptr;
    if (disposition && g_mime_content_disposition_get_parameter(disposition, "filename")) return true;
    return g_mime_object_get_content_type_parameter(object, "name") != nullptr;
}

std::string attachmentFileName(GMimeObject* object)
{
    const char* name = nullptr;
    if (GMIME_IS_PART(object)) {
        name = g_mime_part_get_filename(GMIME_PART(object));
    } else {
        if (GMimeContentDisposition* d = g_mime_object_get_content_disposition(object))
            name = g_mime_content_disposition_get_parameter(d, "filename");
        if (!name) name = g_mime_object_get_content_type_parameter(object, "name");
    }
    std::string bare = veldar::WinPath::bareFileName(name ? TextToUtf8(name) : std::string());
    if (bare.empty()) return "attachment.dat";
    return limitNameLength(std::move(bare));
}

std::unique_ptr<GMimeParserOptions, ParserOptionsFree> parserOptions()
{
    std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options(g_mime_parser_options_new());
    // Raw 8-bit headers: UTF-8 when they are, else the code page the senders of this field use.
    const char* fallback[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    return options;
}

GPtr<GMimeMessage> parseStream(GMimeStream* stream)
{
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), parserOptions().get()));
}

// GMime joins adjacent base64 words of one charset before decoding (so a character split
// between them survives) but stops at the padding of the first: "=?utf-8?b?w5w=?=
// =?utf-8?b?w5w=?=" came out as one letter. Such runs are joined here into a single word
// of the bytes of all, which GMime then decodes whole.
std::string joinBase64Words(const std::string& text)
{
    static const std::regex word(R"(=\?([^?\s]+)\?[bB]\?([A-Za-z0-9+/=]*)\?=)");
    std::string out;
    std::string runCharset;
    std::string runBytes;
    std::size_t runEnd = 0; // end of the run's last word in `text`
    auto flush = [&] {
        if (runCharset.empty()) return;
        GText encoded(g_base64_encode(reinterpret_cast<const guchar*>(runBytes.data()), runBytes.size()));
        out += "=?" + runCharset + "?b?" + encoded.get() + "?=";
        runCharset.clear();
        runBytes.clear();
    };
    std::size_t at = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
        const auto& m = *it;
        const auto start = static_cast<std::size_t>(m.position(0));
        const std::string between = text.substr(at, start - at);
        const bool adjacent = !runCharset.empty() && start >= runEnd &&
                              between.find_first_not_of(" \t\r\n") == std::string::npos &&
                              veldar::EqualsNoCase(m[1].str(), runCharset);
        if (!adjacent) {
            flush();
            out += between;
            runCharset = m[1].str();
        }
        gsize length = 0;
        GText decoded(reinterpret_cast<char*>(g_base64_decode(m[2].str().c_str(), &length)));
        if (decoded) runBytes.append(decoded.get(), length);
        at = runEnd = start + static_cast<std::size_t>(m.length(0));
    }
    flush();
    out += text.substr(at);
    return out;
}

// The decoded subject, or nullopt when the message has none.
std::optional<std::string> decodedSubject(GMimeMessage* message)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
    GMimeHeader* header = list ? g_mime_header_list_get_header(list, "Subject") : nullptr;
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw) return std::nullopt;
    GText unfolded(g_mime_utils_header_unfold(raw));
    GText decoded(g_mime_utils_header_decode_text(parserOptions().get(), joinBase64Words(unfolded.get()).c_str()));
    return decoded ? std::optional<std::string>(veldar::Trim(decoded.get())) : std::nullopt;
}

// An attachment part of a built message and the size of its file.
struct AttachedFile {
    GMimePart* part = nullptr;
    std::int64_t bytes = 0;
};

} // namespace

struct MailMessage::Impl {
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
    std::vector<fs::path> htmlFiles;
    std::vector<fs::path> attachments;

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

    void takeHeaders(GMimeObject* object)
    {
        if (!object) return;
        GMimeHeaderList* list = g_mime_object_get_header_list(object);
        int count = list ? g_mime_header_list_get_count(list) : 0;
        for (int i = 0; i < count; ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
            const char* name = g_mime_header_get_name(header);
            const char* value = g_mime_header_get_value(header);
            if (!name || !value) continue;
            headers.push_back({numberOfHeader(name), name, veldar::Trim(value)});
        }
    }

    // Headers, subject and addresses of a parsed message; the received state starts afresh.
    void takeEnvelope(GMimeMessage* message)
    {
        subject.clear();
        from.clear();
        to.clear();
        cc.clear();
        bcc.clear();
        headers.clear();
        bodyText.reset();
        texts.clear();
        htmlFiles.clear();
        attachments.clear();
        attachmentNames.clear();
        receivedText.clear();
        directory.clear();
        received = true;

        takeHeaders(GMIME_OBJECT(message));
        // The top-level Content-* headers live on the body part in GMime.
        takeHeaders(g_mime_message_get_mime_part(message));

        // GMime passes on bytes that merely look like UTF-8 (lead bytes beyond U+10FFFF) as
        // they came; what goes on to logs, records and results is UTF-8.
        if (auto s = decodedSubject(message)) subject = MixedTextToUtf8(*s);
        InternetAddressList* sender = g_mime_message_get_from(message);
        if (sender && internet_address_list_length(sender) > 0) {
            GText text(internet_address_list_to_string(sender, nullptr, FALSE));
            if (text) from = MixedTextToUtf8(text.get());
        } else if (const char* raw = g_mime_object_get_header(GMIME_OBJECT(message), "From")) {
            from = MixedTextToUtf8(veldar::Trim(raw));
        }
        if (InternetAddressList* list = g_mime_message_get_to(message)) {
            int count = internet_address_list_length(list);
            for (int i = 0; i < count; ++i) {
                GText text(internet_address_to_string(internet_address_list_get_address(list, i), nullptr, FALSE));
                if (text) to.push_back(MixedTextToUtf8(text.get()));
            }
        }
    }

    GPtr<GMimeObject> textPart(const std::string& text, const char* subtype) const
    {
        GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
        GPtr<GMimeStream> stream(memoryStream(text));
        setContent(GMIME_PART(part), stream.get());
        g_mime_text_part_set_charset(part, DeclaredCharset(text));
        // GMime looks at the bytes and takes 7bit, quoted-printable or base64.
        g_mime_object_encode(GMIME_OBJECT(part), GMIME_ENCODING_CONSTRAINT_7BIT);
        return GPtr<GMimeObject>(GMIME_OBJECT(part));
    }

    bool explicitContentHeaders() const
    {
        return find(hdrContentType) || find(hdrContentTransferEncoding) || find(hdrContentDisposition);
    }

    // The body under the caller's own Content-* headers, bytes as given.
    GPtr<GMimeObject> rawPart(const std::string& text) const
    {
        GMimePart* part = g_mime_part_new();
        GMimeObject* object = GMIME_OBJECT(part);
        const std::string* type = find(hdrContentType);
        std::string defaultType = std::string("text/plain; charset=") + DeclaredCharset(text);
        g_mime_object_set_header(object, "Content-Type", type ? oneLine(*type).c_str() : defaultType.c_str(), nullptr);
        if (const std::string* cte = find(hdrContentTransferEncoding))
            g_mime_object_set_header(object, "Content-Transfer-Encoding", oneLine(*cte).c_str(), nullptr);
        if (const std::string* disposition = find(hdrContentDisposition))
            g_mime_object_set_header(object, "Content-Disposition", oneLine(*disposition).c_str(), nullptr);
        GPtr<GMimeStream> stream(memoryStream(text));
        setContent(part, stream.get());
        return GPtr<GMimeObject>(object);
    }

    GPtr<GMimeObject> attachmentPart(const fs::path& path, std::string& error, std::vector<AttachedFile>* attached) const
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

    GPtr<GMimeMessage> build(std::string& error, std::vector<AttachedFile>* attached = nullptr) const
    {
        GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
        GMimeObject* top = GMIME_OBJECT(message.get());

        if (!from.empty()) g_mime_object_set_header(top, "From", headerText(from).c_str(), "utf-8");
        for (const auto& [name, list] : {std::pair{"To", &to}, std::pair{"Cc", &cc}}) {
            std::string header;
            for (const auto& address : *list) {
                std::string piece = veldar::Trim(headerText(address));
                if (piece.empty()) continue;
                if (!header.empty()) header += ", ";
                header += piece;
            }
            if (!header.empty()) g_mime_object_set_header(top, name, header.c_str(), "utf-8");
        }
        if (!subject.empty()) g_mime_message_set_subject(message.get(), headerText(subject).c_str(), "utf-8");
        for (int number : {int(hdrReplyTo), int(hdrDate), int(hdrMessageID), int(hdrXMailer)}) {
            if (const std::string* value = find(number))
                g_mime_object_set_header(top, nameOfHeader(number), headerText(*value).c_str(), "utf-8");
        }

        std::vector<std::string> allTexts;
        if (bodyText) allTexts.push_back(*bodyText);
        allTexts.insert(allTexts.end(), texts.begin(), texts.end());

        std::vector<GPtr<GMimeObject>> parts;
        const bool rawBody = explicitContentHeaders();
        for (std::size_t i = 0; i < allTexts.size(); ++i)
            parts.push_back(i == 0 && rawBody ? rawPart(allTexts[i]) : textPart(allTexts[i], "plain"));
        for (const auto& path : htmlFiles) {
            auto html = readWholeFile(path);
            if (!html) {
                error = "cannot read HTML body " + path.string();
                return nullptr;
            }
            parts.push_back(textPart(*html, "html"));
        }
        for (const auto& path : attachments) {
            auto part = attachmentPart(path, error, attached);
            if (!part) return nullptr;
            parts.push_back(std::move(part));
        }
        if (parts.empty()) parts.push_back(rawBody ? rawPart("") : textPart("", "plain"));

        if (parts.size() == 1) {
            g_mime_message_set_mime_part(message.get(), parts.front().get());
        } else {
            GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
            for (const auto& part : parts) g_mime_multipart_add(mixed.get(), part.get());
            g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
        }
        return message;
    }
};

MailMessage::MailMessage() : d(std::make_unique<Impl>())
{
    ensureGMime();
}

MailMessage::~MailMessage() = default;
MailMessage::MailMessage(MailMessage&&) noexcept = default;
MailMessage& MailMessage::operator=(MailMessage&&) noexcept = default;

void MailMessage::Clear(int, int, const std::string&)
{
    d = std::make_unique<Impl>();
}

std::string MailMessage::Subject() const { return d->subject; }
void MailMessage::SetSubject(const std::string& subject) { d->subject = subject; }
std::string MailMessage::From() const { return d->from; }
void MailMessage::SetFrom(const std::string& from) { d->from = from; }

void MailMessage::AddTo(const std::string& address, int) { d->to.push_back(address); }
void MailMessage::ClearTo() { d->to.clear(); }
const std::vector<std::string>& MailMessage::ToList() const { return d->to; }

std::string MailMessage::ToText() const
{
    return ToText(", ");
}

std::string MailMessage::ToText(const std::string& separator) const
{
    std::string text;
    for (std::size_t i = 0; i < d->to.size(); ++i) {
        if (i) text += separator;
        text += d->to[i];
    }
    return text;
}

void MailMessage::AddCc(const std::string& address, int) { d->cc.push_back(address); }
void MailMessage::ClearCc() { d->cc.clear(); }
const std::vector<std::string>& MailMessage::CcList() const { return d->cc; }

void MailMessage::AddBcc(const std::string& address, int) { d->bcc.push_back(address); }
void MailMessage::ClearBcc() { d->bcc.clear(); }
const std::vector<std::string>& MailMessage::BccList() const { return d->bcc; }

void MailMessage::AddHeader(int number, const std::string& text, bool)
{
    const char* name = nameOfHeader(number);
    d->headers.push_back({number, name ? name : std::string(), text});
}

std::string MailMessage::FindHeader(int number) const
{
    const std::string* value = d->find(number);
    return value ? *value : std::string();
}

void MailMessage::SetBodyText(const std::string& text) { d->bodyText = text; }
void MailMessage::AddText(const std::string& text, int) { d->texts.push_back(text); }
void MailMessage::AddHtmlFile(const std::string& path) { d->htmlFiles.push_back(veldar::WinPath::resolve(path)); }

void MailMessage::Attach(const std::string& path)
{
    fs::path file = veldar::WinPath::resolve(path);
    d->attachmentNames.push_back(file.filename().string());
    d->attachments.push_back(std::move(file));
}

int MailMessage::AttachmentCount() const { return static_cast<int>(d->attachmentNames.size()); }

std::string MailMessage::AttachmentName(int i) const
{
    if (i < 0 || i >= AttachmentCount()) return {};
    return d->attachmentNames[static_cast<std::size_t>(i)];
}

std::int64_t MailMessage::Size() const { return d->size; }
std::string MailMessage::Directory() const { return d->directory; }

std::string MailMessage::Text() const
{
    if (d->received) return d->receivedText;
    if (d->bodyText) return *d->bodyText;
    return d->texts.empty() ? std::string() : d->texts.front();
}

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

MailMessage MailMessage::Copy() const
{
    MailMessage copy;
    *copy.d = *d;
    return copy;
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
    outgoing->d->message = message.d->build(error, &outgoing->d->attachments);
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

MailMessage MailMessage::FromHeaders(const std::string& rawHeaders, int number, std::int64_t size)
{
    MailMessage message;
    std::string block = rawHeaders;
    // The listing may stop right after the last header; the parser wants the blank line.
    if (!block.ends_with("\r\n\r\n") && !block.ends_with("\n\n")) block += block.ends_with("\n") ? "\r\n" : "\r\n\r\n";
    GPtr<GMimeStream> stream(memoryStream(block));
    if (GPtr<GMimeMessage> parsed = parseStream(stream.get())) message.d->takeEnvelope(parsed.get());
    message.d->received = true;
    message.d->number = number;
    message.d->size = size;
    return message;
}

int MailMessage::Number() const { return d->number; }
std::string MailMessage::Uidl() const { return d->uidl; }
void MailMessage::SetUidl(const std::string& uidl) { d->uidl = uidl; }

bool MailMessage::LoadFromFile(const std::string& path, const std::string& attachmentDir, bool overwrite)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    IncomingMessage incoming(attachmentDir, overwrite);
    const bool readOk = veldar::ReadInBlocks(
                            fd,
                            [&incoming](std::string_view block) {
                                incoming.Write(block.data(), block.size());
                                return true;
                            },
                            std::size_t{1} << 20) == veldar::CopyOutcome::Copied;
    ::close(fd);
    const bool ok = incoming.Finish(*this);
    return readOk && ok;
}

namespace {

// Decoded bytes gathered before one write to an attachment file, and written bytes after
// which the kernel is asked to start putting them on disk (the receive syncs them later, and
// that sync then finds little left to do).
constexpr std::size_t kFileBufferBytes = 1 << 20;
constexpr std::size_t kWritebackBytes = 8 << 20;
// Encoded bytes handed to a decoder at once.
constexpr std::size_t kDecodeBatchBytes = 256 << 10;
// A line this long is no boundary and no header end: it is passed on in pieces.
constexpr std::size_t kMaxLineBytes = 64 << 10;
// Header blocks beyond this size are cut (no real header block comes near it).
constexpr std::size_t kMaxHeaderBytes = 1 << 20;

bool isLwsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `line` is `marker` ("--" and the boundary) followed by nothing but blanks.
bool isMarkerLine(std::string_view line, std::string_view marker)
{
    if (!line.starts_with(marker)) return false;
    line.remove_prefix(marker.size());
    return std::all_of(line.begin(), line.end(), isLwsp);
}

} // namespace

struct IncomingMessage::Impl {
    enum class Mode { Headers, Content, Skip };
    enum class Sink { None, File, Plain, Html, Single };

    fs::path folder;
    bool store = false;
    bool overwrite = false;
    bool durable = false;
    bool folderOk = true;
    std::int64_t bytes = 0;

    std::string pendingLine;
    bool atLineStart = true;

    Mode mode = Mode::Headers;
    bool topLevel = true;
    std::string headerBlock;
    GPtr<GMimeMessage> message;
    // "--" and the boundary of every multipart that is open, outermost first.
    std::vector<std::string> markers;

    // The leaf part being read.
    Sink sink = Sink::None;
    GPtr<GMimeObject> part;
    GPtr<GMimeFilter> decoder;
    std::string encoded;
    std::string pendingEol;
    std::unique_ptr<StagedFile> file;
    std::string fileBuffer;
    std::size_t unsynced = 0;
    bool partFailed = false;

    std::string plain, html, single;
    std::string plainCharset, htmlCharset, singleCharset;
    bool havePlain = false, haveHtml = false, haveSingle = false;
    // Attachments are given their names only once the whole message is in: a transfer that
    // breaks off leaves nothing behind and replaces nothing.
    struct Finished {
        std::unique_ptr<StagedFile> file;
        std::string name;
    };
    std::vector<Finished> finished;
    std::vector<std::string> names;
    bool allStored = true;
    int storeErrno = 0;

    void line(std::string_view text, bool lineStart)
    {
        if (mode == Mode::Headers) {
            if (lineStart && (text == "\r\n" || text == "\n")) {
                headersDone();
                return;
            }
            if (!(lineStart && text.starts_with("--") && markerIndex(text) >= 0)) {
                if (headerBlock.size() < kMaxHeaderBytes) headerBlock.append(text);
                return;
            }
            // A part that ends with its headers.
            headersDone();
        }
        if (lineStart && text.starts_with("--") && boundary(text)) return;
        if (mode == Mode::Content) content(text);
    }

    // Index of the open multipart whose boundary `text` is (either form); -1 for none.
    int markerIndex(std::string_view text) const
    {
        for (int i = static_cast<int>(markers.size()) - 1; i >= 0; --i) {
            const std::string& m = markers[static_cast<std::size_t>(i)];
            if (isMarkerLine(text, m + "--") || isMarkerLine(text, m)) return i;
        }
        return -1;
    }

    bool boundary(std::string_view text)
    {
        for (int i = static_cast<int>(markers.size()) - 1; i >= 0; --i) {
            const std::string m = markers[static_cast<std::size_t>(i)];
            const bool closing = isMarkerLine(text, m + "--");
            if (!closing && !isMarkerLine(text, m)) continue;
            // The line break before a boundary belongs to the boundary.
            endPart(false);
            markers.resize(static_cast<std::size_t>(closing ? i : i + 1));
            if (closing) {
                mode = Mode::Skip;
            } else {
                mode = Mode::Headers;
                topLevel = false;
                headerBlock.clear();
            }
            return true;
        }
        return false;
    }

    void headersDone()
    {
        headerBlock += "\r\n";
        GPtr<GMimeStream> stream(memoryStream(headerBlock));
        GPtr<GMimeObject> object;
        if (topLevel) {
            message = parseStream(stream.get());
            if (message) {
                if (GMimeObject* body = g_mime_message_get_mime_part(message.get())) {
                    g_object_ref(body);
                    object.reset(body);
                }
            }
        } else {
            GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
            object.reset(g_mime_parser_construct_part(parser.get(), parserOptions().get()));
        }
        headerBlock.clear();
        beginPart(std::move(object));
    }

    void beginPart(GPtr<GMimeObject> object)
    {
        mode = Mode::Skip;
        if (!object) return;
        if (GMIME_IS_MULTIPART(object.get())) {
            if (const char* b = g_mime_multipart_get_boundary(GMIME_MULTIPART(object.get())))
                markers.push_back(std::string("--") + b);
            return;
        }
        mode = Mode::Content;
        sink = Sink::None;
        if (isAttachment(object.get())) {
            if (!store) {
                names.push_back(attachmentFileName(object.get()));
            } else {
                file = std::make_unique<StagedFile>(folder);
                if (!file->ok()) {
                    allStored = false;
                    noteFailure(file->errorNumber());
                    file.reset();
                } else {
                    sink = Sink::File;
                }
            }
        } else if (GMIME_IS_PART(object.get())) {
            // A forwarded message shown inline is not ours to unpack; of the texts the first
            // plain one, else the first HTML one, else a single body of its own type counts.
            GMimeContentType* type = g_mime_object_get_content_type(object.get());
            if (type && g_mime_content_type_is_type(type, "text", "plain")) {
                if (!havePlain) sink = Sink::Plain;
            } else if (type && g_mime_content_type_is_type(type, "text", "html")) {
                if (!haveHtml) sink = Sink::Html;
            } else if (topLevel) {
                sink = Sink::Single;
            }
        }
        if (sink == Sink::None) return;
        if (GMIME_IS_PART(object.get())) {
            const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(GMIME_PART(object.get()));
            if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
                encoding == GMIME_CONTENT_ENCODING_UUENCODE)
                decoder.reset(g_mime_filter_basic_new(encoding, FALSE));
        }
        part = std::move(object);
        partFailed = false;
        unsynced = 0;
    }

    void content(std::string_view text)
    {
        if (sink == Sink::None) return;
        std::string_view eol;
        if (text.ends_with("\r\n"))
            eol = text.substr(text.size() - 2);
        else if (text.ends_with('\n'))
            eol = text.substr(text.size() - 1);
        encoded += pendingEol;
        encoded.append(text.substr(0, text.size() - eol.size()));
        pendingEol.assign(eol);
        if (encoded.size() >= kDecodeBatchBytes) decode(false);
    }

    void decode(bool last)
    {
        const char* out = encoded.data();
        std::size_t outLength = encoded.size();
        if (decoder) {
            std::size_t prespace = 0;
            if (last)
                g_mime_filter_complete(decoder.get(), encoded.data(), encoded.size(), 0, const_cast<char**>(&out),
                                       &outLength, &prespace);
            else
                g_mime_filter_filter(decoder.get(), encoded.data(), encoded.size(), 0, const_cast<char**>(&out),
                                     &outLength, &prespace);
        }
        switch (sink) {
        case Sink::File: toFile(out, outLength); break;
        case Sink::Plain: plain.append(out, outLength); break;
        case Sink::Html: html.append(out, outLength); break;
        case Sink::Single: single.append(out, outLength); break;
        case Sink::None: break;
        }
        encoded.clear();
    }

    void toFile(const char* data, std::size_t size)
    {
        if (partFailed) return;
        fileBuffer.append(data, size);
        if (fileBuffer.size() >= kFileBufferBytes) flushFile();
    }

    void flushFile()
    {
        if (partFailed || fileBuffer.empty()) return;
        if (!veldar::WriteAll(file->fd(), fileBuffer)) {
            partFailed = true;
            noteFailure(errno);
        }
        unsynced += fileBuffer.size();
        fileBuffer.clear();
        if (unsynced >= kWritebackBytes) {
            ::sync_file_range(file->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
            unsynced = 0;
        }
    }

    // Ends the leaf part being read; at the end of the message its last line break is its own.
    void endPart(bool atEnd)
    {
        if (mode == Mode::Content && sink != Sink::None) {
            if (atEnd) encoded += pendingEol;
            decode(true);
            const char* charset = part ? g_mime_object_get_content_type_parameter(part.get(), "charset") : nullptr;
            switch (sink) {
            case Sink::File: finishFile(); break;
            case Sink::Plain: havePlain = true; plainCharset = charset ? charset : ""; break;
            case Sink::Html: haveHtml = true; htmlCharset = charset ? charset : ""; break;
            case Sink::Single: haveSingle = true; singleCharset = charset ? charset : ""; break;
            case Sink::None: break;
            }
        }
        pendingEol.clear();
        encoded.clear();
        fileBuffer.clear();
        decoder.reset();
        file.reset();
        part.reset();
        sink = Sink::None;
        mode = Mode::Skip;
    }

    void finishFile()
    {
        flushFile();
        if (!partFailed && durable && !veldar::SyncFile(file->fd()) && errno != EINVAL) {
            partFailed = true;
            noteFailure(errno);
        }
        if (!partFailed && !file->close()) {
            partFailed = true;
            noteFailure(file->errorNumber());
        }
        if (partFailed)
            allStored = false;
        else
            finished.push_back({std::move(file), attachmentFileName(part.get())});
    }

    // The first error that kept a file from the disk.
    void noteFailure(int err)
    {
        if (storeErrno == 0) storeErrno = err != 0 ? err : EIO;
    }

    void publish()
    {
        for (Finished& f : finished) {
            std::string stored = f.file->publish(f.name, overwrite);
            if (stored.empty()) {
                allStored = false;
                noteFailure(f.file->errorNumber());
            } else {
                names.push_back(std::move(stored));
            }
        }
        finished.clear();
    }

    void write(const char* data, std::size_t size)
    {
        bytes += static_cast<std::int64_t>(size);
        std::string_view rest(data, size);
        while (!rest.empty()) {
            const auto newline = rest.find('\n');
            if (newline == std::string_view::npos) {
                pendingLine.append(rest);
                if (pendingLine.size() >= kMaxLineBytes) {
                    line(pendingLine, atLineStart);
                    pendingLine.clear();
                    atLineStart = false;
                }
                return;
            }
            const std::string_view piece = rest.substr(0, newline + 1);
            rest.remove_prefix(newline + 1);
            if (pendingLine.empty()) {
                line(piece, atLineStart);
            } else {
                pendingLine.append(piece);
                line(pendingLine, atLineStart);
                pendingLine.clear();
            }
            atLineStart = true;
        }
    }

    void finish()
    {
        if (!pendingLine.empty()) line(pendingLine, atLineStart);
        pendingLine.clear();
        if (mode == Mode::Headers && (bytes > 0 || !topLevel)) headersDone();
        endPart(true);
    }
};

IncomingMessage::IncomingMessage(const std::string& attachmentDir, bool overwrite, bool durable)
    : d(std::make_unique<Impl>())
{
    ensureGMime();
    d->overwrite = overwrite;
    d->durable = durable;
    // Without a folder the message is read for its text and names only.
    d->store = !attachmentDir.empty();
    if (!d->store) return;
    d->folder = veldar::WinPath::resolve(attachmentDir);
    std::error_code ec;
    if (!fs::is_directory(d->folder, ec)) fs::create_directories(d->folder, ec);
    if (!fs::is_directory(d->folder, ec)) {
        d->folderOk = false;
        d->store = false;
    }
}

IncomingMessage::~IncomingMessage() = default;

std::string IncomingMessage::StoreError() const
{
    const int err = d->storeErrno;
    if (err == 0) return {};
    if (err == ENOSPC || err == EDQUOT) return "the disk holding " + d->folder.string() + " is full";
    return std::string(std::strerror(err)) + " in " + d->folder.string();
}

void IncomingMessage::Write(const char* data, std::size_t size) { d->write(data, size); }

bool IncomingMessage::Finish(MailMessage& result)
{
    Impl& in = *d;
    in.finish();
    if (!in.message || !in.folderOk) return false;
    MailMessage::Impl& m = *result.d;
    m.takeEnvelope(in.message.get());
    m.size = in.bytes;
    if (in.store) {
        std::string dir = in.folder.string();
        m.directory = dir.ends_with('/') ? dir : dir + "/";
    }
    if (in.havePlain)
        m.receivedText = DecodeCharset(in.plain, in.plainCharset);
    else if (in.haveHtml)
        m.receivedText = DecodeCharset(in.html, in.htmlCharset);
    else if (in.haveSingle)
        m.receivedText = DecodeCharset(in.single, in.singleCharset);
    in.publish();
    m.attachmentNames = std::move(in.names);
    return in.allStored;
}

} // namespace zendpost
