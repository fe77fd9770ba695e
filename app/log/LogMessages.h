#pragma once
// The one log call of the program, and the records of the processed-messages file.

#include "DateTime.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zendpost {

enum ErrorLevel : std::int16_t {
    lvlInformative = 1,
    lvlserious = 2,
    lvlCritical = 4,
};

// Receives the display lines: the main window's two lists, standard error when headless, tests.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void logActie(const std::string& strMelding) = 0;
    virtual void logDetail(const std::string& strMelding) = 0;
};

// Where log lines go: set by start-up (paths from the process-wide values), the main context
// (sink, and whether extra logging is on through its settings object). Unset parts are skipped.
struct LogTargets {
    std::string strLogFile;
    std::string strErrorLogFile;
    LogSink* sink = nullptr;
    std::function<bool()> extraLogging; // the settings object's bLogging; unset → true
    // Display lines also go to standard error (a run without a window); with the journal's
    // priority in front of each ("<3>…") when standard error is the journal.
    bool echoToStderr = false;
    bool journalPriorities = false;
};
LogTargets& LogConfig();

// The passwords to keep out of logs, traces and results (settings and the current item).
// Masks each one and the base64 forms in which it can travel inside a log-on exchange.
void SetSecrets(const std::vector<std::string>& secrets);
// One more secret beside those of SetSecrets (a password a command printed), until the next
// SetSecrets.
void AddSecret(const std::string& secret);
// The text with every secret set above replaced by "********". Safe from any thread.
std::string MaskSecrets(std::string text);

// The text with every control character but tab written as "\xNN" (NUL as "\x00"): a NUL or
// a line end that came in from outside must not break a log line or a display line.
std::string VisibleControls(std::string_view text);

// The journal's priority of a line: 2 (critical) for a caught error, 3 (error) for an error
// with its number, 5 (notice) for the other lines that always reach the log, 6 (info) for
// detail.
int JournalPriority(std::int16_t eErrorLevel, std::int32_t lErrNum);

// Never throws.
void LogMessage(const std::string& strError, const std::string& strModule, std::int32_t lErrNum,
                std::int32_t lLine, const std::string& strApp, std::int16_t eErrorLevel, bool bDetail) noexcept;

// An ordinary line: strApp "ZENDPOST", no module, number or line.
void LogLine(const std::string& strError, std::int16_t eErrorLevel, bool bDetail) noexcept;

// What every error trap logs: the error at level 4 under the procedure's name, then
// "An unexpected error has occurred!" at level 1 in the detail list. Reads number and source
// from a veldar::RunError, else number 0 (or the errno of a filesystem error) and "ZENDPOST".
void LogTrappedError(const std::exception& e, const std::string& strModule, std::int32_t lLine = 0) noexcept;

std::string FormatLogTimestamp(const veldar::DateTime& dt);
std::string FormatLogTime(const veldar::DateTime& dt);
std::string PadLeft(const std::string& strText, std::string strPad, int iWidth);

// One record of the processed-messages file; appended with CR LF. Returns false on failure.
struct ProcessedMessage {
    std::string messageId;
    std::string action;        // "Processed", "Deleted (found newer)", "Sent (<name>)"
    veldar::DateTime processed;
    std::string dateHeader;
    std::string subject;
    std::string sender;
    std::string recipients;
};
bool WriteProcessedMessage(const std::string& strProcFile, const ProcessedMessage& record) noexcept;
// The record line without its line end, as written.
std::string FormatProcessedMessage(const ProcessedMessage& record);

} // namespace zendpost
