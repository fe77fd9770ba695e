#include "SmsFrame.h"

#include "log/LogMessages.h"

#include "StringUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zendpost {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// "[", three digits, "]".
constexpr std::size_t kSuffixLength = 5;

bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

std::string NetMachine_Frame_Checksum(std::string_view strText)
{
    unsigned long sum = 0;
    for (const char c : strText) sum += static_cast<unsigned char>(c);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03lX", sum % 4096);
    return digits;
}

std::string NetMachine_Make_Frame(std::string_view strText)
{
    const std::string strChecksum = NetMachine_Frame_Checksum(strText);
    std::string strFrame(strText);
    strFrame += '[';
    strFrame += strChecksum;
    strFrame += ']';
    LogLine("send[" + strFrame + "]", lvlInformative, false);
    strFrame += kCrLf;
    return strFrame;
}

std::string NetMachine_Last_Line(std::string_view strText, bool& bChecksumOk)
{
    bChecksumOk = true;
    const std::size_t end = strText.rfind(kCrLf);
    if (end == std::string_view::npos) return {};
    const std::size_t previous = end == 0 ? std::string_view::npos : strText.rfind(kCrLf, end - 1);
    const std::size_t start = previous == std::string_view::npos ? 0 : previous + kCrLf.size();
    const std::string strLine(strText.substr(start, end - start));

    // Blanks after the closing bracket are no part of the frame; those in front belong to the
    // text and so to its checksum.
    const std::string strFrame = veldar::RTrim(strLine);
    if (veldar::Trim(strLine).size() <= kSuffixLength) return strLine;
    const std::size_t at = strFrame.size() - kSuffixLength;
    if (strFrame[at] != '[' || strFrame.back() != ']') return strLine;

    const std::string strBody = strFrame.substr(0, at);
    if (NetMachine_Frame_Checksum(strBody) == strFrame.substr(at + 1, 3)) return strBody;
    bChecksumOk = false;
    LogLine("checksum fout", lvlserious, false);
    return strLine;
}

std::string NetMachine_Reporter_Text(std::string_view strCentrale, std::string_view strAdres,
                                     std::string_view strBericht)
{
    std::string strMessage = veldar::Trim(strBericht);
    std::erase(strMessage, '"');
    return "MT REP 01/00,03/03,15/01,16/00,11/\"" + veldar::Trim(strCentrale) + "\",17/\"" + veldar::Trim(strAdres) +
           "\",99/\"" + strMessage + "\"";
}

std::string NetMachine_Port_Device(std::string_view strPort)
{
    const std::string strName = veldar::Trim(strPort);
    if (strName.empty() || strName.front() == '/') return strName;
    if (strName.size() > 3 && veldar::EqualsNoCase(std::string_view(strName).substr(0, 3), "COM")) {
        const std::string strNumber = strName.substr(3);
        // COM0 and numbers past any real port are not serial ports of this form.
        if (IsDigits(strNumber) && strNumber.size() <= 4) {
            const int number = std::stoi(strNumber);
            if (number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
        }
    }
    return "/dev/" + strName;
}

} // namespace zendpost
