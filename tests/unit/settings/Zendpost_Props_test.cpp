#include "settings/Zendpost_Props.h"

#include "MemoryLogSink.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include "h_IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using zendpost::Zendpost_Props;
using zendpost_test::ReadBytes;
using zendpost_test::TempDir;
using zendpost_test::WriteBytes;

namespace {

// Section → key → value, as the file holds them (section and key compared without case).
struct IniText {
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> entries;

    static std::string Lower(std::string s)
    {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    explicit IniText(const std::string& bytes)
    {
        std::string section;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t end = bytes.find('\n', pos);
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(pos, end - pos);
            pos = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                section = line.substr(1, line.size() - 2);
            } else if (auto eq = line.find('='); eq != std::string::npos) {
                entries.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
            }
        }
    }

    std::optional<std::string> value(const std::string& section, const std::string& key) const
    {
        for (const auto& e : entries)
            if (Lower(e.section) == Lower(section) && Lower(e.key) == Lower(key)) return e.value;
        return std::nullopt;
    }
};

// Every value of the object as text, by name: compares two objects with a readable difference.
std::vector<std::pair<std::string, std::string>> Values(const Zendpost_Props& p)
{
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    auto i = [](long v) { return std::to_string(v); };
    return {
        {"strEmail_Adres", p.strEmail_Adres},
        {"rawEmail_Afzender", p.rawEmail_Afzender()},
        {"strEmail_Reply", p.strEmail_Reply},
        {"strSMTP_Host", p.strSMTP_Host},
        {"strPOP3_Host", p.strPOP3_Host},
        {"strPOP3_Account", p.strPOP3_Account},
        {"strPOP3_Pass", p.strPOP3_Pass},
        {"strSMTP_Account", p.strSMTP_Account},
        {"strSMTP_Pass", p.strSMTP_Pass},
        {"bSMTP_authorize", b(p.bSMTP_authorize)},
        {"bVersturen_Aan", b(p.bVersturen_Aan)},
        {"strLocatie_Stuurfiles", p.strLocatie_Stuurfiles},
        {"bControleren_Aan", b(p.bControleren_Aan)},
        {"bLan", b(p.bLan)},
        {"iControleren_Minuten", i(p.iControleren_Minuten)},
        {"iControleren_Actie", i(p.iControleren_Actie)},
        {"strControleren_Run", p.strControleren_Run},
        {"strVerbinding", p.strVerbinding},
        {"iMaxTimeOutSecs", i(p.iMaxTimeOutSecs)},
        {"iTimeOutUserSetting", i(p.iTimeOutUserSetting)},
        {"strModem_Poort", p.strModem_Poort},
        {"strResetString", p.strResetString},
        {"strInitString", p.strInitString},
        {"strDialString", p.strDialString},
        {"strSMS_Centrale", p.strSMS_Centrale},
        {"iSMSType", i(p.iSMSType)},
        {"bLogging", b(p.bLogging)},
        {"bSeparateMail", b(p.bSeparateMail)},
        {"bPop3port", b(p.bPop3port)},
        {"bSMTPport", b(p.bSMTPport)},
        {"iPop3Port", i(p.iPop3Port)},
        {"iSMTPPort", i(p.iSMTPPort)},
        {"iScrambleKey", i(p.iScrambleKey)},
        {"strSMTP_Security", p.strSMTP_Security},
        {"strPOP3_Security", p.strPOP3_Security},
        {"strCAFile", p.strCAFile},
        {"strZipEncryption", p.strZipEncryption},
        {"iMaxUnpackMB", i(p.iMaxUnpackMB)},
        {"iSMTP_MaxPerSession", i(p.iSMTP_MaxPerSession)},
        {"iSMTP_KeepOpenMs", i(p.iSMTP_KeepOpenMs)},
        {"iFTP_KeepOpenMs", i(p.iFTP_KeepOpenMs)},
        {"strSMTP_PassCommand", p.strSMTP_PassCommand},
        {"strPOP3_PassCommand", p.strPOP3_PassCommand},
        {"strSFTP_HostKey", p.strSFTP_HostKey},
        {"strSFTP_KeyFile", p.strSFTP_KeyFile},
        // OAuth2 log-on and the IMAP mailbox.
        {"strSMTP_Auth", p.strSMTP_Auth},
        {"strPOP3_Auth", p.strPOP3_Auth},
        {"strSMTP_TokenCommand", p.strSMTP_TokenCommand},
        {"strPOP3_TokenCommand", p.strPOP3_TokenCommand},
        {"strSMTP_AuthMech", p.strSMTP_AuthMech},
        {"strPOP3_AuthMech", p.strPOP3_AuthMech},
        {"strReceive_Protocol", p.strReceive_Protocol},
        {"strIMAP_Folder", p.strIMAP_Folder},
        {"strIMAP_Security", p.strIMAP_Security},
        {"strIMAP_MoveTo", p.strIMAP_MoveTo},
        {"strAgentName", p.strAgentName},
        {"strSMS_Pin", p.strSMS_Pin},
        {"iSMS_MaxParts", i(p.iSMS_MaxParts)},
        {"strFailureNotice", p.strFailureNotice},
        {"strFouten", p.strFouten},
        {"iLeesFouten", i(p.iLeesFouten)},
        {"bGelezen", b(p.bGelezen)},
    };
}

struct KeyDefault {
    const char* section;
    const char* key;
    const char* value;
};

// What a read stores for each key the file lacks.
const KeyDefault kReadDefaults[] = {
    {"instellingen", "email_adres", ""},
    {"instellingen", "Email_Afzender", ""},
    {"instellingen", "email_reply", ""},
    {"instellingen", "SMTP_Host", ""},
    {"instellingen", "POP3_Host", ""},
    {"instellingen", "POP3_Account", ""},
    {"instellingen", "POP3_Pass", ""},
    {"instellingen", "SMTP_Account", ""},
    {"instellingen", "SMTP_Pass", ""},
    {"instellingen", "SMTP_Authorize", "NEE"},
    {"instellingen", "Versturen_Aan", ""},
    {"instellingen", "Locatie_Stuurfiles", "c:\\veldar32\\scheduler\\zendpost\\"},
    {"instellingen", "Controleren_Aan", ""},
    {"instellingen", "Lan", ""},
    {"instellingen", "Controleren_Minuten", ""},
    {"instellingen", "Controleren_Actie", ""},
    {"instellingen", "Controleren_Run", ""},
    {"instellingen", "Verbinding", ""},
    {"instellingen", "MaxTimeOutSecs", "600"},
    {"instellingen", "TimeOutUserSetting", "1"},
    {"Modem", "ResetString", "ATZ"},
    {"Modem", "InitString", "AT&F"},
    {"Modem", "DialString", "ATDT"},
    {"SMS", "SMS_Centrale", "0653131313"},
    {"SMS", "SMS_Type", "0"},
    {"instellingen", "ExtraLog", "NEE"},
    {"instellingen", "SMTP_Separte", "NEE"},
    {"instellingen", "POP3_ALT", "NEE"},
    {"instellingen", "SMTP_ALT", "NEE"},
    {"instellingen", "POP3_Port", "110"},
    {"instellingen", "SMTP_Port", "25"},
    {"instellingen", "ScrambleKey", "77"},
    {"instellingen", "SMTP_Security", "NONE"},
    {"instellingen", "POP3_Security", "NONE"},
    {"instellingen", "CAFile", ""},
    {"instellingen", "ZipEncryption", "AES256"},
    {"instellingen", "MaxUnpackMB", "1024"},
    {"instellingen", "SMTP_MaxPerSession", "100"},
    {"instellingen", "SMTP_KeepOpenMs", "2000"},
    {"instellingen", "FTP_KeepOpenMs", "2000"},
    {"instellingen", "SMTP_PassCommand", ""},
    {"instellingen", "POP3_PassCommand", ""},
    {"instellingen", "SFTP_HostKey", ""},
    {"instellingen", "SFTP_KeyFile", ""},
    // OAuth2 log-on and the IMAP mailbox.
    {"instellingen", "SMTP_Auth", "PASSWORD"},
    {"instellingen", "POP3_Auth", "PASSWORD"},
    {"instellingen", "SMTP_TokenCommand", ""},
    {"instellingen", "POP3_TokenCommand", ""},
    {"instellingen", "SMTP_AuthMech", ""},
    {"instellingen", "POP3_AuthMech", ""},
    {"instellingen", "Receive_Protocol", "POP3"},
    {"instellingen", "IMAP_Folder", "INBOX"},
    {"instellingen", "IMAP_Security", "NONE"},
    {"instellingen", "IMAP_MoveTo", ""},
    {"instellingen", "AgentName", ""},
    // A GSM modem's SIM.
    {"SMS", "SMS_Pin", ""},
    {"SMS", "SMS_MaxParts", "6"},
    {"instellingen", "FailureNotice", "DESKTOP"},
};

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string ini = dir.file("QLX_MAIL.Ini");

    // Reads a file holding only `lines` under [instellingen]; the object forgets its file
    // afterwards so that its destruction leaves the file as the read left it.
    void ReadInstellingen(Zendpost_Props& p, const std::string& lines)
    {
        WriteBytes(ini, "[instellingen]\r\n" + lines);
        p.strIniFileName = ini;
        p.GetIniEntries();
        p.strIniFileName.clear();
    }
};

TEST_F(SettingsFile, WrittenValuesReadBackUnchanged)
{
    {
        Zendpost_Props p;
        p.strIniFileName = ini;
        p.strEmail_Adres = "zendpost@example.nl";
        p.setEmail_Afzender("Veldar@Zendpost");
        p.strEmail_Reply = "reply@example.nl";
        p.strSMTP_Host = "smtp.example.nl";
        p.strPOP3_Host = "pop.example.nl";
        p.strPOP3_Account = "popuser";
        p.strPOP3_Pass = "pop;pass=x";
        p.strSMTP_Account = "smtpuser";
        p.strSMTP_Pass = "s3cret";
        p.bSMTP_authorize = true;
        p.bVersturen_Aan = true;
        p.strLocatie_Stuurfiles = "D:\\opdrachten\\";
        p.bControleren_Aan = true;
        p.bLan = true;
        p.iControleren_Minuten = 15;
        p.iControleren_Actie = -3;
        p.strControleren_Run = "C:\\run.exe /q";
        p.strVerbinding = "Inbellen KPN";
        p.iMaxTimeOutSecs = 600; // not written: reads the default again
        p.iTimeOutUserSetting = 7;
        p.strModem_Poort = "COM4";
        p.strResetString = "ATZ0";
        p.strInitString = "AT&F1";
        p.strDialString = "ATDP";
        p.strSMS_Centrale = "0612345678";
        p.iSMSType = 2;
        p.bLogging = true;
        p.bSeparateMail = true;
        p.bPop3port = true;
        p.bSMTPport = true;
        p.iPop3Port = 995;
        p.iSMTPPort = 40025;
        p.iScrambleKey = 200;
        p.strSMTP_Security = "STARTTLS";
        p.strPOP3_Security = "TLS";
        p.strCAFile = "/etc/zendpost/ca.pem";
        p.strZipEncryption = "PKWARE";
        p.strSFTP_HostKey = "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8";
        p.strSFTP_KeyFile = "/home/op/.ssh/id_ed25519";
        p.iSMTP_MaxPerSession = 20;
        p.iSMTP_KeepOpenMs = 0;
        p.iFTP_KeepOpenMs = 5000;
        // OAuth2 log-on and the IMAP mailbox.
        p.strSMTP_Auth = "XOAUTH2";
        p.strPOP3_Auth = "OAUTHBEARER";
        p.strSMTP_TokenCommand = "oauth2-token --account \"smtp user\"";
        p.strPOP3_TokenCommand = "/usr/bin/fetch-token pop";
        p.strSMTP_AuthMech = "NTLM";
        p.strPOP3_AuthMech = "GSSAPI";
        p.strReceive_Protocol = "IMAP";
        p.strIMAP_Folder = "Orders/In";
        p.strIMAP_Security = "TLS";
        p.strIMAP_MoveTo = "Orders/Done";
        p.strAgentName = "agent-2_b";
        p.strSMS_Pin = "0815";
        p.iSMS_MaxParts = 9;
        p.strFailureNotice = "TRAY";
        p.WriteIniEntries();

        Zendpost_Props q;
        q.strIniFileName = ini;
        q.GetIniEntries();
        EXPECT_EQ(Values(q), Values(p));

        // A copy takes every value but not the file, so it never writes.
        Zendpost_Props copy;
        copy.CopyValuesFrom(q);
        EXPECT_TRUE(copy.strIniFileName.empty());
        EXPECT_EQ(Values(copy), Values(q));
        q.strIniFileName.clear();
        p.strIniFileName.clear();
    }
}

TEST_F(SettingsFile, MissingInstellingenReadsAndStoresTheDefaults)
{
    WriteBytes(ini, "[Modem]\r\nModem_Poort=COM3\r\n[View]\r\nMainLeft=1200\r\n");
    Zendpost_Props p;
    p.strIniFileName = ini;
    p.GetIniEntries();
    p.strIniFileName.clear();

    EXPECT_EQ(p.strLocatie_Stuurfiles, "c:\\veldar32\\scheduler\\zendpost\\");
    EXPECT_EQ(p.iMaxTimeOutSecs, 600);
    EXPECT_EQ(p.iTimeOutUserSetting, 1);
    EXPECT_EQ(p.iPop3Port, 110);
    EXPECT_EQ(p.iSMTPPort, 25);
    EXPECT_EQ(p.strModem_Poort, "COM3");
    EXPECT_EQ(p.strSMS_Centrale, "0653131313");
    EXPECT_EQ(p.iScrambleKey, 77);
    EXPECT_EQ(p.strSMTP_Security, "NONE");
    EXPECT_EQ(p.strPOP3_Security, "NONE");
    EXPECT_EQ(p.strZipEncryption, "AES256");
    EXPECT_FALSE(p.bLogging);
    EXPECT_FALSE(p.bSMTP_authorize);

    const IniText file(ReadBytes(ini));
    for (const auto& d : kReadDefaults) {
        auto v = file.value(d.section, d.key);
        ASSERT_TRUE(v.has_value()) << d.section << "/" << d.key;
        EXPECT_EQ(*v, d.value) << d.section << "/" << d.key;
    }
    EXPECT_EQ(file.value("Modem", "Modem_Poort"), "COM3");
    EXPECT_EQ(file.value("View", "MainLeft"), "1200");
}

// The agent's name goes into file names in a shared folder.
TEST_F(SettingsFile, AnAgentNameKeepsOnlyWhatAFileNameCanCarry)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {" ws-07 ", "ws-07"}, {"a/b\\c.d", "a_b_c_d"}, {"é", "__"}, {std::string(40, 'x'), std::string(32, 'x')}};
    for (const auto& [stored, read] : cases) {
        WriteBytes(ini, "[instellingen]\r\nAgentName=" + stored + "\r\n");
        Zendpost_Props p;
        p.strIniFileName = ini;
        p.GetIniEntries();
        p.strIniFileName.clear();
        EXPECT_EQ(p.strAgentName, read) << stored;
    }
}

// The file is read once; what a read returns and stores is what reading each key from the
// file, one after the other, returns and stores.
TEST_F(SettingsFile, OneReadingGivesWhatReadingKeyByKeyGives)
{
    const std::string sentinel = "$%&^*(";
    const std::string files[] = {
        "; comment\r\n[ INSTELLINGEN ]\r\n smtp_host = mail.example.org \r\nSMTP_Host=second\r\n"
        ";POP3_Host=commented\r\nPOP3_Host\r\nVerbinding=" + sentinel + "\r\n[Modem\r\nModem_Poort=COM4\r\n"
        "[instellingen]\r\nCAFile=later\r\n",
        "",
        "\xEF\xBB\xBF[SMS]\nSMS_Type=2\n[instellingen]\nPOP3_Port=  2110  \nSMTP_Host=a=b",
        "CAFile=before any section\r\n[modem]\rmodem_poort=COM9\r[instellingen]\r\nExtraLog=aan\r\n",
    };
    // The keys in the order they are read.
    std::vector<KeyDefault> order;
    for (const auto& d : kReadDefaults) {
        if (std::string(d.key) == "ResetString") order.push_back({"Modem", "Modem_Poort", "COM1"});
        order.push_back(d);
    }
    for (const auto& text : files) {
        SCOPED_TRACE(text);
        WriteBytes(ini, text);
        Zendpost_Props p;
        p.strIniFileName = ini;
        p.GetIniEntries();
        p.strIniFileName.clear();
        const std::string once = ReadBytes(ini);

        WriteBytes(ini, text);
        std::map<std::string, std::string> byKey;
        veldar::h_IniFile iniFile;
        for (const auto& d : order) byKey[d.key] = iniFile.GetIniEntry(d.section, d.key, ini, std::string(d.value));
        EXPECT_EQ(once, ReadBytes(ini));

        EXPECT_EQ(p.strSMTP_Host, byKey["SMTP_Host"]);
        EXPECT_EQ(p.strPOP3_Host, byKey["POP3_Host"]);
        EXPECT_EQ(p.strVerbinding, byKey["Verbinding"]);
        EXPECT_EQ(p.strCAFile, byKey["CAFile"]);
        EXPECT_EQ(p.strModem_Poort, byKey["Modem_Poort"]);
        EXPECT_EQ(p.iSMSType, std::stoi(byKey["SMS_Type"]));
        EXPECT_EQ(p.iPop3Port, std::stoi(byKey["POP3_Port"]));
        EXPECT_EQ(p.bLogging, byKey["ExtraLog"] == "aan");
    }
}

TEST_F(SettingsFile, BooleansReadJaAndAanOnly)
{
    const std::pair<const char*, bool> cases[] = {
        {"aan", true}, {"AAN", true}, {"Ja", true}, {"JA", true}, {"  ja  ", true}, {"yes", false},
        {"NEE", false}, {"1", false}, {"True", false}, {"", false}, {"JAA", false},
    };
    for (const auto& [text, expected] : cases) {
        Zendpost_Props p;
        ReadInstellingen(p, std::string("ExtraLog=") + text + "\r\n");
        EXPECT_EQ(p.bLogging, expected) << "ExtraLog=" << text;
    }
}

TEST_F(SettingsFile, IntegersReadTheLeadingNumber)
{
    // Beyond the 16-bit range a value is pinned to the nearest end; halves round to even.
    const std::pair<const char*, std::int16_t> cases[] = {
        {"", 0},        {"abc", 0},          {"8110", 8110}, {"995abc", 995}, {" 42", 42},
        {"-17", -17},   {"70000", 32767},    {"-40000", -32768}, {"12.5", 12}, {"13.5", 14},
        {"32767", 32767}, {"99999999999999999999", 32767},
    };
    for (const auto& [text, expected] : cases) {
        Zendpost_Props p;
        ReadInstellingen(p, std::string("Controleren_Minuten=") + text + "\r\n");
        EXPECT_EQ(p.iControleren_Minuten, expected) << "Controleren_Minuten=" << text;
    }
}

TEST_F(SettingsFile, PortsReadUnsignedAndOutOfRangeIsLoggedAndDefaulted)
{
    MemoryLogSink sink;
    zendpost::LogConfig().sink = &sink;
    struct Case {
        const char* text;
        std::uint16_t expected;
        bool logged;
    };
    const Case cases[] = {
        {"40025", 40025, false}, {"65535", 65535, false}, {"32768", 32768, false}, {"995abc", 995, false},
        {"", 0, false},          {"abc", 0, false},       {"65536", 0, true},      {"-1", 0, true},
        {"70000", 0, true},      {"99999999999999999999", 0, true},
    };
    for (const bool smtp : {true, false}) {
        const std::string key = smtp ? "SMTP_Port" : "POP3_Port";
        const std::uint16_t fallback = smtp ? 25 : 110;
        for (const Case& c : cases) {
            sink.detail.clear();
            Zendpost_Props p;
            ReadInstellingen(p, key + "=" + c.text + "\r\n");
            const std::uint16_t expected = c.logged ? fallback : c.expected;
            EXPECT_EQ(smtp ? p.iSMTPPort : p.iPop3Port, expected) << key << "=" << c.text;
            ASSERT_EQ(sink.detail.size(), c.logged ? 1u : 0u) << key << "=" << c.text;
            if (c.logged) {
                EXPECT_NE(sink.detail[0].find(key + "=" + c.text + " is not a port number"), std::string::npos)
                    << sink.detail[0];
            }
        }
    }
    zendpost::LogConfig().sink = nullptr;
}

TEST_F(SettingsFile, TimeOutUserSettingNeverReadsZero)
{
    const std::pair<const char*, std::int16_t> cases[] = {{"0", 1}, {"", 1}, {"x", 1}, {"7", 7}, {"10", 10}};
    for (const auto& [text, expected] : cases) {
        Zendpost_Props p;
        ReadInstellingen(p, std::string("TimeOutUserSetting=") + text + "\r\n");
        EXPECT_EQ(p.iTimeOutUserSetting, expected) << "TimeOutUserSetting=" << text;
    }
}

TEST_F(SettingsFile, ScrambleKeyOutsideAByteReadsTheDefault)
{
    const std::pair<const char*, std::int16_t> cases[] = {
        {"0", 0}, {"255", 255}, {"13", 13}, {"256", 77}, {"-1", 77}, {"70000", 77},
    };
    for (const auto& [text, expected] : cases) {
        Zendpost_Props p;
        ReadInstellingen(p, std::string("ScrambleKey=") + text + "\r\n");
        EXPECT_EQ(p.iScrambleKey, expected) << "ScrambleKey=" << text;
    }
}

TEST_F(SettingsFile, MaxPartsOutsideOneByteReadsTheDefault)
{
    const std::pair<const char*, std::int16_t> cases[] = {
        {"1", 1}, {"255", 255}, {"10", 10}, {"0", 6}, {"256", 6}, {"-2", 6}, {"", 6},
    };
    for (const auto& [text, expected] : cases) {
        Zendpost_Props p;
        WriteBytes(ini, std::string("[SMS]\r\nSMS_MaxParts=") + text + "\r\n");
        p.strIniFileName = ini;
        p.GetIniEntries();
        p.strIniFileName.clear();
        EXPECT_EQ(p.iSMS_MaxParts, expected) << "SMS_MaxParts=" << text;
    }
}

TEST_F(SettingsFile, SessionLimitsOutOfRangeReadTheDefaults)
{
    struct Case {
        const char* line;
        std::int16_t maxPerSession, smtpKeepOpen, ftpKeepOpen;
    };
    const Case cases[] = {
        {"SMTP_MaxPerSession=1\r\nSMTP_KeepOpenMs=0\r\nFTP_KeepOpenMs=0\r\n", 1, 0, 0},
        {"SMTP_MaxPerSession=0\r\nSMTP_KeepOpenMs=-1\r\nFTP_KeepOpenMs=-20\r\n", 100, 2000, 2000},
        {"SMTP_MaxPerSession=-5\r\nSMTP_KeepOpenMs=x\r\n", 100, 0, 2000},
    };
    for (const Case& c : cases) {
        Zendpost_Props p;
        ReadInstellingen(p, c.line);
        EXPECT_EQ(p.iSMTP_MaxPerSession, c.maxPerSession) << c.line;
        EXPECT_EQ(p.iSMTP_KeepOpenMs, c.smtpKeepOpen) << c.line;
        EXPECT_EQ(p.iFTP_KeepOpenMs, c.ftpKeepOpen) << c.line;
    }
}

TEST_F(SettingsFile, SenderNameShowsBlankForAtButKeepsItStored)
{
    Zendpost_Props p;
    WriteBytes(ini, "[instellingen]\r\nEmail_Afzender=Veldar@Zendpost\r\n");
    p.strIniFileName = ini;
    p.GetIniEntries();
    EXPECT_EQ(p.strEmail_Afzender(), "Veldar Zendpost");
    EXPECT_EQ(p.rawEmail_Afzender(), "Veldar@Zendpost");

    p.setEmail_Afzender("a@b@c");
    EXPECT_EQ(p.strEmail_Afzender(), "a b c");
    p.WriteIniEntries();
    p.strIniFileName.clear();
    EXPECT_EQ(IniText(ReadBytes(ini)).value("instellingen", "Email_Afzender"), "a@b@c");
}

TEST_F(SettingsFile, SavedBooleansAreJaNeeAndIntegersPlainDecimals)
{
    Zendpost_Props p;
    p.strIniFileName = ini;
    p.bLan = true;
    p.bLogging = true;
    p.iControleren_Actie = -5;
    p.iPop3Port = 110;
    p.WriteIniEntries();
    p.strIniFileName.clear();

    const IniText file(ReadBytes(ini));
    const std::pair<const char*, const char*> expected[] = {
        {"SMTP_Authorize", "NEE"}, {"Versturen_Aan", "NEE"}, {"Controleren_Aan", "NEE"}, {"Lan", "JA"},
        {"ExtraLog", "JA"},        {"SMTP_Separte", "NEE"},  {"POP3_ALT", "NEE"},        {"SMTP_ALT", "NEE"},
        {"Controleren_Minuten", "0"}, {"Controleren_Actie", "-5"}, {"TimeOutUserSetting", "0"},
        {"POP3_Port", "110"},      {"SMTP_Port", "0"},       {"ScrambleKey", "77"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(file.value("instellingen", key), value) << key;
    EXPECT_EQ(file.value("SMS", "SMS_Type"), "0");
}

TEST_F(SettingsFile, WrittenFileHoldsTheKeysInOrderWithCrLf)
{
    Zendpost_Props p;
    p.strIniFileName = ini;
    p.WriteIniEntries();
    p.strIniFileName.clear();

    const std::string bytes = ReadBytes(ini);
    const IniText file(bytes);
    std::vector<std::string> instellingen;
    for (const auto& e : file.entries)
        if (e.section == "instellingen") instellingen.push_back(e.key);
    std::vector<std::string> expected;
    for (const auto& d : kReadDefaults)
        if (std::string(d.section) == "instellingen" && std::string(d.key) != "MaxTimeOutSecs")
            expected.push_back(d.key);
    EXPECT_EQ(instellingen, expected);
    EXPECT_NE(bytes.find("[Modem]\r\nModem_Poort=\r\nResetString=\r\n"), std::string::npos);
}

TEST(SettingsKeys, KeyNamesListEveryKeyInTheOrderOfTheFile)
{
    std::vector<std::string> expected{"Modem/Modem_Poort"};
    for (const auto& d : kReadDefaults) expected.push_back(std::string(d.section) + "/" + d.key);
    // Modem_Poort has no read default of its own in the table above; it comes after TimeOutUserSetting.
    std::vector<std::string> names = Zendpost_Props::KeyNames();
    ASSERT_FALSE(names.empty());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(names.front(), "instellingen/email_adres");
    EXPECT_EQ(names.back(), "instellingen/FailureNotice");
}

TEST_F(SettingsFile, MissingFileKeepsNewObjectValuesAndCreatesNothing)
{
    Zendpost_Props fresh;
    Zendpost_Props p;
    p.strIniFileName = ini;
    p.GetIniEntries();
    EXPECT_FALSE(std::filesystem::exists(ini));
    p.strIniFileName.clear();
    EXPECT_EQ(Values(p), Values(fresh));
    EXPECT_EQ(p.iTimeOutUserSetting, 0);
    EXPECT_EQ(p.strLocatie_Stuurfiles, "");
    // The scrambling key is usable without a settings file.
    EXPECT_EQ(p.iScrambleKey, Zendpost_Props::kDefaultScrambleKey);
}

// A process that only looks (the command line's subcommands) reads what the agent reads,
// defaults included, and leaves the file as it was, also when the object goes.
TEST_F(SettingsFile, ReadingWithoutWritingGivesTheDefaultsAndLeavesTheFile)
{
    const std::string text = "[Modem]\r\nModem_Poort=COM3\r\n[instellingen]\r\nScrambleKey=12\r\n";
    WriteBytes(ini, text);
    {
        Zendpost_Props p;
        p.ReadIniEntries(ini);
        EXPECT_EQ(p.strIniFileName, "");
        EXPECT_EQ(p.strLocatie_Stuurfiles, "c:\\veldar32\\scheduler\\zendpost\\");
        EXPECT_EQ(p.strModem_Poort, "COM3");
        EXPECT_EQ(p.iScrambleKey, 12);
        EXPECT_EQ(p.iSMTPPort, 25);
    }
    EXPECT_EQ(ReadBytes(ini), text);

    const std::string missing = dir.file("none.Ini");
    Zendpost_Props p;
    p.ReadIniEntries(missing);
    EXPECT_EQ(p.strLocatie_Stuurfiles, "c:\\veldar32\\scheduler\\zendpost\\");
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A later read with writing writes again.
    p.strIniFileName = ini;
    p.GetIniEntries();
    p.strIniFileName.clear();
    EXPECT_NE(ReadBytes(ini), text);
}

TEST_F(SettingsFile, MaxTimeOutSecsIsNeverWritten)
{
    {
        Zendpost_Props p;
        p.strIniFileName = ini;
        p.iMaxTimeOutSecs = 1234;
        p.WriteIniEntries();
        p.strIniFileName.clear();
    }
    EXPECT_FALSE(IniText(ReadBytes(ini)).value("instellingen", "MaxTimeOutSecs").has_value());

    // A value put there by hand survives every save.
    WriteBytes(ini, "[instellingen]\r\nMaxTimeOutSecs=900\r\n");
    Zendpost_Props p;
    p.strIniFileName = ini;
    p.GetIniEntries();
    EXPECT_EQ(p.iMaxTimeOutSecs, 900);
    p.iMaxTimeOutSecs = 5;
    p.WriteIniEntries();
    p.strIniFileName.clear();
    EXPECT_EQ(IniText(ReadBytes(ini)).value("instellingen", "MaxTimeOutSecs"), "900");
}

TEST_F(SettingsFile, CreatedFileIsOwnerOnly)
{
    {
        Zendpost_Props p;
        p.strIniFileName = ini;
        p.strSMTP_Pass = "geheim";
        p.WriteIniEntries();
        p.strIniFileName.clear();
    }
    using std::filesystem::perms;
    const auto mode = std::filesystem::status(ini).permissions() & perms::all;
    EXPECT_EQ(mode, perms::owner_read | perms::owner_write);
}

TEST_F(SettingsFile, DestructionSavesOnlyANamedObject)
{
    {
        Zendpost_Props p;
        p.strIniFileName = ini;
        p.bLan = true;
        p.strVerbinding = "Inbellen";
    }
    const IniText file(ReadBytes(ini));
    EXPECT_EQ(file.value("instellingen", "Lan"), "JA");
    EXPECT_EQ(file.value("instellingen", "Verbinding"), "Inbellen");

    // Without a name nothing is written anywhere; an unwritable name is no reason to throw.
    { Zendpost_Props unnamed; unnamed.bLan = true; }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_NO_THROW({
        Zendpost_Props p;
        p.strIniFileName = dir.file("no/such/folder/QLX_MAIL.Ini");
    });
}

} // namespace
