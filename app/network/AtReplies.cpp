/*
 * Parses a modem's replies to one AT command at a time. Expect resets all state for the next
 * command. Feed accepts raw bytes in any chunking, keeps an unfinished line for the next call, and
 * passes each complete non-empty line to Line. Line drops the command echo, records a final result
 * (OK, ERROR, +CME ERROR or +CMS ERROR) and keeps any other line as information. A '>' prompt left
 * without a line end sets the prompt flag. Afterwards ErrorText renders the final error with its
 * standard description, and Info returns the latest information line with a given prefix.
 */
#include "AtReplies.h"

#include "StringUtil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace zendpost {

namespace {

// One row of an error table: the numeric code and its description.
struct CodeText {
    int code;
    const char* text;
};

// 3GPP TS 27.007, the mobile equipment's errors.
constexpr CodeText kCmeErrors[] = {
    {0, "phone failure"},
    {1, "no connection to phone"},
    {2, "phone-adaptor link reserved"},
    {3, "operation not allowed"},
    {4, "operation not supported"},
    {5, "PH-SIM PIN required"},
    {6, "PH-FSIM PIN required"},
    {7, "PH-FSIM PUK required"},
    {10, "SIM not inserted"},
    {11, "SIM PIN required"},
    {12, "SIM PUK required"},
    {13, "SIM failure"},
    {14, "SIM busy"},
    {15, "SIM wrong"},
    {16, "incorrect password"},
    {17, "SIM PIN2 required"},
    {18, "SIM PUK2 required"},
    {20, "memory full"},
    {21, "invalid index"},
    {22, "not found"},
    {23, "memory failure"},
    {24, "text string too long"},
    {25, "invalid characters in text string"},
    {26, "dial string too long"},
    {27, "invalid characters in dial string"},
    {30, "no network service"},
    {31, "network timeout"},
    {32, "network not allowed - emergency calls only"},
    {40, "network personalization PIN required"},
    {41, "network personalization PUK required"},
    {42, "network subset personalization PIN required"},
    {43, "network subset personalization PUK required"},
    {44, "service provider personalization PIN required"},
    {45, "service provider personalization PUK required"},
    {46, "corporate personalization PIN required"},
    {47, "corporate personalization PUK required"},
    {48, "hidden key required"},
    {49, "EAP method not supported"},
    {50, "incorrect parameters"},
    {100, "unknown"},
};

// 3GPP TS 27.005 message service errors; below 128 the network's causes (TS 24.011), from 128
// to 255 the failure causes of the message itself (TS 23.040).
constexpr CodeText kCmsErrors[] = {
    {1, "Unassigned (unallocated) number"},
    {8, "Operator determined barring"},
    {10, "Call barred"},
    {21, "Short message transfer rejected"},
    {22, "Memory capacity exceeded"},
    {27, "Destination out of order"},
    {28, "Unidentified subscriber"},
    {29, "Facility rejected"},
    {30, "Unknown subscriber"},
    {38, "Network out of order"},
    {41, "Temporary failure"},
    {42, "Congestion"},
    {47, "Resources unavailable, unspecified"},
    {50, "Requested facility not subscribed"},
    {69, "Requested facility not implemented"},
    {81, "Invalid short message transfer reference value"},
    {95, "Semantically incorrect message"},
    {96, "Invalid mandatory information"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message not compatible with short message protocol state"},
    {99, "Information element non-existent or not implemented"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking, unspecified"},
    {128, "Telematic interworking not supported"},
    {129, "Short message Type 0 not supported"},
    {130, "Cannot replace short message"},
    {143, "Unspecified TP-PID error"},
    {144, "Data coding scheme (alphabet) not supported"},
    {145, "Message class not supported"},
    {159, "Unspecified TP-DCS error"},
    {160, "Command cannot be actioned"},
    {161, "Command unsupported"},
    {175, "Unspecified TP-Command error"},
    {176, "TPDU not supported"},
    {192, "SC busy"},
    {193, "No SC subscription"},
    {194, "SC system failure"},
    {195, "Invalid SME address"},
    {196, "Destination SME barred"},
    {197, "SM Rejected-Duplicate SM"},
    {198, "TP-VPF not supported"},
    {199, "TP-VP not supported"},
    {208, "(U)SIM SMS storage full"},
    {209, "No SMS storage capability in (U)SIM"},
    {210, "Error in MS"},
    {211, "Memory Capacity Exceeded"},
    {212, "(U)SIM Application Toolkit Busy"},
    {213, "(U)SIM data download error"},
    {255, "Unspecified error cause"},
    {300, "ME failure"},
    {301, "SMS service of ME reserved"},
    {302, "operation not allowed"},
    {303, "operation not supported"},
    {304, "invalid PDU mode parameter"},
    {305, "invalid text mode parameter"},
    {310, "(U)SIM not inserted"},
    {311, "(U)SIM PIN required"},
    {312, "PH-(U)SIM PIN required"},
    {313, "(U)SIM failure"},
    {314, "(U)SIM busy"},
    {315, "(U)SIM wrong"},
    {316, "(U)SIM PUK required"},
    {317, "(U)SIM PIN2 required"},
    {318, "(U)SIM PUK2 required"},
    {320, "memory failure"},
    {321, "invalid memory index"},
    {322, "memory full"},
    {330, "SMSC address unknown"},
    {331, "no network service"},
    {332, "network timeout"},
    {340, "no +CNMA acknowledgement expected"},
    {500, "unknown error"},
};

// Linear search; a code not in the table gives an empty string, which ErrorText treats as no
// description.
template <std::size_t N>
std::string Lookup(const CodeText (&table)[N], int iCode)
{
    const auto found = std::find_if(std::begin(table), std::end(table), [&](const CodeText& e) { return e.code == iCode; });
    return found == std::end(table) ? std::string() : std::string(found->text);
}

std::optional<int> Number(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "10" parses, but "10 " or the verbose form "SIM not
    // inserted" give nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Text shorter than the prefix is compared as it stands and does not match.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

void AtReplies::Expect(std::string_view strCommand)
{
    // The command is kept trimmed so that its echo, trimmed in Feed, compares equal.
    strCommand_ = veldar::Trim(strCommand);
    strPending_.clear();
    lines_.clear();
    final_ = Final::None;
    errorValue_.clear();
    bPrompt_ = false;
}

std::vector<std::string> AtReplies::Feed(std::string_view bytes)
{
    std::vector<std::string> complete;
    strPending_ += bytes;
    std::size_t end = 0;
    // Splitting at either CR or LF alone lets a CR LF pair leave an empty line between them, which
    // the empty check below skips.
    while ((end = strPending_.find_first_of("\r\n")) != std::string::npos) {
        std::string line = strPending_.substr(0, end);
        strPending_.erase(0, end + 1);
        // Control characters (a stray escape) are no part of an answer.
        std::erase_if(line, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
        line = veldar::Trim(line);
        if (line.empty()) continue;
        complete.push_back(line);
        // The caller receives every complete line, echo and final result included; Line decides
        // what is kept.
        Line(std::move(line));
    }
    // The prompt has no line end: it is what waits when nothing else does.
    if (veldar::Trim(strPending_).starts_with('>')) {
        bPrompt_ = true;
        strPending_.clear();
    }
    return complete;
}

void AtReplies::Line(std::string strLine)
{
    // The echo check ignores case; any line equal to the command is dropped, wherever it appears.
    if (veldar::EqualsNoCase(strLine, strCommand_)) return;
    if (strLine == "OK") {
        final_ = Final::Ok;
    } else if (strLine == "ERROR") {
        final_ = Final::Error;
    } else if (StartsWith(strLine, "+CME ERROR:")) {
        final_ = Final::CmeError;
        // 11 is the length of "+CME ERROR:"; the rest is trimmed, so "+CME ERROR: 10" stores "10".
        errorValue_ = veldar::Trim(std::string_view(strLine).substr(11));
    } else if (StartsWith(strLine, "+CMS ERROR:")) {
        final_ = Final::CmsError;
        errorValue_ = veldar::Trim(std::string_view(strLine).substr(11));
    } else {
        // Any line that is neither echo nor final result, e.g. "+CSQ: 20,99", is kept for Info.
        lines_.push_back(std::move(strLine));
    }
}

std::string AtReplies::ErrorText() const
{
    std::string strText;
    switch (final_) {
    case Final::CmeError:
        strText = "+CME ERROR: " + errorValue_;
        // E.g. value "10" gives "+CME ERROR: 10 (SIM not inserted)". A value not in the table, or
        // one that is not a number, keeps the bare text.
        if (const auto code = Number(errorValue_); code && !CmeErrorText(*code).empty())
            strText += " (" + CmeErrorText(*code) + ")";
        return strText;
    case Final::CmsError:
        strText = "+CMS ERROR: " + errorValue_;
        // The same for message service errors, e.g. "+CMS ERROR: 330 (SMSC address unknown)".
        if (const auto code = Number(errorValue_); code && !CmsErrorText(*code).empty())
            strText += " (" + CmsErrorText(*code) + ")";
        return strText;
    case Final::Error:
        return "ERROR";
    case Final::Ok:
    case Final::None:
        break;
    }
    // OK or no final result yet gives an empty string, which tells the caller there is no error
    // text.
    return {};
}

std::optional<std::string> AtReplies::Info(std::string_view strPrefix) const
{
    // Searches from the newest line back, so a repeated answer returns its last one. For "+CSQ:
    // 20,99", Info("+CSQ:") gives "20,99".
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line)
        if (StartsWith(*line, strPrefix)) return veldar::Trim(std::string_view(*line).substr(strPrefix.size()));
    return std::nullopt;
}

std::string CmeErrorText(int iCode) { return Lookup(kCmeErrors, iCode); }

std::string CmsErrorText(int iCode) { return Lookup(kCmsErrors, iCode); }

} // namespace zendpost
