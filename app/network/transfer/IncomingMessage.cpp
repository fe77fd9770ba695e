/*
 * Reads a received mail message from its raw bytes as they arrive and turns it into a MailMessage.
 * Write cuts the bytes into lines and hands each to a small state machine (Headers, Content, Skip)
 * that keeps a stack of open multipart boundaries. Each header block is parsed with GMime, and
 * beginPart chooses where the part's decoded content goes: a staged attachment file, one of three
 * text buffers, or nowhere. endPart decodes what is left and closes the part. Finish ends the
 * stream, fills the MailMessage from the top-level headers and the chosen body text, and only then
 * gives the staged attachments their names; FromHeaders and LoadFromFile reuse the same parsing.
 */
#include "network/transfer/IncomingMessage.h"

#include "network/transfer/MailCharset.h"
#include "network/transfer/MimeCommon.h"
#include "network/transfer/StagedFile.h"

#include "DurableFile.h"
#include "StringUtil.h"
#include "WinPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

using namespace mime;

namespace {

// Lets a unique_ptr free GMime parser options with the library's own free function.
struct ParserOptionsFree {
    void operator()(GMimeParserOptions* p) const { g_mime_parser_options_free(p); }
};

// File names longer than a file system takes are cut, keeping a short extension.
std::string limitNameLength(std::string name)
{
    constexpr std::size_t kMax = 200;
    if (name.size() <= kMax) return name;
    std::string ext;
    auto dot = name.rfind('.');
    // Only a dot within the last 16 bytes counts as an extension: for a 250-byte name ending in
    // ".pdf", ext is ".pdf", keep is 196 and the result is 200 bytes; a longer tail after the dot
    // is cut along with the rest.
    if (dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
    std::size_t keep = kMax - ext.size();
    // Never cut inside a UTF-8 sequence.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + ext;
}

// An explicit attachment disposition decides first; a leaf part is then an attachment when GMime
// finds a file name for it, and any other object when it has a filename or name parameter, so an
// inline part with a file name is still stored as an attachment.
bool isAttachment(GMimeObject* object)
{
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    if (disposition && g_mime_content_disposition_is_attachment(disposition)) return true;
    if (GMIME_IS_PART(object)) return g_mime_part_get_filename(GMIME_PART(object)) != nullptr;
    if (disposition && g_mime_content_disposition_get_parameter(disposition, "filename")) return true;
    return g_mime_object_get_content_type_parameter(object, "name") != nullptr;
}

// Looks for the name in the same places isAttachment does, converts it to UTF-8 and reduces it to
// a bare file name; an empty result becomes "attachment.dat", and anything else is length-limited.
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

// Each call makes a fresh set of options; when used as parserOptions().get() inside a call, the
// temporary lives until that whole expression ends, so the options outlive the call they are
// passed to.
std::unique_ptr<GMimeParserOptions, ParserOptionsFree> parserOptions()
{
    std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options(g_mime_parser_options_new());
    // Raw 8-bit headers: UTF-8 when they are, else the code page the senders of this field use.
    const char* fallback[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    return options;
}

// Parses the stream as a whole message rather than a part; the result is empty when GMime cannot
// construct one.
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
    // Captures the charset and the base64 text of one B-encoded word (either case of "b").
    static const std::regex word(R"(=\?([^?\s]+)\?[bB]\?([A-Za-z0-9+/=]*)\?=)");
    std::string out;
    std::string runCharset;
    std::string runBytes;
    std::size_t runEnd = 0; // end of the run's last word in `text`
    // Re-encodes the bytes gathered for the current run as one word in the run's charset; it does
    // nothing when no run is open.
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
        // A word continues the run only when nothing but whitespace lies between it and the
        // previous word and its charset matches ignoring case; the whitespace between joined words
        // is dropped, while text before a word that starts a new run is copied as it stands.
        const bool adjacent = !runCharset.empty() && start >= runEnd &&
                              between.find_first_not_of(" \t\r\n") == std::string::npos &&
                              veldar::EqualsNoCase(m[1].str(), runCharset);
        if (!adjacent) {
            flush();
            out += between;
            runCharset = m[1].str();
        }
        gsize length = 0;
        // A word whose base64 cannot be decoded adds no bytes to the run, but it still ends where
        // the next search begins.
        GText decoded(reinterpret_cast<char*>(g_base64_decode(m[2].str().c_str(), &length)));
        if (decoded) runBytes.append(decoded.get(), length);
        at = runEnd = start + static_cast<std::size_t>(m.length(0));
    }
    flush();
    // Whatever follows the last encoded word is copied unchanged.
    out += text.substr(at);
    return out;
}

// The decoded subject, or nullopt when the message has none.
std::optional<std::string> decodedSubject(GMimeMessage* message)
{
    // The raw value is used so that joinBase64Words sees the encoded words before GMime decodes
    // them, and unfolding first puts words split over lines side by side.
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
    GMimeHeader* header = list ? g_mime_header_list_get_header(list, "Subject") : nullptr;
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw) return std::nullopt;
    GText unfolded(g_mime_utils_header_unfold(raw));
    GText decoded(g_mime_utils_header_decode_text(parserOptions().get(), joinBase64Words(unfolded.get()).c_str()));
    return decoded ? std::optional<std::string>(veldar::Trim(decoded.get())) : std::nullopt;
}

// Copies every header that has both a name and a value, in order, with the value trimmed.
void takeHeaders(MessageData& m, GMimeObject* object)
{
    if (!object) return;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* name = g_mime_header_get_name(header);
        const char* value = g_mime_header_get_value(header);
        if (!name || !value) continue;
        m.headers.push_back({numberOfHeader(name), name, veldar::Trim(value)});
    }
}

// Headers, subject and addresses of a parsed message; the received state starts afresh.
void takeEnvelope(MessageData& m, GMimeMessage* message)
{
    // A MailMessage may already hold an earlier read, so everything it kept is cleared before the
    // new headers are taken.
    m.subject.clear();
    m.from.clear();
    m.to.clear();
    m.cc.clear();
    m.bcc.clear();
    m.headers.clear();
    m.bodyText.reset();
    m.texts.clear();
    m.htmlFiles.clear();
    m.attachments.clear();
    m.attachmentNames.clear();
    m.receivedText.clear();
    m.directory.clear();
    m.received = true;

    takeHeaders(m, GMIME_OBJECT(message));
    // The top-level Content-* headers live on the body part in GMime.
    takeHeaders(m, g_mime_message_get_mime_part(message));

    // GMime passes on bytes that merely look like UTF-8 (lead bytes beyond U+10FFFF) as
    // they came; what goes on to logs, records and results is UTF-8.
    if (auto s = decodedSubject(message)) m.subject = MixedTextToUtf8(*s);
    // When GMime finds no address in From, the trimmed raw header is used instead, so an
    // unparsable sender is still shown.
    InternetAddressList* sender = g_mime_message_get_from(message);
    if (sender && internet_address_list_length(sender) > 0) {
        GText text(internet_address_list_to_string(sender, nullptr, FALSE));
        if (text) m.from = MixedTextToUtf8(text.get());
    } else if (const char* raw = g_mime_object_get_header(GMIME_OBJECT(message), "From")) {
        m.from = MixedTextToUtf8(veldar::Trim(raw));
    }
    // Each To address becomes its own entry; cc and bcc stay empty here.
    if (InternetAddressList* list = g_mime_message_get_to(message)) {
        int count = internet_address_list_length(list);
        for (int i = 0; i < count; ++i) {
            GText text(internet_address_to_string(internet_address_list_get_address(list, i), nullptr, FALSE));
            if (text) m.to.push_back(MixedTextToUtf8(text.get()));
        }
    }
}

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

// Line endings count as blanks, so a marker line still matches with its CR LF attached.
bool isLwsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `line` is `marker` ("--" and the boundary) followed by nothing but blanks.
bool isMarkerLine(std::string_view line, std::string_view marker)
{
    // With marker "--abc", the lines "--abc\r\n" and "--abc  \n" match, while "--abcd\r\n" and
    // "--abc--\r\n" do not; callers test the closing form separately.
    if (!line.starts_with(marker)) return false;
    line.remove_prefix(marker.size());
    return std::all_of(line.begin(), line.end(), isLwsp);
}

} // namespace

// Builds a message from a header block alone, as a listing gives it; the number and the size come
// from the caller, and a block GMime cannot parse leaves only those and the received flag.
MailMessage MailMessage::FromHeaders(const std::string& rawHeaders, int number, std::int64_t size)
{
    MailMessage message;
    std::string block = rawHeaders;
    // The listing may stop right after the last header; the parser wants the blank line.
    if (!block.ends_with("\r\n\r\n") && !block.ends_with("\n\n")) block += block.ends_with("\n") ? "\r\n" : "\r\n\r\n";
    GPtr<GMimeStream> stream(memoryStream(block));
    if (GPtr<GMimeMessage> parsed = parseStream(stream.get())) takeEnvelope(*message.d, parsed.get());
    message.d->received = true;
    message.d->number = number;
    message.d->size = size;
    return message;
}

// Feeds the file through an IncomingMessage in 1 MiB blocks without fsync; Finish runs even after
// a read error, so whatever was read is still filled in, and the result is false when the file
// cannot be opened or read or Finish fails.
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

// The parsing state of one message, driven line by line from write and finish.
struct IncomingMessage::Impl {
    enum class Mode { Headers, Content, Skip };
    enum class Sink { None, File, Plain, Html, Single };

    // The resolved attachment folder; it is used only while store is true.
    fs::path folder;
    // Whether attachments are written at all: false without a folder or when the folder could not
    // be made.
    bool store = false;
    bool overwrite = false;
    bool durable = false;
    // False when the folder given could not be made; Finish then fails.
    bool folderOk = true;
    // Every byte written; it becomes the message size.
    std::int64_t bytes = 0;

    // Bytes since the last line break that have not yet been handed to line.
    std::string pendingLine;
    // False after an overlong line was passed on in pieces, so the line's tail is never taken for
    // a boundary or for the blank line that ends headers.
    bool atLineStart = true;

    // Headers gathers a header block, Content feeds a leaf part, and Skip drops lines until a
    // boundary (preambles, epilogues and anything after an unknown part).
    Mode mode = Mode::Headers;
    // True until the first boundary: the first header block is parsed as a whole message, and
    // later ones as parts.
    bool topLevel = true;
    std::string headerBlock;
    // The parsed top-level message; Finish fails without it.
    GPtr<GMimeMessage> message;
    // "--" and the boundary of every multipart that is open, outermost first.
    std::vector<std::string> markers;

    // The leaf part being read.
    Sink sink = Sink::None;
    // The leaf part being read, kept for its charset and its attachment name.
    GPtr<GMimeObject> part;
    // Null for 7bit, 8bit and binary parts, whose bytes pass through as they came.
    GPtr<GMimeFilter> decoder;
    // Bytes of the part that have not yet been decoded.
    std::string encoded;
    // The line break of the last line, held back and added only when another line of the part
    // follows.
    std::string pendingEol;
    std::unique_ptr<StagedFile> file;
    std::string fileBuffer;
    // Bytes written since writeback was last requested.
    std::size_t unsynced = 0;
    // A write failed: the rest of the part is dropped and its file is not published.
    bool partFailed = false;

    // One body of each kind; later parts of a kind already taken are ignored.
    std::string plain, html, single;
    std::string plainCharset, htmlCharset, singleCharset;
    bool havePlain = false, haveHtml = false, haveSingle = false;
    // Attachments are given their names only once the whole message is in: a transfer that
    // breaks off leaves nothing behind and replaces nothing.
    struct Finished {
        std::unique_ptr<StagedFile> file;
        std::string name;
    };
    // Closed staged files waiting for publish.
    std::vector<Finished> finished;
    // Names of the attachments stored, in the order of their parts; without a folder, the names of
    // the attachments found.
    std::vector<std::string> names;
    bool allStored = true;
    int storeErrno = 0;

    // In Headers, a blank line at a line start ends the block, and so does a boundary line (a part
    // with no body); any other line is added to the block. Lines reaching the boundary check are
    // consumed when they are boundaries, otherwise content in Content mode and dropped in Skip.
    void line(std::string_view text, bool lineStart)
    {
        if (mode == Mode::Headers) {
            if (lineStart && (text == "\r\n" || text == "\n")) {
                headersDone();
                return;
            }
            // The size is checked before appending, so the block can pass kMaxHeaderBytes by one
            // line before later lines are dropped.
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

    // A boundary of any open multipart counts, and it also closes the multiparts inside it. With
    // markers ["--a","--b"], the line "--a\r\n" keeps only "--a" and starts a new part of it,
    // while "--b--\r\n" drops "--b" and skips its epilogue.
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
                // Headers after a boundary belong to a part, not to the message.
                topLevel = false;
                headerBlock.clear();
            }
            return true;
        }
        return false;
    }

    // Adds the blank line that ends the block, because the block may have been ended by a boundary
    // or cut at its limit.
    void headersDone()
    {
        headerBlock += "\r\n";
        GPtr<GMimeStream> stream(memoryStream(headerBlock));
        GPtr<GMimeObject> object;
        if (topLevel) {
            message = parseStream(stream.get());
            if (message) {
                if (GMimeObject* body = g_mime_message_get_mime_part(message.get())) {
                    // GMime's getter hands out the message's own reference; the extra reference is
                    // the one the GPtr releases.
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

    // A multipart pushes its marker and stays in Skip, so its preamble is ignored until the first
    // boundary; a multipart without a boundary leaves its content skipped. A missing object also
    // leaves the part skipped.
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
        // Attachments take precedence over the text choice, so a text part with a file name goes
        // to a file.
        if (isAttachment(object.get())) {
            if (!store) {
                names.push_back(attachmentFileName(object.get()));
            } else {
                // A staged file that cannot be created counts as not stored, and the part is then
                // read without a sink.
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
        // With nothing to keep, neither the part nor a decoder is held.
        if (sink == Sink::None) return;
        if (GMIME_IS_PART(object.get())) {
            const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(GMIME_PART(object.get()));
            // Only these encodings need decoding; a non-leaf attachment gets no decoder and is
            // stored as it came.
            if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
                encoding == GMIME_CONTENT_ENCODING_UUENCODE)
                decoder.reset(g_mime_filter_basic_new(encoding, FALSE));
        }
        part = std::move(object);
        partFailed = false;
        unsynced = 0;
    }

    // Lines "a\r\n" and "b\r\n" followed by a boundary give "a\r\nb": each line's break is held in
    // pendingEol and added only before the next line, so the break before the boundary never
    // reaches the content. Decoding in 256 KiB batches keeps memory bounded.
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

    // The last batch goes through g_mime_filter_complete so the decoder gives out any bytes it
    // still holds; the output goes straight to the sink before encoded is cleared.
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

    // After a failed write, the errno is noted and the part is marked failed, so later bytes are
    // dropped. Every 8 MiB, writeback is started without waiting for it.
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
            // The charset is read before part is reset further down.
            const char* charset = part ? g_mime_object_get_content_type_parameter(part.get(), "charset") : nullptr;
            switch (sink) {
            case Sink::File: finishFile(); break;
            case Sink::Plain: havePlain = true; plainCharset = charset ? charset : ""; break;
            case Sink::Html: haveHtml = true; htmlCharset = charset ? charset : ""; break;
            case Sink::Single: haveSingle = true; singleCharset = charset ? charset : ""; break;
            case Sink::None: break;
            }
        }
        // Per-part state is cleared even for skipped parts, so the next part starts fresh; mode
        // stays Skip until a boundary.
        pendingEol.clear();
        encoded.clear();
        fileBuffer.clear();
        decoder.reset();
        file.reset();
        part.reset();
        sink = Sink::None;
        mode = Mode::Skip;
    }

    // Flushes, fsyncs when durable (EINVAL, which a file without fsync support gives, is not a
    // failure) and closes; only a file that passed every step waits in finished, together with its
    // name.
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
        // An errno of 0 becomes EIO, so a failure is always reported.
        if (storeErrno == 0) storeErrno = err != 0 ? err : EIO;
    }

    // Each staged file gets its name here; an empty stored name means it failed, and that file's
    // name is left out of names.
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

    // Pieces "Subj" then "ect: x\r\nBo": the first is held, the second completes "Subject: x\r\n"
    // as one line, and "Bo" is held. A line with no break that reaches 64 KiB is passed on in
    // pieces.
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

    // The last unterminated line is passed on, and a message or part ended by the end of the data
    // still gets its headers parsed; empty input at the top level is never parsed, so Finish then
    // fails.
    void finish()
    {
        if (!pendingLine.empty()) line(pendingLine, atLineStart);
        pendingLine.clear();
        if (mode == Mode::Headers && (bytes > 0 || !topLevel)) headersDone();
        endPart(true);
    }
};

// An attachment folder that is missing is created; when it cannot be made, storing is turned off
// and Finish fails.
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

// A full disk or an exhausted quota is reported as a full disk; any other error is reported as its
// strerror text with the folder.
std::string IncomingMessage::StoreError() const
{
    const int err = d->storeErrno;
    if (err == 0) return {};
    if (err == ENOSPC || err == EDQUOT) return "the disk holding " + d->folder.string() + " is full";
    return std::string(std::strerror(err)) + " in " + d->folder.string();
}

void IncomingMessage::Write(const char* data, std::size_t size) { d->write(data, size); }

// The plain text is taken before the HTML text, and the HTML text before a single body, each
// decoded by its own charset. Attachments are published only after everything else is filled in,
// and the result is false when any attachment could not be stored.
bool IncomingMessage::Finish(MailMessage& result)
{
    Impl& in = *d;
    in.finish();
    if (!in.message || !in.folderOk) return false;
    MessageData& m = *result.d;
    takeEnvelope(m, in.message.get());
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
