/*
 * Writes every log line three ways. By level it goes to CSV log files, each opened and appended
 * per line. It also goes as a display line to the configured sink, and optionally to standard
 * error with a journal priority. Secrets registered through SetSecrets and AddSecret are replaced
 * by "********" before anything is written. Control characters are escaped. The mask list is an
 * immutable vector swapped under a mutex, so MaskSecrets copies the pointer under the lock and
 * scans without holding it. The file also formats timestamps and writes processed-message records.
 */
#include "log/LogMessages.h"

#include "RunError.h"
#include "StringUtil.h"
#include "h_DatumTijd.h"
#include "h_fileio.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zendpost {

namespace {

constexpr const char* kCrLf = "\r\n";

// Opened, appended to and closed per line, so other programs can read the log between calls.
void AppendLine(const std::string& strFile, const std::string& strLine) noexcept
{
    // An unset path, e.g. before start-up has filled LogConfig, writes nothing.
    if (strFile.empty()) return;
    // Created owner-only: the log tells who mailed what to whom. One write per line, so
    // lines of two writers never interleave. A log that cannot be written loses the line.
    const int fd = ::open(strFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Masking the whole line here also covers the module and application fields, which LogMessage
    // does not mask.
    const std::string line = MaskSecrets(strLine);
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// Builds one record such as "ZENDPOST";<timestamp>;"";"Mod";12;"Error 5: text"; followed by CR LF.
// The timestamp and line number are unquoted, the third field is always an empty quoted string,
// and the word already carries its trailing space.
std::string CsvLine(const std::string& strApp, const std::string& strTimestamp, const std::string& strModule,
                    std::int32_t lLine, const char* strWord, std::int32_t lErrNum, const std::string& strError)
{
    std::string line;
    line.reserve(64 + strApp.size() + strModule.size() + strError.size());
    line += '"';
    line += strApp;
    line += "\";";
    line += strTimestamp;
    line += ";\"\";\"";
    line += strModule;
    line += "\";";
    line += std::to_string(lLine);
    line += ";\"";
    line += strWord;
    line += std::to_string(lErrNum);
    line += ": ";
    line += strError;
    line += "\";";
    line += kCrLf;
    return line;
}

std::string ErrorDisplay(const std::string& strTime, const char* strWord, std::int32_t lErrNum,
                         const std::string& strError, const std::string& strModule, std::int32_t lLine)
{
    // E.g. "10:04:07 - Error 5: disk full in: Mod(12)".
    return strTime + " - " + strWord + std::to_string(lErrNum) + ": " + strError + " in: " + strModule + "(" +
           std::to_string(lLine) + ")";
}

bool ExtraLoggingOn() noexcept
{
    try {
        const auto& ask = LogConfig().extraLogging;
        // An extraLogging function that was never set means extra logging is on.
        return ask ? ask() : true;
    } catch (...) {
        // Settings that cannot be asked let the line through rather than lose it.
        return true;
    }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Standard padded base64. Full three-byte groups give four characters each. A trailing single byte
// gives two characters plus "==", and two trailing bytes give three characters plus "=".
std::string Base64(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The secret itself, its base64 form, and for each of the three byte offsets it can have
// inside a longer base64 text (a SASL PLAIN blob) the characters that depend on it alone.
std::vector<std::string> MasksOf(const std::string& secret)
{
    std::vector<std::string> masks;
    // One or two characters would blank out ordinary words.
    if (secret.size() < 3) return masks;
    masks.push_back(secret);
    masks.push_back(Base64(secret));
    for (std::size_t offset = 0; offset < 3; ++offset) {
        const std::string encoded = Base64(std::string(offset, '\0') + secret);
        // first is the first character whose six bits all lie within the secret, rounding
        // 8·offset/6 up. last ends at the last character that lies wholly within it, rounding
        // down. For a six-byte secret at offset 1, first is 2 and last is 56/6 = 9, giving seven
        // characters.
        const std::size_t first = (8 * offset + 5) / 6;
        const std::size_t last = 8 * (offset + secret.size()) / 6;
        // Runs shorter than four characters are skipped. For a three-byte secret, offsets 1 and 2
        // give only three each, leaving just the secret and its plain base64.
        if (last > first && last - first >= 4) masks.push_back(encoded.substr(first, last - first));
    }
    return masks;
}

// Read from the transfer components' threads (their traces) as well.
struct MaskSet {
    std::mutex lock;
    // Starts as an empty list, so MaskSecrets changes nothing until secrets are set.
    std::shared_ptr<const std::vector<std::string>> masks = std::make_shared<std::vector<std::string>>();
};
MaskSet& Masks()
{
    static MaskSet set;
    return set;
}

// Longest first: a shorter mask must not cut a longer one in two.
void StoreMasks(std::vector<std::string> masks)
{
    // Equal strings have equal length, so the sort can bring repeats together for unique to drop.
    std::sort(masks.begin(), masks.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    // The new list is built before the lock is taken; readers holding the old pointer keep using
    // it until they finish.
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(masks));
    const std::lock_guard guard(Masks().lock);
    Masks().masks = std::move(shared);
}

} // namespace

// Replaces the whole mask list, dropping any secret added by AddSecret.
void SetSecrets(const std::vector<std::string>& secrets)
{
    std::vector<std::string> masks;
    for (const std::string& secret : secrets)
        for (std::string& m : MasksOf(secret)) masks.push_back(std::move(m));
    StoreMasks(std::move(masks));
}

void AddSecret(const std::string& secret)
{
    std::vector<std::string> masks;
    {
        const std::lock_guard guard(Masks().lock);
        // Copies the current list under the lock, then extends it without holding the lock. A
        // SetSecrets call running in between can be overwritten by this store.
        masks = *Masks().masks;
    }
    for (std::string& m : MasksOf(secret)) masks.push_back(std::move(m));
    StoreMasks(std::move(masks));
}

std::string MaskSecrets(std::string text)
{
    std::shared_ptr<const std::vector<std::string>> masks;
    {
        const std::lock_guard guard(Masks().lock);
        masks = Masks().masks;
    }
    for (const std::string& mask : *masks) {
        // The next search starts eight characters past the match, i.e. just after the inserted
        // stars, so stars already written are never searched again.
        for (std::size_t at = text.find(mask); at != std::string::npos; at = text.find(mask, at + 8))
            text.replace(at, mask.size(), "********");
    }
    return text;
}

LogTargets& LogConfig()
{
    static LogTargets targets;
    return targets;
}

std::string VisibleControls(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Tab is kept; every other byte below 0x20 and DEL become four characters, e.g. a carriage
        // return in "a\rb" gives "a\x0Db".
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

void LogMessage(const std::string& strErrorIn, const std::string& strModuleIn, std::int32_t lErrNum, std::int32_t lLine,
                const std::string& strAppIn, std::int16_t eErrorLevel, bool bDetail) noexcept
{
    std::string display;
    try {
        // Only the message text is masked before display; the file line is masked again as a whole
        // in AppendLine.
        const std::string strError = VisibleControls(MaskSecrets(strErrorIn));
        const std::string strModule = VisibleControls(strModuleIn);
        const std::string strApp = VisibleControls(strAppIn);
        const veldar::DateTime now = veldar::DateTime::now();
        const std::string strTime = FormatLogTime(now);
        switch (eErrorLevel) {
        // A critical line goes to both the log file and the error log file, and its display always
        // carries the number, module and line.
        case lvlCritical: {
            const char* word = "Critical Error ";
            const std::string line =
                CsvLine(strApp, FormatLogTimestamp(now), strModule, lLine, word, lErrNum, strError);
            display = ErrorDisplay(strTime, word, lErrNum, strError, strModule, lLine);
            AppendLine(LogConfig().strLogFile, line);
            AppendLine(LogConfig().strErrorLogFile, line);
            break;
        }
        case lvlserious: {
            const char* word = "Error ";
            const std::string line =
                CsvLine(strApp, FormatLogTimestamp(now), strModule, lLine, word, lErrNum, strError);
            // With error number 0 the display is just the time and text, e.g. "10:04:07 - text".
            display = lErrNum != 0 ? ErrorDisplay(strTime, word, lErrNum, strError, strModule, lLine)
                                   : strTime + " - " + strError;
            AppendLine(LogConfig().strLogFile, line);
            break;
        }
        case lvlInformative: {
            const std::string line =
                CsvLine(strApp, FormatLogTimestamp(now), strModule, lLine, "Info ", lErrNum, strError);
            display = strTime + " - " + strError;
            // The display line is still shown when extra logging is off; only the file line is
            // dropped.
            if (ExtraLoggingOn()) AppendLine(LogConfig().strLogFile, line);
            break;
        }
        default:
            break; // an unknown level writes nothing and shows an empty line
        }
    } catch (...) {
        // Whatever was built so far is still shown.
    }

    // Each output has its own try block, so a failing file write or sink cannot stop the next
    // output.
    try {
        if (LogSink* sink = LogConfig().sink) {
            if (bDetail)
                sink->logDetail(display);
            else
                sink->logActie(display);
        }
    } catch (...) {
    }

    try {
        // Shows the display line even when the level was unknown and the line is empty.
        if (LogConfig().echoToStderr) {
            // One write per line, so lines of a crash are not lost in a buffer.
            std::string line = LogConfig().journalPriorities
                                   ? "<" + std::to_string(JournalPriority(eErrorLevel, lErrNum)) + ">" + display
                                   : display;
            line += '\n';
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        }
    } catch (...) {
    }
}

int JournalPriority(std::int16_t eErrorLevel, std::int32_t lErrNum)
{
    switch (eErrorLevel) {
    case lvlCritical:
        return 2;
    case lvlserious:
        // A serious line without a number maps to notice (5), e.g. a plain status report at
        // lvlserious.
        return lErrNum != 0 ? 3 : 5;
    default:
        return 6;
    }
}

void LogLine(const std::string& strError, std::int16_t eErrorLevel, bool bDetail) noexcept
{
    try {
        // LogMessage is noexcept, so this guard only covers building the empty module string.
        LogMessage(strError, std::string(), 0, 0, "ZENDPOST", eErrorLevel, bDetail);
    } catch (...) {
    }
}

void LogTrappedError(const std::exception& e, const std::string& strModule, std::int32_t lLine) noexcept
{
    try {
        std::int32_t lErrNum = 0;
        std::string strApp = "ZENDPOST";
        std::string strError;
        // A RunError gives its own number, description and, when non-empty, its source as the
        // application field.
        if (const auto* run = dynamic_cast<const veldar::RunError*>(&e)) {
            lErrNum = run->number();
            if (!run->source().empty()) strApp = run->source();
            strError = run->description();
        } else if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
            // For a filesystem error the number is its system error code and the text is what(),
            // which includes the paths.
            lErrNum = fs->code().value();
            strError = fs->what();
        } else {
            strError = e.what();
        }
        LogMessage(strError, strModule, lErrNum, lLine, strApp, lvlCritical, false);
    } catch (...) {
    }
    // Outside the try, so the follow-up line is logged even if logging the error itself failed.
    LogMessage("An unexpected error has occurred!", "", 0, 0, "ZENDPOST", lvlInformative, true);
}

std::string PadLeft(const std::string& strText, std::string strPad, int iWidth)
{
    if (strPad.empty()) strPad = " ";
    // A width of zero or less gives an empty string whatever the text.
    if (iWidth <= 0) return {};
    std::string text = veldar::Trim(strText);
    const auto width = static_cast<std::size_t>(iWidth);
    while (text.size() < width) text = strPad + text;
    // The rightmost iWidth characters are kept, so longer text is cut on the left:
    // PadLeft("12345", "0", 4) gives "2345", and PadLeft("7", "0", 2) gives "07". A
    // multi-character pad can overshoot and is cut the same way.
    return text.substr(text.size() - width);
}

std::string FormatLogTimestamp(const veldar::DateTime& dt)
{
    // Gives "YYYY-MM-DD,hh:mm:ss", with a comma between date and time.
    return PadLeft(std::to_string(dt.year()), "0", 4) + "-" + PadLeft(std::to_string(dt.month()), "0", 2) + "-" +
           PadLeft(std::to_string(dt.day()), "0", 2) + "," + FormatLogTime(dt);
}

std::string FormatLogTime(const veldar::DateTime& dt)
{
    return PadLeft(std::to_string(dt.hour()), "0", 2) + ":" + PadLeft(std::to_string(dt.minute()), "0", 2) + ":" +
           PadLeft(std::to_string(dt.second()), "0", 2);
}

std::string FormatProcessedMessage(const ProcessedMessage& record)
{
    // Every field but the processed time is quoted, and each field, the last one included, is
    // followed by a semicolon.
    return Quoted(record.messageId) + ";" + Quoted(record.action) + ";" +
           veldar::h_DatumTijd().TTOC(record.processed, "-", ":") + ";" + Quoted(record.dateHeader) + ";" +
           Quoted(record.subject) + ";" + Quoted(record.sender) + ";" + Quoted(record.recipients) + ";";
}

bool WriteProcessedMessage(const std::string& strProcFile, const ProcessedMessage& record) noexcept
{
    try {
        // Created owner-only, like the logs.
        if (const int fd = ::open(strProcFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
        // Schrijf_String must return 1 for the write to count as done.
        return veldar::h_fileio().Schrijf_String(FormatProcessedMessage(record) + kCrLf, strProcFile) == 1;
    } catch (...) {
        return false;
    }
}

} // namespace zendpost
