#include "SmsPdu.h"

#include "transfer/MailCharset.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

namespace zendpost {

namespace {

constexpr std::uint16_t kEscape = 0x1B;
// Room in one message's user data, and in one part beside the 6-octet concatenation header.
constexpr std::size_t kSeptetsSingle = 160;
constexpr std::size_t kSeptetsPart = 153;
constexpr std::size_t kUnitsSingle = 70;
constexpr std::size_t kUnitsPart = 67;
constexpr std::size_t kMaxDigits = 20;

// SMS-SUBMIT with a relative validity period; the user-data-header flag on top.
constexpr std::uint8_t kSubmitRelativeValidity = 0x11;
constexpr std::uint8_t kUserDataHeader = 0x40;
// Four days: the network keeps trying a phone that is off or out of reach that long.
constexpr std::uint8_t kValidityFourDays = 0xAA;
constexpr std::uint8_t kDcsGsm7 = 0x00;
constexpr std::uint8_t kDcsUcs2 = 0x08;
constexpr std::uint8_t kTypeInternational = 0x91;
constexpr std::uint8_t kTypeUnknown = 0x81;

// The default alphabet, by septet value; 0x1B is the escape to the extension table.
constexpr std::array<char16_t, 128> kDefaultAlphabet = {
    u'@',    u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC', u'\u00F2', u'\u00C7',
    u'\n',   u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5', u'\u0394', u'_',      u'\u03A6', u'\u0393',
    u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8', u'\u03A3', u'\u0398', u'\u039E', u'\x1B',   u'\u00C6', u'\u00E6',
    u'\u00DF', u'\u00C9', u' ',      u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',    u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',      u'0',      u'1',
    u'2',    u'3',      u'4',      u'5',      u'6',      u'7',      u'8',      u'9',      u':',      u';',
    u'<',    u'=',      u'>',      u'?',      u'\u00A1', u'A',      u'B',      u'C',      u'D',      u'E',
    u'F',    u'G',      u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',    u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',      u'X',      u'Y',
    u'Z',    u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7', u'\u00BF', u'a',      u'b',      u'c',
    u'd',    u'e',      u'f',      u'g',      u'h',      u'i',      u'j',      u'k',      u'l',      u'm',
    u'n',    u'o',      u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',    u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};
static_assert(kDefaultAlphabet[127] == u'\u00E0', "the default alphabet has 128 characters");

// The extension table: a character and its code behind the escape.
constexpr std::array<std::pair<char16_t, std::uint8_t>, 10> kExtension = {{
    {u'\f', 0x0A},
    {u'^', 0x14},
    {u'{', 0x28},
    {u'}', 0x29},
    {u'\\', 0x2F},
    {u'[', 0x3C},
    {u'~', 0x3D},
    {u']', 0x3E},
    {u'|', 0x40},
    {u'\u20AC', 0x65},
}};

// Character → septet, or escape << 8 | code for the extension table.
const std::unordered_map<char32_t, std::uint16_t>& Gsm7Codes()
{
    static const std::unordered_map<char32_t, std::uint16_t> codes = [] {
        std::unordered_map<char32_t, std::uint16_t> map;
        for (std::uint16_t septet = 0; septet < kDefaultAlphabet.size(); ++septet)
            if (septet != kEscape) map.emplace(kDefaultAlphabet[septet], septet);
        for (const auto& [character, code] : kExtension) map.emplace(character, (kEscape << 8) | code);
        return map;
    }();
    return codes;
}

// The septets of the text; std::nullopt when a character is in neither table.
std::optional<std::vector<std::uint16_t>> Gsm7Septets(const QString& text)
{
    const auto& codes = Gsm7Codes();
    std::vector<std::uint16_t> septets;
    for (const char32_t character : text.toUcs4()) {
        const auto found = codes.find(character);
        if (found == codes.end()) return std::nullopt;
        if (found->second > 0xFF) {
            septets.push_back(kEscape);
            septets.push_back(found->second & 0xFF);
        } else {
            septets.push_back(found->second);
        }
    }
    return septets;
}

// Whether a part may not end before position `at`: it would cut a pair in two.
bool CutsPair(const std::vector<std::uint16_t>& units, std::size_t at, bool bUcs2)
{
    if (at == 0 || at >= units.size()) return false;
    if (bUcs2) return QChar::isHighSurrogate(units[at - 1]);
    // An escape ends a part only as the first of a pair: count the escapes in a row before.
    std::size_t escapes = 0;
    for (std::size_t i = at; i > 0 && units[i - 1] == kEscape; --i) ++escapes;
    return escapes % 2 == 1;
}

std::vector<std::vector<std::uint16_t>> Split(const std::vector<std::uint16_t>& units, std::size_t single,
                                              std::size_t part, bool bUcs2)
{
    if (units.size() <= single) return {units};
    std::vector<std::vector<std::uint16_t>> parts;
    std::size_t start = 0;
    while (start < units.size()) {
        std::size_t end = std::min(start + part, units.size());
        if (CutsPair(units, end, bUcs2)) --end;
        parts.emplace_back(units.begin() + static_cast<std::ptrdiff_t>(start),
                           units.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    return parts;
}

void AppendHex(std::string& out, std::uint8_t octet)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", octet);
    out += digits;
}

struct Number {
    bool bInternational = false;
    std::string digits;
};

std::optional<Number> ReadNumber(std::string_view strNumber)
{
    Number number;
    bool bFirst = true;
    for (const char c : strNumber) {
        if (c == ' ' || c == '\t' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')') continue;
        if (c == '+' && bFirst && number.digits.empty()) {
            number.bInternational = true;
        } else if (c >= '0' && c <= '9') {
            number.digits += c;
        } else {
            return std::nullopt;
        }
        bFirst = false;
    }
    if (number.digits.empty() || number.digits.size() > kMaxDigits) return std::nullopt;
    return number;
}

// Type of address and the digits as swapped semi-octets, "F" filling an odd last octet.
std::string TypeAndDigits(const Number& number)
{
    std::string out;
    AppendHex(out, number.bInternational ? kTypeInternational : kTypeUnknown);
    for (std::size_t i = 0; i < number.digits.size(); i += 2) {
        out += i + 1 < number.digits.size() ? number.digits[i + 1] : 'F';
        out += number.digits[i];
    }
    return out;
}

// Octets whose bits are filled from the lowest up: header octets whole, then a fill to the next
// septet boundary, then the septets.
std::string PackGsm7(const std::vector<std::uint8_t>& header, const std::vector<std::uint16_t>& septets)
{
    std::vector<std::uint8_t> octets;
    std::size_t bit = 0;
    const auto put = [&](unsigned value, unsigned width) {
        for (unsigned i = 0; i < width; ++i, ++bit) {
            if (bit / 8 >= octets.size()) octets.push_back(0);
            if ((value >> i) & 1U) octets[bit / 8] |= static_cast<std::uint8_t>(1U << (bit % 8));
        }
    };
    for (const std::uint8_t octet : header) put(octet, 8);
    if (bit % 7 != 0) put(0, static_cast<unsigned>(7 - bit % 7));
    for (const std::uint16_t septet : septets) put(septet, 7);
    std::string out;
    for (const std::uint8_t octet : octets) AppendHex(out, octet);
    return out;
}

} // namespace

SmsText SmsSplitText(std::string_view strText)
{
    const std::string utf8 = TextToUtf8(strText);
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    SmsText result;
    if (const auto septets = Gsm7Septets(text)) {
        result.parts = Split(*septets, kSeptetsSingle, kSeptetsPart, false);
        return result;
    }
    result.bUcs2 = true;
    const std::vector<std::uint16_t> units(text.utf16(), text.utf16() + text.size());
    result.parts = Split(units, kUnitsSingle, kUnitsPart, true);
    return result;
}

std::optional<std::string> SmsAddressField(std::string_view strNumber)
{
    const auto number = ReadNumber(strNumber);
    if (!number) return std::nullopt;
    std::string out;
    AppendHex(out, static_cast<std::uint8_t>(number->digits.size()));
    return out + TypeAndDigits(*number);
}

std::optional<std::string> SmsServiceCentreField(std::string_view strNumber)
{
    if (strNumber.find_first_not_of(" \t") == std::string_view::npos) return std::string("00");
    const auto number = ReadNumber(strNumber);
    if (!number) return std::nullopt;
    std::string out;
    AppendHex(out, static_cast<std::uint8_t>(1 + (number->digits.size() + 1) / 2));
    return out + TypeAndDigits(*number);
}

std::string SmsSubmitTpdu(const SmsText& text, std::size_t iPart, const std::string& strAddress, std::uint8_t iReference)
{
    const bool bJoined = text.parts.size() > 1;
    const std::vector<std::uint16_t>& units = text.parts.at(iPart);
    std::vector<std::uint8_t> header;
    if (bJoined) {
        // Concatenated message, 8-bit reference: length, element, element length, reference,
        // number of parts, this part.
        header = {0x05, 0x00, 0x03, iReference, static_cast<std::uint8_t>(text.parts.size()),
                  static_cast<std::uint8_t>(iPart + 1)};
    }

    std::string out;
    AppendHex(out, static_cast<std::uint8_t>(kSubmitRelativeValidity | (bJoined ? kUserDataHeader : 0)));
    AppendHex(out, 0x00); // the modem numbers the message
    out += strAddress;
    AppendHex(out, 0x00); // plain person-to-person message
    AppendHex(out, text.bUcs2 ? kDcsUcs2 : kDcsGsm7);
    AppendHex(out, kValidityFourDays);
    if (text.bUcs2) {
        AppendHex(out, static_cast<std::uint8_t>(header.size() + 2 * units.size()));
        for (const std::uint8_t octet : header) AppendHex(out, octet);
        for (const std::uint16_t unit : units) {
            AppendHex(out, static_cast<std::uint8_t>(unit >> 8));
            AppendHex(out, static_cast<std::uint8_t>(unit & 0xFF));
        }
    } else {
        // The length counts septets, the header's octets and fill included.
        const std::size_t headerSeptets = (header.size() * 8 + 6) / 7;
        AppendHex(out, static_cast<std::uint8_t>(headerSeptets + units.size()));
        out += PackGsm7(header, units);
    }
    return out;
}

} // namespace zendpost
