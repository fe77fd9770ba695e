// Text messages through a GSM modem (SMS_Type=3): `zendpost AUTO` carries out SEND_SMS items
// against the simulator's AT personality. The simulator decodes every PDU it receives with a
// decoder of its own (7-bit unpacking, UCS-2, the concatenation header); the tests compare what
// a phone would read with the text sent, and the result file and log with what must be said.

#include "SmsProgramRun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sms_test {
namespace {

struct ItemResult {
    std::string melding;
    std::string resultaat;
    std::string result_pog;
    bool operator==(const ItemResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ItemResult& r)
{
    return out << "{" << r.melding << " | " << r.resultaat << " | " << r.result_pog << "}";
}

// One message as the requester sent it and how it must travel.
struct Message {
    std::string number;
    std::string text;
    bool ucs2;
    int parts;
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// A 400-character text of the default alphabet.
std::string LongText()
{
    std::string text;
    for (int i = 0; text.size() < 400; ++i) text += "Zone " + std::to_string(i % 10) + ": deur open, alarm actief. ";
    return text.substr(0, 400);
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600
const std::string kFire = "\xF0\x9F\x94\xA5";   // U+1F525
const std::string kEuro = "\xE2\x82\xAC";

class SmsGsmProgram : public SmsProgramRun {
protected:
    void Settings(const std::string& pin, const std::string& centrale, int maxParts = 6)
    {
        WriteBytes(workDir_ / "QLX_MAIL.Ini",
                   CrLf({"[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\", "ExtraLog=JA",
                         "[Modem]", "Modem_Poort=" + sim_->device(), "[SMS]", "SMS_Centrale=" + centrale,
                         "SMS_Type=3", "SMS_Pin=" + pin, "SMS_MaxParts=" + std::to_string(maxParts)}));
    }

    // MELDING, RESULTAAT and RESULT_POG of each item of the result file, in order.
    std::vector<ItemResult> Results() const
    {
        std::vector<ItemResult> results;
        const std::string text = ResultFile();
        std::size_t start = 0;
        bool inItem = false;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 2;
            if (line.starts_with("[")) {
                inItem = line.starts_with("[ITEM") && line != "[ITEMS]";
                if (inItem) results.emplace_back();
            } else if (inItem && line.starts_with("MELDING=")) {
                results.back().melding = line.substr(8);
            } else if (inItem && line.starts_with("RESULTAAT=")) {
                results.back().resultaat = line.substr(10);
            } else if (inItem && line.starts_with("RESULT_POG=")) {
                results.back().result_pog = line.substr(11);
            }
        }
        return results;
    }

    // What the simulator read from each PDU it received, in order.
    std::vector<QJsonObject> Pdus() const
    {
        std::vector<QJsonObject> pdus;
        const std::string text = ModemSimulator::Read(root_ / "sim" / "pdus");
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            pdus.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(start, end - start))).object());
            start = end + 1;
        }
        return pdus;
    }

    // The next parts of `pdus` from `at` are `message`, as a phone joins them.
    void ExpectMessage(const std::vector<QJsonObject>& pdus, std::size_t& at, const Message& message,
                       const std::string& smsc)
    {
        SCOPED_TRACE(message.text);
        ASSERT_GE(pdus.size(), at + static_cast<std::size_t>(message.parts));
        std::string joined;
        int reference = -1;
        for (int part = 1; part <= message.parts; ++part, ++at) {
            SCOPED_TRACE("part " + std::to_string(part));
            ASSERT_FALSE(pdus[at].contains("error")) << pdus[at]["error"].toString().toStdString();
            const QJsonObject d = pdus[at]["decoded"].toObject();
            EXPECT_EQ(pdus[at]["cmgs_length"].toInt(), d["tpdu_octets"].toInt());
            EXPECT_EQ(d["smsc"].toString().toStdString(), smsc);
            EXPECT_EQ(d["mti"].toInt(), 1);
            EXPECT_EQ(d["da"].toString().toStdString(), message.number);
            EXPECT_EQ(d["da_type"].toInt(), message.number.starts_with("+") ? 0x91 : 0x81);
            EXPECT_EQ(d["alphabet"].toString(), message.ucs2 ? QStringLiteral("ucs2") : QStringLiteral("gsm7"));
            EXPECT_TRUE(d["ud_octets_ok"].toBool());
            EXPECT_FALSE(d["dangling_escape"].toBool());
            EXPECT_FALSE(d["split_pair"].toBool());
            const int room = message.parts == 1 ? (message.ucs2 ? 70 : 160) : (message.ucs2 ? 67 : 153);
            EXPECT_LE(d["units"].toInt(), room);
            if (message.parts == 1) {
                EXPECT_TRUE(d["udh"].isNull());
            } else {
                const QJsonObject udh = d["udh"].toObject();
                EXPECT_EQ(udh["parts"].toInt(), message.parts);
                EXPECT_EQ(udh["part"].toInt(), part);
                if (part == 1) reference = udh["reference"].toInt();
                EXPECT_EQ(udh["reference"].toInt(), reference);
            }
            joined += d["text"].toString().toStdString();
        }
        EXPECT_EQ(joined, message.text);
    }

    // Every port opened was closed again.
    void ExpectPortsClosed() const
    {
        const std::string log = LogFile();
        EXPECT_EQ(Count(log, "Info 0: open poort "), Count(log, "Info 0: close port")) << Diagnostics();
    }
};

TEST_F(SmsGsmProgram, MessagesArriveAsAPhoneReadsThem)
{
    ASSERT_TRUE(StartModem({"--personality", "at", "--pin", "2468", "--first-reference", "40"}));
    Settings("2468", "+31653131313");
    const std::vector<Message> messages = {
        {"+31612345678", "Alarm: deur 3 open @ 12:00", false, 1},
        {"0612345678", "Prijs 5" + kEuro + " [deur] ~ {x} | ^ \\ klaar", false, 1},
        {"+31612345678", "Brand " + kFire + " in hal 2 " + kEmoji, true, 1},
        {"0612345678", LongText(), false, 3},
        {"+31612345678", std::string(66, 'a') + kEmoji + " en verder \xC3\xA1", true, 2},
        {"0612345678", std::string(152, 'b') + kEuro + " einde van het bericht", false, 2},
    };
    std::vector<CommandItem> items;
    for (const Message& m : messages) items.push_back({m.number, m.text, 2});
    WriteCommand("GSM", items);
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(Results(), (std::vector<ItemResult>{{"No Errors (message reference 40)", " 0", " 1"},
                                                   {"No Errors (message reference 41)", " 0", " 1"},
                                                   {"No Errors (message reference 42)", " 0", " 1"},
                                                   {"No Errors (message references 43, 44, 45)", " 0", " 1"},
                                                   {"No Errors (message references 46, 47)", " 0", " 1"},
                                                   {"No Errors (message references 48, 49)", " 0", " 1"}}))
        << Diagnostics();
    const std::vector<QJsonObject> pdus = Pdus();
    EXPECT_EQ(pdus.size(), 10U);
    std::size_t at = 0;
    for (const Message& m : messages) ASSERT_NO_FATAL_FAILURE(ExpectMessage(pdus, at, m, "+31653131313"));

    // The modem starts with echo on and in text mode: each item cancels a prompt, turns echo
    // off and asks for PDU mode. The PIN went once, and never into the log.
    const std::string received = sim_->received();
    EXPECT_TRUE(received.starts_with("\x1B" "ATE0\r")) << received;
    EXPECT_EQ(Count(received, "AT+CMGF=0\r"), messages.size());
    EXPECT_EQ(Count(received, "AT+CPIN=\"2468\"\r"), 1U);
    const std::string log = LogFile();
    EXPECT_EQ(Count(log, "send[AT+CPIN="), 1U);
    EXPECT_EQ(Count(log, "2468"), 0U) << Diagnostics();
    EXPECT_EQ(Count(log, "Text message sent (message references 43, 44, 45)"), 1U);
    ExpectPortsClosed();
}

TEST_F(SmsGsmProgram, APinTheSimRefusedIsNotOfferedAgain)
{
    ASSERT_TRUE(StartModem({"--personality", "at", "--pin", "2468"}));
    Settings("1357", "");
    WriteCommand("GSM", {{"0612345678", "Eerste", 3}, {"0612345678", "Tweede", 3}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(Results(),
              (std::vector<ItemResult>{
                  {"The SIM refused the PIN (+CME ERROR: 16 (incorrect password)); it is not offered again until "
                   "SMS_Pin changes",
                   " 4", " 1"},
                  {"The SIM refused this PIN before; it is not offered again until SMS_Pin changes", " 4", " 1"}}))
        << Diagnostics();
    EXPECT_EQ(Count(sim_->received(), "AT+CPIN="), 1U);
    EXPECT_TRUE(Pdus().empty());
    const std::string log = LogFile();
    EXPECT_EQ(Count(log, "1357"), 0U) << Diagnostics();
    EXPECT_EQ(Count(log, "Error 0: The SIM refused the PIN (+CME ERROR: 16 (incorrect password))"), 1U);
    ExpectPortsClosed();
}

TEST_F(SmsGsmProgram, TooManyPartsAndASimThatWantsItsPukAreRefused)
{
    ASSERT_TRUE(StartModem({"--personality", "at", "--puk"}));
    Settings("2468", "", 2);
    WriteCommand("GSM", {{"0612345678", LongText(), 2}, {"0612345678", "Kort", 2}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(Results(),
              (std::vector<ItemResult>{{"The message needs 3 parts, more than SMS_MaxParts (2)", " 1", " 1"},
                                       {"The SIM is blocked and asks for its PUK: unblock it in a phone", " 4", " 1"}}))
        << Diagnostics();
    // The long message never reached the modem; the short one stopped at the SIM.
    const std::string received = sim_->received();
    EXPECT_EQ(Count(received, "ATE0\r"), 1U) << received;
    EXPECT_EQ(Count(received, "AT+CPIN="), 0U);
    EXPECT_TRUE(Pdus().empty());
    ExpectPortsClosed();
}

TEST_F(SmsGsmProgram, TheNetworksRefusalIsReportedWithItsStandardText)
{
    ASSERT_TRUE(StartModem({"--personality", "at", "--cms-error", "38", "--cms-error-part", "2"}));
    // The number a new settings file holds: the SIM's own centre is used.
    Settings("", "0653131313");
    WriteCommand("GSM", {{"0612345678", LongText(), 1}, {"+31612345678", "Na de storing", 1}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(Results(),
              (std::vector<ItemResult>{{"Message not sent: +CMS ERROR: 38 (Network out of order) after 1 of 3 parts "
                                        "(message reference 1)",
                                        " 2", " 1"},
                                       {"No Errors (message reference 2)", " 0", " 1"}}))
        << Diagnostics();
    const std::vector<QJsonObject> pdus = Pdus();
    ASSERT_EQ(pdus.size(), 3U);
    std::size_t at = 2;
    ExpectMessage(pdus, at, {"+31612345678", "Na de storing", false, 1}, "");
    EXPECT_EQ(Count(LogFile(), "Error 0: Message not sent: +CMS ERROR: 38 (Network out of order)"), 1U);
    ExpectPortsClosed();
}

TEST_F(SmsGsmProgram, AModemThatDoesNotAnswerFailsEveryAttempt)
{
    ASSERT_TRUE(StartModem({"--personality", "at", "--mode", "silent"}));
    Settings("", "");
    WriteCommand("GSM", {{"0612345678", "Hallo", 2}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(Results(), (std::vector<ItemResult>{{"No answer from the modem to ATE0", " 8", " 2"}})) << Diagnostics();
    EXPECT_EQ(Count(sim_->received(), "ATE0\r"), 2U);
    EXPECT_EQ(Count(LogFile(), "Error 0: No answer from the modem to ATE0"), 2U);
    ExpectPortsClosed();
}

} // namespace
} // namespace sms_test
