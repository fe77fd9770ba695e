// Text messages for a GSM modem in PDU mode: the alphabet chosen, the parts a text is cut into,
// phone numbers as address fields and the SMS-SUBMIT PDU itself.

#include "network/SmsPdu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace zendpost;

using Units = std::vector<std::uint16_t>;

Units Repeat(std::size_t count, std::uint16_t unit) { return Units(count, unit); }
Units Join(std::initializer_list<Units> pieces)
{
    Units all;
    for (const Units& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

struct SplitCase {
    const char* name;
    std::string text;
    bool bUcs2;
    std::vector<Units> parts;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

class SmsSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SmsSplit, ChoosesTheAlphabetAndCutsThePartsWithoutSplittingAPair)
{
    const SplitCase& c = GetParam();
    const SmsText text = SmsSplitText(c.text);
    EXPECT_EQ(text.bUcs2, c.bUcs2);
    EXPECT_EQ(text.parts, c.parts);
}

// Septets: 'a' 0x61, 'b' 0x62, '@' 0x00, 'e' acute 0x05, the euro sign escape + 0x65, '[' escape
// + 0x3C. UTF-16: 'a' 0x0061, U+1F600 the pair D83D DE00.
INSTANTIATE_TEST_SUITE_P(
    Texts, SmsSplit,
    ::testing::Values(
        SplitCase{"Empty", "", false, {Units{}}},
        SplitCase{"DefaultAlphabet", "@\xC3\xA9" "a", false, {Units{0x00, 0x05, 0x61}}},
        SplitCase{"ExtensionTable", "\xE2\x82\xAC[]~", false, {Units{0x1B, 0x65, 0x1B, 0x3C, 0x1B, 0x3E, 0x1B, 0x3D}}},
        SplitCase{"Windows1252Bytes", "\x80", false, {Units{0x1B, 0x65}}},
        SplitCase{"OneFullMessage", std::string(160, 'a'), false, {Repeat(160, 0x61)}},
        SplitCase{"OneSeptetMoreMakesTwoParts", std::string(161, 'a'), false, {Repeat(153, 0x61), Repeat(8, 0x61)}},
        SplitCase{"FourHundredCharactersInThreeParts", std::string(400, 'a'), false,
                  {Repeat(153, 0x61), Repeat(153, 0x61), Repeat(94, 0x61)}},
        SplitCase{"EscapeStaysWithItsCharacter", std::string(152, 'a') + "\xE2\x82\xAC" + std::string(10, 'b'), false,
                  {Repeat(152, 0x61), Join({Units{0x1B, 0x65}, Repeat(10, 0x62)})}},
        SplitCase{"LetterOutsideTheAlphabet", "\xC3\xA1", true, {Units{0x00E1}}},
        SplitCase{"Emoji", "\xF0\x9F\x98\x80", true, {Units{0xD83D, 0xDE00}}},
        SplitCase{"SeventyUnits", std::string(69, 'a') + "\xC3\xA1", true, {Join({Repeat(69, 0x61), Units{0xE1}})}},
        SplitCase{"PairStaysWhole", std::string(66, 'a') + "\xF0\x9F\x98\x80" + std::string(10, 'b'), true,
                  {Repeat(66, 0x61), Join({Units{0xD83D, 0xDE00}, Repeat(10, 0x62)})}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
    const char* name;
    std::string number;
    std::optional<std::string> destination;
    std::optional<std::string> centre;
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c) { return out << c.name; }

class SmsAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SmsAddress, NumbersAsSemiOctets)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(SmsAddressField(c.number), c.destination);
    EXPECT_EQ(SmsServiceCentreField(c.number), c.centre);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, SmsAddress,
    ::testing::Values(
        // Digits in pairs, low digit first; "F" fills the last octet of an odd count. The
        // destination counts digits, the centre octets (type included).
        AddressCase{"International", "+31612345678", "0B911316325476F8", "07911316325476F8"},
        AddressCase{"NationalAsDialled", "0612345678", "0A816021436587", "06816021436587"},
        AddressCase{"SeparatorsLeftOut", " 06-12 34.56/78 ", "0A816021436587", "06816021436587"},
        AddressCase{"BracketsLeftOut", "(020) 1234567", "0A812010325476", "06812010325476"},
        AddressCase{"EmptyCentreIsTheSimsOwn", "", std::nullopt, "00"},
        AddressCase{"Letters", "06abc", std::nullopt, std::nullopt},
        AddressCase{"PlusInside", "06+123", std::nullopt, std::nullopt},
        AddressCase{"OnlyAPlus", "+", std::nullopt, std::nullopt},
        AddressCase{"TooLong", std::string(21, '1'), std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmsSubmit, SevenBitTextIsPackedIntoOctets)
{
    // "hellohello" packed: the well-known example of the default alphabet's packing.
    const SmsText text = SmsSplitText("hellohello");
    EXPECT_EQ(SmsSubmitTpdu(text, 0, *SmsAddressField("0612345678"), 9),
              "11"                 // SMS-SUBMIT, relative validity, no header
              "00"                 // reference given by the modem
              "0A816021436587"     // destination
              "00" "00" "AA"       // protocol, 7-bit, four days
              "0A"                 // ten septets
              "E8329BFD4697D9EC37");
}

TEST(SmsSubmit, UcsTwoTextIsBigEndianUnits)
{
    const SmsText text = SmsSplitText("\xC3\xA1\xF0\x9F\x98\x80");
    EXPECT_EQ(SmsSubmitTpdu(text, 0, *SmsAddressField("+31612345678"), 9),
              "1100" "0B911316325476F8" "00" "08" "AA" "06" "00E1" "D83DDE00");
}

TEST(SmsSubmit, PartsCarryTheHeaderThatJoinsThem)
{
    const SmsText seven = SmsSplitText(std::string(400, 'a'));
    const std::string address = *SmsAddressField("0612345678");
    const std::string prefix = "51" "00" "0A816021436587" "00" "00" "AA";
    for (std::size_t part = 0; part < 3; ++part) {
        const std::string pdu = SmsSubmitTpdu(seven, part, address, 0x7F);
        ASSERT_EQ(pdu.substr(0, prefix.size()), prefix);
        // Seven septets of header and fill, then the part's own.
        const std::size_t septets = 7 + seven.parts[part].size();
        char length[3];
        std::snprintf(length, sizeof length, "%02zX", septets);
        EXPECT_EQ(pdu.substr(prefix.size(), 2), length);
        EXPECT_EQ(pdu.substr(prefix.size() + 2, 12), "0500037F03" "0" + std::to_string(part + 1));
        EXPECT_EQ(pdu.size(), prefix.size() + 2 + 2 * ((septets * 7 + 7) / 8));
    }

    const SmsText ucs2 = SmsSplitText(std::string(100, 'a') + "\xC3\xA1");
    ASSERT_EQ(ucs2.parts.size(), 2U);
    const std::string pdu = SmsSubmitTpdu(ucs2, 1, address, 0x10);
    // Six octets of header and 34 units of two octets.
    EXPECT_EQ(pdu.substr(0, prefix.size()), "51" "00" "0A816021436587" "00" "08" "AA");
    EXPECT_EQ(pdu.substr(prefix.size(), 14), "4A" "050003100202");
    EXPECT_EQ(pdu.size(), prefix.size() + 2 + 2 * (6 + 2 * 34));
}

} // namespace
