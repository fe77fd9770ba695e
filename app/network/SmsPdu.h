#pragma once
// Text messages as a GSM modem takes them in PDU mode: the text in the GSM 7-bit default
// alphabet (with its extension table) when every character fits, UCS-2 otherwise; a long text
// as concatenated parts with a user-data header; phone numbers as semi-octet address fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendpost {

// A text cut into the parts of one message. For the 7-bit alphabet each unit is a septet (an
// extension character is the escape 0x1B and its code, never in two parts); for UCS-2 each is a
// UTF-16 code unit (a character beyond U+FFFF is a pair, never in two parts).
struct SmsText {
    bool bUcs2 = false;
    std::vector<std::vector<std::uint16_t>> parts;
};

// The text as the command-file reader gives it: UTF-8, or windows-1252 when it is not valid
// UTF-8. One part holds 160 septets or 70 UTF-16 units; a text longer than that goes in parts
// of 153 septets or 67 units, which leaves room for the header that joins them.
SmsText SmsSplitText(std::string_view strText);

// The destination address field (length in digits, type of address, digits as semi-octets) of
// a phone number in hexadecimal. "+" in front makes it international; any other number goes
// as dialled (type "unknown", which the network reads by its dialling plan). Blanks, "-", ".",
// "/" and brackets are left out. std::nullopt when it is no phone number.
std::optional<std::string> SmsAddressField(std::string_view strNumber);

// The service-centre field in front of a PDU: "00" (the SIM's own centre) for an empty
// number, else its length in octets, type and digits. std::nullopt when it is no phone number.
std::optional<std::string> SmsServiceCentreField(std::string_view strNumber);

// One SMS-SUBMIT TPDU in hexadecimal (without the service-centre field): part `iPart` of
// `text` to the address field `strAddress`. Parts of a longer text carry the concatenation
// header with reference `iReference`, their count and their number from 1.
std::string SmsSubmitTpdu(const SmsText& text, std::size_t iPart, const std::string& strAddress,
                          std::uint8_t iReference);

} // namespace zendpost
