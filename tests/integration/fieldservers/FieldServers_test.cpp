// Mail servers as they are set up in the field, through the real program (`zendpost AUTO`):
// log-on mechanisms listed before the password ones (GSSAPI, NTLM), mechanisms that fail,
// certificates with faults, IPv6 and international names, addresses outside ASCII. The peers
// are a dovecot listing GSSAPI first and aiosmtpd servers (tests/servers/start-pop3-mechs.sh,
// start-smtp-field.sh); every test marks its messages with a token of its own.

#include "ChildProgram.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fieldservers_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pipeline_test::ChildProgram;

// Returns the variable's value, or `fallback` when it is unset or empty, so an exported empty
// variable still takes the default port or name.
std::string Env(const char* name, const std::string& fallback = {})
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Creates the parent folders, then replaces the file; binary mode keeps the CRLF line ends
// exactly.
void WriteBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadBytes(const fs::path& file) { return ChildProgram::Read(file); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FieldServers : public ::testing::Test {
protected:
    // Skips every test when the peer folder variable is unset. Otherwise builds a tree of its own,
    // with the work folder, the command folder with ANSWERS, the runtime folder and IN, and a base
    // of settings each test adds to; Run writes settings_ out on every call, so a change between
    // two calls counts from the next one.
    void SetUp() override
    {
        peers_ = Env("ZENDPOST_TEST_PEERS");
        if (peers_.empty()) GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: no test peers";
        std::random_device rd;
        // The token, "fs<pid>x<random>", marks subjects and addresses so Envelopes and the receive
        // filter see only this test's messages.
        token_ = "fs" + std::to_string(::getpid()) + "x" + std::to_string(rd() % 1000000);
        root_ = fs::temp_directory_path() / ("zendpost_field_" + token_);
        workDir_ = root_ / "VELDAR32" / "ZENDPOST";
        commandDir_ = root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST";
        fs::create_directories(workDir_);
        fs::create_directories(commandDir_ / "ANSWERS");
        fs::create_directories(root_ / "run");
        fs::create_directories(root_ / "IN");
        settings_ = {{"Locatie_Stuurfiles", "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\"},
                     {"Lan", "JA"},
                     {"ExtraLog", "JA"},
                     {"Email_Afzender", "Veldar Verkoop"},
                     {"email_adres", "verkoop@veldar.test"}};
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    std::string MechsUser() const { return Env("ZENDPOST_MECHS_USER", Env("ZENDPOST_TEST_USER", "zendtest") + "@field.test"); }
    std::string Password() const { return Env("ZENDPOST_TEST_PASS", "geheim123"); }
    std::string Port(const char* name, const char* fallback) const { return Env(name, fallback); }

    // The settings of the receiving mailbox on the mechanisms dovecot.
    void Mailbox(const std::string& protocol, const std::string& host, const std::string& password)
    {
        // Points receiving at `host` with the mechanisms account; the POP3_ keys serve IMAP as
        // well. A host in the form "[addr]:port" already carries its port, so no port setting is
        // written; otherwise POP3_ALT and the port come from the environment, 21144 for IMAP and
        // 21111 for POP3.
        const bool imap = protocol == "IMAP";
        settings_["Receive_Protocol"] = protocol;
        settings_["POP3_Host"] = host;
        settings_["POP3_Account"] = MechsUser();
        settings_["POP3_Pass"] = password;
        if (!Contains(host, "]:")) {
            settings_["POP3_ALT"] = "JA";
            settings_["POP3_Port"] =
                imap ? Port("ZENDPOST_IMAP_MECHS_PORT", "21144") : Port("ZENDPOST_POP3_MECHS_PORT", "21111");
        }
    }

    // The SMTP server of the field on `port`, logging on with the mechanisms account.
    void Sender(const std::string& host, const std::string& port, const std::string& password)
    {
        // With an empty port, SMTP_ALT and SMTP_Port are not written; a port an earlier call set
        // stays in settings_.
        settings_["SMTP_Host"] = host;
        if (!port.empty()) {
            settings_["SMTP_ALT"] = "JA";
            settings_["SMTP_Port"] = port;
        }
        settings_["SMTP_Authorize"] = "JA";
        settings_["SMTP_Account"] = MechsUser();
        settings_["SMTP_Pass"] = password;
    }

    // A message in the mechanisms dovecot's mailbox, with the test's token in its subject.
    void Deliver(const std::string& name)
    {
        // The message is written in the maildir's tmp folder and then renamed into new, so the
        // mail server never finds it half written; mode 0644 lets the server read a file this test
        // created.
        const fs::path box = fs::path(peers_) / "dovecot-mechs" / "mail" / MechsUser() / "Maildir";
        // "<token>.<name>" serves as the file name and inside the Message-ID.
        const std::string id = token_ + "." + name;
        const std::string message = "From: Supplier <orders@supplier.example>\r\nTo: shop@example.com\r\nSubject: " +
                                    token_ + " " + name + "\r\nMessage-ID: <" + id +
                                    "@supplier.example>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
                                    "Content-Type: text/plain\r\n\r\nbody of " + name + "\r\n";
        const fs::path tmp = box / "tmp" / id;
        WriteBytes(tmp, message);
        ::chmod(tmp.c_str(), 0644);
        fs::rename(tmp, box / "new" / id);
    }

    std::vector<std::string> ReceiveItem() const
    {
        // Receives only messages whose subject holds the token; one attempt, so a refusal shows in
        // the answer at once.
        return {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN", "ONDERWERP=" + token_, "VERWIJDER=1", "POGINGEN=1"};
    }

    std::vector<std::string> SendItem(const std::string& address) const
    {
        // One attempt, so a failed log-on or refusal is the answer at once and is not retried.
        return {"OPDRACHT=SEND_MAIL", "ADRES=" + address, "ONDERWERP=Field " + token_, "BODY=[hello field]",
                "POGINGEN=1"};
    }

    // Runs one command file with these items through `zendpost AUTO`; the result section of
    // each item afterwards.
    std::vector<std::map<std::string, std::string>> Run(const std::vector<std::vector<std::string>>& items)
    {
        // The settings file is written anew from settings_, whose keys come out in the map's
        // sorted order.
        std::string ini;
        for (const auto& [key, value] : settings_) ini += key + "=" + value + "\r\n";
        WriteBytes(workDir_ / "QLX_MAIL.Ini", "[instellingen]\r\n" + ini);
        // Every call uses the same request, field.ini, answered in ANSWERS/R.INI, with item
        // sections I1, I2, ... in the order of `items`; the old answer is deleted first so an
        // answer from an earlier call is never read.
        std::string command = "[OPDRACHT]\r\nOMSCHRIJVING=Field\r\nID=1\r\nVAN=TEST\r\nAAN=ZENDPOST2\r\n"
                              "TERUGMELDING=.\\ANSWERS\\R.INI\r\nPOGINGEN=1\r\n[ITEMS]\r\n";
        for (std::size_t i = 0; i < items.size(); ++i)
            command += "ITEM" + std::to_string(i + 1) + "=I" + std::to_string(i + 1) + "\r\n";
        for (std::size_t i = 0; i < items.size(); ++i) {
            command += "[I" + std::to_string(i + 1) + "]\r\n";
            for (const auto& line : items[i]) command += line + "\r\n";
        }
        fs::remove(commandDir_ / "ANSWERS" / "R.INI");
        WriteBytes(commandDir_ / "field.ini", command);
        ChildProgram program({"AUTO"}, {{"ZENDPOST_ROOT", root_.string()},
                                         {"ZENDPOST_HEADLESS", "1"},
                                         {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                                         {"QT_QPA_PLATFORM", "offscreen"}},
                             root_);
        EXPECT_TRUE(program.started());
        // Exit code 0 is expected even when items fail, since an item's failure goes into its
        // result section, not into the exit code.
        const auto code = program.waitExit(240s);
        output_ = program.errors();
        EXPECT_EQ(code, std::optional<int>(0)) << output_;

        // Parses the answer: a "[ITEMn]" header picks section n-1, any other header ends the
        // current section, and each KEY=value line inside one is split at the first '='. "[ITEM2]"
        // then "RESULTAAT= 0" gives sections[1]["RESULTAAT"] == " 0", leading space kept, which is
        // why the tests compare with " 0".
        std::vector<std::map<std::string, std::string>> sections(items.size());
        std::istringstream in(ReadBytes(commandDir_ / "ANSWERS" / "R.INI"));
        int current = -1;
        for (std::string line; std::getline(in, line);) {
            // Lines end in CRLF; getline leaves the CR, which is cut off here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only a header with a digit right after "[ITEM" counts; stoi reads the digits and
            // stops at ']'.
            if (line.starts_with("[ITEM") && line.size() > 5 && std::isdigit(static_cast<unsigned char>(line[5]))) {
                current = std::stoi(line.substr(5)) - 1;
                continue;
            }
            if (line.starts_with("[")) current = -1;
            const auto eq = line.find('=');
            // Sections numbered beyond the items given, and lines outside any item section, are
            // ignored.
            if (current >= 0 && current < static_cast<int>(items.size()) && eq != std::string::npos)
                sections[static_cast<std::size_t>(current)][line.substr(0, eq)] = line.substr(eq + 1);
        }
        return sections;
    }

    std::string Trace() const { return ReadBytes(workDir_ / "Zendpost_trace.txt"); }
    std::string ErrorLog() const { return ReadBytes(workDir_ / "Zendpost_LogE.csv"); }
    std::string Diagnostics() const
    {
        return "output:\n" + output_ + "\nlog:\n" + ReadBytes(workDir_ / "Zendpost_Log.csv") + "\ntrace:\n" + Trace();
    }

    // What the field SMTP servers took for this test: the envelopes that name its token.
    std::vector<std::string> Envelopes() const
    {
        // Keeps an envelope when its JSON, or the message in maildir/new with the same name minus
        // ".json", holds the token; a missing folder gives an empty list through the error_code.
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(peers_) / "smtp-field" / "envelopes", ec)) {
            const std::string json = ReadBytes(e.path());
            if (Contains(json, token_) || Contains(ReadBytes(fs::path(peers_) / "smtp-field" / "maildir" / "new" /
                                                             e.path().stem()),
                                                   token_))
                found.push_back(json);
        }
        return found;
    }

    std::string peers_, token_, output_;
    fs::path root_, workDir_, commandDir_;
    std::map<std::string, std::string> settings_;
};

// ------------------------------------------------------------------ log-on mechanisms

struct ReceiveCase {
    const char* name;
    const char* protocol;
    const char* host;          // "[::1]:" gets the port appended
    const char* refused;       // the mechanism the server refuses first, as sent
    const char* accepted;      // the mechanism that logs on, as sent
};

// Makes gtest print a case by its name instead of its raw bytes.
[[maybe_unused]] void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class PasswordMechanisms : public FieldServers, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(PasswordMechanisms, APasswordGoesOnlyToPasswordMechanismsUntilOneWorks)
{
    // The host "[::1]:" is completed with the protocol's port, e.g. "[::1]:21111"; Mailbox then
    // writes no port setting. "::1" without brackets has no "]:" in it, so it gets the port
    // setting instead.
    const ReceiveCase& c = GetParam();
    std::string host = c.host;
    if (host == "[::1]:")
        host += std::string(c.protocol) == "IMAP" ? Port("ZENDPOST_IMAP_MECHS_PORT", "21144")
                                                 : Port("ZENDPOST_POP3_MECHS_PORT", "21111");
    Mailbox(c.protocol, host, Password());
    Deliver("one");
    const auto result = Run({ReceiveItem()});
    // The result keeps the leading space of the answer file, hence " 0".
    EXPECT_EQ(result[0].at("RESULTAAT"), " 0") << Diagnostics();
    EXPECT_EQ(result[0].at("MELDING"), "No Errors");
    const std::string trace = Trace();
    // The server lists GSSAPI first; without Kerberos it is never tried.
    for (const char* verb : {"send: AUTH GSSAPI", "AUTHENTICATE GSSAPI"}) EXPECT_FALSE(Contains(trace, verb)) << trace;
    // The first place each mechanism appears in the trace; the refused one must come first, since
    // the program moves from it to the next password mechanism.
    const auto refused = trace.find(c.refused);
    const auto accepted = trace.find(c.accepted);
    ASSERT_NE(refused, std::string::npos) << trace;
    ASSERT_NE(accepted, std::string::npos) << trace;
    EXPECT_LT(refused, accepted);
}

INSTANTIATE_TEST_SUITE_P(
    FieldDovecot, PasswordMechanisms,
    ::testing::Values(ReceiveCase{"Pop3", "POP3", "127.0.0.1", "send: AUTH CRAM-MD5", "send: AUTH PLAIN"},
                      ReceiveCase{"Imap", "IMAP", "127.0.0.1", "AUTHENTICATE CRAM-MD5", "AUTHENTICATE PLAIN"},
                      ReceiveCase{"Pop3OverIpv6WithThePortInTheName", "POP3", "[::1]:", "send: AUTH CRAM-MD5",
                                  "send: AUTH PLAIN"},
                      ReceiveCase{"ImapOverIpv6", "IMAP", "::1", "AUTHENTICATE CRAM-MD5", "AUTHENTICATE PLAIN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldServers, AWrongPasswordIsRefusedNamingEveryMechanismTried)
{
    // The wrong password holds the token, so the check that the trace never shows it in clear
    // cannot match anything else; POP3's PASS shows as asterisks.
    const std::string wrong = "wrong-" + token_;
    const struct {
        const char* protocol;
        const char* melding;
        const char* lastSent; // the protocol's own log-on, after the SASL mechanisms
    } cases[] = {
        {"POP3", "the server refused the log-on with CRAM-MD5, PLAIN, LOGIN, USER (server: -ERR [AUTH] Authentication failed.)",
         "send: PASS ********"},
        {"IMAP", "the server refused the log-on with CRAM-MD5, PLAIN, LOGIN, LOGIN command (server: NO "
                 "[AUTHENTICATIONFAILED] Authentication failed.)",
         " LOGIN \"" },
    };
    // Each case clears the trace and the error log first, so their checks see only its own run;
    // Mailbox overwrites the receive settings of the case before it.
    for (const auto& c : cases) {
        fs::remove(workDir_ / "Zendpost_trace.txt");
        fs::remove(workDir_ / "Zendpost_LogE.csv");
        Mailbox(c.protocol, "127.0.0.1", wrong);
        const auto result = Run({ReceiveItem()});
        const std::string melding = result[0].at("MELDING");
        EXPECT_TRUE(Contains(melding, c.melding)) << melding << Diagnostics();
        EXPECT_TRUE(Contains(ErrorLog(), c.melding)) << ErrorLog();
        const std::string trace = Trace();
        EXPECT_TRUE(Contains(trace, c.lastSent)) << trace;
        EXPECT_FALSE(Contains(trace, wrong));
    }
}

TEST_F(FieldServers, AMechanismTheSettingNamesIsTheOnlyOneTried)
{
    // GSSAPI without a Kerberos ticket cannot begin; no password mechanism steps in.
    Mailbox("IMAP", "127.0.0.1", Password());
    // The setting is given in lower case, while the answer names GSSAPI.
    settings_["POP3_AuthMech"] = "gssapi";
    auto result = Run({ReceiveItem()});
    // Without a Kerberos ticket the item ends with RESULTAAT 4, and the trace must hold none of
    // the password mechanisms or a plain LOGIN.
    EXPECT_EQ(result[0].at("RESULTAAT"), " 4");
    EXPECT_TRUE(Contains(result[0].at("MELDING"), "the GSSAPI log-on could not be started here")) << result[0].at("MELDING");
    std::string trace = Trace();
    for (const char* verb : {"AUTHENTICATE CRAM-MD5", "AUTHENTICATE PLAIN", "AUTHENTICATE LOGIN", " LOGIN "})
        EXPECT_FALSE(Contains(trace, verb)) << verb << "\n" << trace;

    // NTLM goes to the server, which refuses it.
    Sender("127.0.0.1", Port("ZENDPOST_SMTP_MECHS_PORT", "21026"), Password());
    // NTLM only: the server's 454 reply is passed on, CRAM-MD5 is not tried after it, and nothing
    // is delivered.
    settings_["SMTP_AuthMech"] = "NTLM";
    result = Run({SendItem("ntlm." + token_ + "@example.test")});
    EXPECT_TRUE(Contains(result[0].at("MELDING"), "the server refused the log-on with NTLM (server: 454 4.7.0 "
                                                  "Temporary authentication failure)"))
        << result[0].at("MELDING");
    trace = Trace();
    EXPECT_TRUE(Contains(trace, "send: AUTH NTLM")) << trace;
    EXPECT_FALSE(Contains(trace, "send: AUTH CRAM-MD5")) << trace;
    EXPECT_TRUE(Envelopes().empty());
}

TEST_F(FieldServers, SmtpServersListingGssapiAndNtlmGetThePassword)
{
    // GSSAPI NTLM CRAM-MD5 LOGIN: CRAM-MD5 is the strongest that takes a password.
    Sender("127.0.0.1", Port("ZENDPOST_SMTP_MECHS_PORT", "21026"), Password());
    auto result = Run({SendItem("mechs." + token_ + "@example.test")});
    EXPECT_EQ(result[0].at("RESULTAAT"), " 0") << result[0].at("MELDING") << Diagnostics();
    std::string trace = Trace();
    EXPECT_TRUE(Contains(trace, "send: AUTH CRAM-MD5")) << trace;
    for (const char* verb : {"send: AUTH GSSAPI", "send: AUTH NTLM", "send: AUTH LOGIN"})
        EXPECT_FALSE(Contains(trace, verb)) << verb << "\n" << trace;

    // NTLM CRAM-MD5 LOGIN, where CRAM-MD5 fails: LOGIN follows.
    fs::remove(workDir_ / "Zendpost_trace.txt");
    Sender("127.0.0.1", Port("ZENDPOST_SMTP_CRAMFAIL_PORT", "21027"), Password());
    result = Run({SendItem("cramfail." + token_ + "@example.test")});
    EXPECT_EQ(result[0].at("RESULTAAT"), " 0") << result[0].at("MELDING") << Diagnostics();
    trace = Trace();
    ASSERT_TRUE(Contains(trace, "send: AUTH CRAM-MD5")) << trace;
    // CRAM-MD5 is tried first and fails on this server; LOGIN after it delivers.
    EXPECT_LT(trace.find("send: AUTH CRAM-MD5"), trace.find("send: AUTH LOGIN")) << trace;
    EXPECT_FALSE(Contains(trace, "send: AUTH NTLM")) << trace;

    // Both deliveries so far, on the mechanisms server and the CRAM-MD5 failing one, logged on as
    // the mechanisms account, whose name each envelope records under "user".
    const auto envelopes = Envelopes();
    ASSERT_EQ(envelopes.size(), 2u);
    for (const auto& json : envelopes) EXPECT_TRUE(Contains(json, "\"user\": \"" + MechsUser() + "\"")) << json;

    // A wrong password: both mechanisms named, with the server's answer.
    Sender("127.0.0.1", Port("ZENDPOST_SMTP_CRAMFAIL_PORT", "21027"), "wrong-" + token_);
    result = Run({SendItem("wrong." + token_ + "@example.test")});
    EXPECT_TRUE(Contains(result[0].at("MELDING"), "the server refused the log-on with CRAM-MD5, LOGIN (server: 535 "
                                                  "5.7.8 Authentication credentials invalid)"))
        << result[0].at("MELDING");
    EXPECT_EQ(Envelopes().size(), 2u);
}

// ------------------------------------------------------------------ replies and addresses

TEST_F(FieldServers, AMissingImapFolderIsReportedWithTheServersAnswerToSelect)
{
    // The plain IMAP test server on ZENDPOST_IMAP_PORT (21143) with the ordinary test user; the
    // folder name holds the token, so that folder is not on the server.
    settings_["Receive_Protocol"] = "IMAP";
    settings_["POP3_Host"] = "127.0.0.1";
    settings_["POP3_ALT"] = "JA";
    settings_["POP3_Port"] = Port("ZENDPOST_IMAP_PORT", "21143");
    settings_["POP3_Account"] = Env("ZENDPOST_TEST_USER", "zendtest");
    settings_["POP3_Pass"] = Password();
    settings_["IMAP_Folder"] = "Nope" + token_;
    const auto result = Run({ReceiveItem()});
    const std::string melding = result[0].at("MELDING");
    EXPECT_TRUE(Contains(melding, "(server: NO ")) << melding;
    EXPECT_TRUE(Contains(melding, "Nope" + token_)) << melding;
    // The answer quotes the server's reply to selecting the folder, not the LOGOUT exchange that
    // ends the session.
    EXPECT_FALSE(Contains(melding, "LOGOUT")) << melding;
    EXPECT_TRUE(Contains(ErrorLog(), "(server: NO ")) << ErrorLog();
}

TEST_F(FieldServers, AddressesOutsideAsciiGoOutWithSmtputf8OrAreRefusedOneByOne)
{
    const std::string plain = "plain." + token_ + "@example.test";
    // Local parts with two-byte UTF-8 characters, next to an ASCII address.
    const std::string jurgen = "j\xC3\xBCrgen." + token_ + "@example.test";
    const std::string rene = "ren\xC3\xA9." + token_ + "@example.test";

    // Over IPv6 with the port in the name; the server offers SMTPUTF8.
    Sender("[::1]:" + Port("ZENDPOST_SMTP_MECHS_PORT", "21026"), "", Password());
    // The addresses of one item are separated by ';'.
    auto result = Run({SendItem(jurgen + ";" + plain)});
    EXPECT_EQ(result[0].at("RESULTAAT"), " 0") << result[0].at("MELDING") << Diagnostics();
    auto envelopes = Envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_TRUE(Contains(envelopes[0], "j\\u00fcrgen." + token_) || Contains(envelopes[0], "j\xC3\xBCrgen." + token_))
        << envelopes[0];

    // This server does not: each such recipient is named, nothing goes out.
    Sender("127.0.0.1", Port("ZENDPOST_SMTP_CRAMFAIL_PORT", "21027"), Password());
    // This server offers no SMTPUTF8: each non-ASCII recipient is named in the answer, joined by
    // "; ", the ASCII one is not named, and no envelope is added, so the count stays at 1.
    result = Run({SendItem(jurgen + ";" + plain + ";" + rene)});
    const std::string melding = result[0].at("MELDING");
    EXPECT_NE(result[0].at("RESULTAAT"), " 0");
    EXPECT_TRUE(Contains(melding, "recipient <" + jurgen + "> refused; recipient <" + rene +
                                      "> refused: the server does not offer SMTPUTF8"))
        << melding;
    EXPECT_FALSE(Contains(melding, plain)) << melding;
    EXPECT_EQ(Envelopes().size(), 1u);
}

TEST_F(FieldServers, InternationalHostNamesAreLookedUpInTheirAsciiForm)
{
    // A UTF-8 host name under .invalid, so the lookup must fail; the answer must name the ASCII
    // form "xn--bcher-kva.invalid", which shows the name was converted before it was looked up.
    Sender("b\xC3\xBC" "cher.invalid", "", Password());
    const auto result = Run({SendItem("idn." + token_ + "@example.test")});
    EXPECT_TRUE(Contains(result[0].at("MELDING"), "xn--bcher-kva.invalid")) << result[0].at("MELDING");
}

// ------------------------------------------------------------------ TLS

struct TlsCase {
    const char* name;
    const char* portVariable;
    // Phrases that must all be in MELDING; "$CA" stands for the CA file path of the test.
    std::vector<std::string> says;
};

[[maybe_unused]] void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class TlsFaults : public FieldServers, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsFaults, TheRefusalSaysWhatTheCertificateSaysAndWhatToDo)
{
    const TlsCase& c = GetParam();
    // The CA file is ZENDPOST_TEST_CA, else tls/ca.pem in the peers folder; it goes into the
    // CAFile setting and replaces "$CA" in the expected phrases.
    const std::string ca = Env("ZENDPOST_TEST_CA", peers_ + "/tls/ca.pem");
    settings_["SMTP_Host"] = "127.0.0.1";
    settings_["SMTP_ALT"] = "JA";
    // An unset port variable gives port 0.
    settings_["SMTP_Port"] = Port(c.portVariable, "0");
    settings_["SMTP_Security"] = "TLS";
    settings_["CAFile"] = ca;
    const auto result = Run({SendItem("tls." + token_ + "@example.test")});
    const std::string melding = result[0].at("MELDING");
    for (std::string said : c.says) {
        if (said == "$CA") said = ca;
        EXPECT_TRUE(Contains(melding, said)) << "wanted: " << said << "\nMELDING: " << melding;
    }
    // The first phrase of each case must also be in the error log, not only in the answer.
    EXPECT_TRUE(Contains(ErrorLog(), c.says.front())) << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(
    FaultyServers, TlsFaults,
    ::testing::Values(
        TlsCase{"Expired", "ZENDPOST_SMTPS_EXPIRED_PORT",
                {"certificate has expired", "the certificate of \"CN = localhost\" expired on ", " UTC (valid from ",
                 "The server's certificate must be renewed"}},
        TlsCase{"NotYetValid", "ZENDPOST_SMTPS_FUTURE_PORT",
                {"certificate is not yet valid", "is valid only from ", "Check this computer's clock"}},
        TlsCase{"SelfSigned", "ZENDPOST_SMTPS_SELFSIGNED_PORT",
                {"self-signed certificate", "is self-signed (issuer \"CN = localhost, O = Zendpost self-signed\")",
                 "put the issuer's CA certificate (PEM) into the file of the setting CAFile (", "$CA"}},
        TlsCase{"WrongName", "ZENDPOST_SMTPS_WRONGNAME_PORT",
                {"the certificate is made out to mail.example.org, smtp.example.org, not to 127.0.0.1"}},
        TlsCase{"OldTls", "ZENDPOST_SMTPS_OLDTLS_PORT",
                {"the server accepts none of the TLS versions this program speaks (TLS 1.2 and 1.3)",
                 "must be brought up to date"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fieldservers_test
