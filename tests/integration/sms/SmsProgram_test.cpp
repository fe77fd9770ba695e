// Text messages through the real program: `zendpost AUTO` takes a command file of SEND_SMS
// items, talks to the modem simulator on its pseudo-terminal, writes the result file and logs
// every frame; the bytes the simulator received are compared as they are.

#include "SmsProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sms_test {
namespace {

using pipeline_test::ChildProgram;

// The frames of the dialogue, as bytes on the line.
const std::string kRst = "MT RST[1BA]\r\n";
const std::string kOk = "OK[09A]\r\n";
const std::string kRepStat = "MT REPSTAT[2E4]\r\n";

struct Message {
    std::string adres;
    std::string onderwerp;
    std::string reporter; // the MT REP frame's text
    std::string checksum; // and its checksum
    std::string Frame() const { return reporter + "[" + checksum + "]\r\n"; }
};

const Message kAlarm{"0612345678", "Alarm \"zone 3\" open",
                     "MT REP 01/00,03/03,15/01,16/00,11/\"0653131313\",17/\"0612345678\",99/\"Alarm zone 3 open\"",
                     "328"};
const Message kFire{"+31687654321", "Brand hal 2",
                    "MT REP 01/00,03/03,15/01,16/00,11/\"0653131313\",17/\"+31687654321\",99/\"Brand hal 2\"", "127"};

// One SEND_SMS item of a command file, with what its result section must say.
struct SmsItem {
    Message message;
    int pogingen;
    std::string melding;
    int resultaat;
    int result_pog;
};

// A CSV log line as written, without its timestamp.
std::string Serious(const std::string& text) { return "\"ZENDPOST\";\"\";\"\";0;\"Error 0: " + text + "\";"; }
std::string Info(const std::string& text) { return "\"ZENDPOST\";\"\";\"\";0;\"Info 0: " + text + "\";"; }

// The log lines without their timestamps, from "Start processing: " to "Processed: " of the
// command: the part of the log that the text messages write.
std::vector<std::string> CommandLog(const std::string& text, const std::string& omschrijving)
{
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 2;
        const std::size_t first = line.find(';');
        const std::size_t second = first == std::string::npos ? first : line.find(';', first + 1);
        if (second != std::string::npos) line.erase(first, second - first);
        if (line == Serious("Start processing: " + omschrijving)) inside = true;
        if (inside) lines.push_back(line);
        if (line == Serious("Processed: " + omschrijving)) break;
    }
    return lines;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& lines)
{
    to.insert(to.end(), lines.begin(), lines.end());
}

class SmsProgram : public SmsProgramRun {
protected:
    // The settings file: extended logging on, so that every frame reaches the log.
    void Settings(const std::string& port, int smsType)
    {
        WriteBytes(workDir_ / "QLX_MAIL.Ini",
                   CrLf({"[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\", "ExtraLog=JA",
                         "[Modem]", "Modem_Poort=" + port, "[SMS]", "SMS_Centrale=0653131313",
                         "SMS_Type=" + std::to_string(smsType)}));
    }

    void Command(const std::string& omschrijving, const std::vector<SmsItem>& items)
    {
        omschrijving_ = omschrijving;
        items_ = items;
        std::vector<CommandItem> commandItems;
        for (const SmsItem& item : items) commandItems.push_back({item.message.adres, item.message.onderwerp, item.pogingen});
        WriteCommand(omschrijving, commandItems);
    }

    // The whole result file the items must give.
    std::string ExpectedResult() const
    {
        std::string text = CrLf({"[OPDRACHT]", "OMSCHRIJVING=" + omschrijving_, "ID=5", "AAN=ALARM", "VAN=ZENDPOST2",
                                 "TERUGMELDING=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\ANSWERS\\A5.INI", "pogingen=1",
                                 "[ITEMS]"});
        for (std::size_t i = 1; i <= items_.size(); ++i) text += CrLf({"ITEM" + std::to_string(i) + "=ITEM" + std::to_string(i)});
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const SmsItem& item = items_[i];
            text += CrLf({"[ITEM" + std::to_string(i + 1) + "]", "ACTIE=", "ADRES=" + item.message.adres,
                          "CRITERIUM=AND", "HERHAAL_ACTIE=START", "LAN=", "Nieuwste=NEE",
                          "ONDERWERP=" + item.message.onderwerp, "OPDRACHT=SEND_SMS", "OVERSCHRIJVEN=NEE", "PASSWORD=",
                          "POGINGEN= " + std::to_string(item.pogingen), "TYPE=STANDAARD", "VERWIJDER=NEE",
                          "MELDING=" + item.melding, "RESULTAAT= " + std::to_string(item.resultaat),
                          "RESULT_POG= " + std::to_string(item.result_pog), "ZIP=NEE", "UNZIP=NEE", "ZIP_PASS=",
                          "VANAF_DATUM=19000101", "EMAIL_APART=NEE", "FTP_PASV=NEE", "SECURE=0"});
        }
        return text;
    }

    void ExpectResultAndLog(const std::vector<std::string>& attempts)
    {
        EXPECT_EQ(ResultFile(), ExpectedResult()) << Diagnostics();
        std::vector<std::string> expected = {Serious("Start processing: " + omschrijving_)};
        Append(expected, attempts);
        expected.push_back(Serious("Processed: " + omschrijving_));
        EXPECT_EQ(CommandLog(LogFile(), omschrijving_), expected) << Diagnostics();
        // Nothing went wrong inside the program itself.
        EXPECT_FALSE(std::filesystem::exists(workDir_ / "Zendpost_LogE.csv")) << ChildProgram::Read(workDir_ / "Zendpost_LogE.csv");
    }

    // The log lines of one attempt up to and including the first send of the reset.
    std::vector<std::string> Opening() const
    {
        return {Serious("Send text message"), Info("open poort " + sim_->device()), Info("send[MT RST[1BA]]")};
    }
    static std::vector<std::string> Closing() { return {Info("close port"), Info("Connection closed")}; }
    // A whole attempt with the T2, ending with the delivery status `status`.
    std::vector<std::string> T2Attempt(const Message& message, const std::string& status,
                                       const std::vector<std::string>& statusLines) const
    {
        std::vector<std::string> lines = Opening();
        Append(lines, {Info("recv[OK[09A]]"), Info("send[" + message.reporter + "[" + message.checksum + "]]"),
                       Info("recv[OK[09A]]"), Info("recv[ZEL READY[280]]"), Info("send[OK[09A]]"),
                       Info("send[MT REPSTAT[2E4]]"), Info("recv[" + status + "]")});
        Append(lines, statusLines);
        Append(lines, Closing());
        return lines;
    }

    std::string omschrijving_;
    std::vector<SmsItem> items_;
};

TEST_F(SmsProgram, T2TakesEachMessageFromResetToDeliveryStatus)
{
    ASSERT_TRUE(StartModem({"--mode", "T2"}));
    Settings(sim_->device(), 1);
    Command("Alarm", {{kAlarm, 2, "No Errors", 0, 1}, {kFire, 1, "No Errors", 0, 1}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(sim_->received(), kRst + kAlarm.Frame() + kOk + kRepStat + kRst + kFire.Frame() + kOk + kRepStat)
        << Diagnostics();
    std::vector<std::string> attempts = T2Attempt(kAlarm, "OK[09A]", {});
    Append(attempts, T2Attempt(kFire, "OK[09A]", {}));
    ExpectResultAndLog(attempts);
}

TEST_F(SmsProgram, T8EndsWithTheOkToTheReporterFrame)
{
    ASSERT_TRUE(StartModem({"--mode", "T8"}));
    Settings(sim_->device(), 2);
    Command("Alarm T8", {{kFire, 3, "No Errors", 0, 1}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    // No acknowledgement and no status request.
    EXPECT_EQ(sim_->received(), kRst + kFire.Frame()) << Diagnostics();
    std::vector<std::string> attempt = Opening();
    Append(attempt, {Info("recv[OK[09A]]"), Info("send[" + kFire.reporter + "[127]]"), Info("recv[OK[09A]]")});
    Append(attempt, Closing());
    ExpectResultAndLog(attempt);
}

TEST_F(SmsProgram, AnswersWithAWrongChecksumAreLoggedAndStillCount)
{
    ASSERT_TRUE(StartModem({"--mode", "T8", "--bad-checksum"}));
    Settings(sim_->device(), 2);
    Command("Alarm T8", {{kFire, 3, "No Errors", 0, 1}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(sim_->received(), kRst + kFire.Frame()) << Diagnostics();
    std::vector<std::string> attempt = Opening();
    Append(attempt, {Info("recv[OK[000]]"), Serious("checksum fout"), Info("send[" + kFire.reporter + "[127]]"),
                     Info("recv[OK[000]]"), Serious("checksum fout")});
    Append(attempt, Closing());
    ExpectResultAndLog(attempt);
}

TEST_F(SmsProgram, AFailedDeliveryIsReportedAndTriedAgain)
{
    ASSERT_TRUE(StartModem({"--mode", "failure"}));
    Settings(sim_->device(), 1);
    Command("Alarm", {{kAlarm, 2, "Reporter failed", 2, 2}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    const std::string dialogue = kRst + kAlarm.Frame() + kOk + kRepStat;
    EXPECT_EQ(sim_->received(), dialogue + dialogue) << Diagnostics();
    std::vector<std::string> attempts = T2Attempt(kAlarm, "FAILED[1A5]", {Serious("Reporter failed")});
    Append(attempts, T2Attempt(kAlarm, "FAILED[1A5]", {Serious("Reporter failed")}));
    ExpectResultAndLog(attempts);
}

TEST_F(SmsProgram, ASilentModemGivesNoAnswerAfterReset)
{
    ASSERT_TRUE(StartModem({"--mode", "silent"}));
    Settings(sim_->device(), 1);
    Command("Alarm", {{kAlarm, 1, "No answer after reset", 8, 1}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    EXPECT_EQ(sim_->received(), kRst) << Diagnostics();
    std::vector<std::string> attempt = Opening();
    attempt.push_back(Serious("No answer after reset"));
    Append(attempt, Closing());
    ExpectResultAndLog(attempt);
}

TEST_F(SmsProgram, AnEmptyPortSettingEndsTheItemAtOnceWithoutRetry)
{
    Settings("", 1);
    Command("Alarm", {{kAlarm, 3, "Comm port not set!", 1, 1}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    // No port was opened, so none is closed.
    ExpectResultAndLog({Serious("Send text message"), Serious("Comm port not set!"), Info("Connection closed")});
}

TEST_F(SmsProgram, APortThatCannotBeOpenedFailsEveryAttempt)
{
    const std::string port = (root_ / "no-such-port").string();
    Settings(port, 1);
    Command("Alarm", {{kAlarm, 2, "Port cannot be opened", 8, 2}});
    ASSERT_NO_FATAL_FAILURE(RunAuto());

    const std::vector<std::string> attempt = {Serious("Send text message"), Info("open poort " + port),
                                              Serious("Port cannot be opened"), Info("Connection closed")};
    std::vector<std::string> attempts = attempt;
    Append(attempts, attempt);
    ExpectResultAndLog(attempts);
}

} // namespace
} // namespace sms_test
