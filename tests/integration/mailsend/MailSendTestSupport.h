#pragma once
// Mail send through the real program: a drive root per test with settings and command files,
// `zendpost AUTO` run until it ends by itself, and what the SMTP test peer received read back
// from its maildir and envelopes. The peer is shared by parallel tests: every test marks its
// recipients and subjects with a token of its own.

#include "ChildProgram.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mailsend_test {

namespace fs = std::filesystem;
using pipeline_test::ChildProgram;
using namespace std::chrono_literals;

inline std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

inline std::string Lines(const std::vector<std::vector<std::string>>& blocks)
{
    std::string text;
    for (const auto& block : blocks)
        for (const auto& line : block) text += line + "\r\n";
    return text;
}

inline void WriteBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const fs::path& file) { return ChildProgram::Read(file); }

inline std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The texts of the log lines (field 6 without its level word), in order.
inline std::vector<std::string> LogTexts(const std::string& csv)
{
    std::vector<std::string> texts;
    static const std::regex line(R"re(^"[^"]*";[^;]*;"";"[^"]*";-?\d+;"(?:Info|Error|Critical Error) -?\d+: (.*)";$)re");
    for (const std::string& l : SplitCrLf(csv)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) texts.push_back(m[1]);
    }
    return texts;
}

// True when `wanted` occurs in `all` in this order (other lines may lie between).
inline bool InOrder(const std::vector<std::string>& all, const std::vector<std::string>& wanted)
{
    auto it = all.begin();
    for (const std::string& w : wanted) {
        it = std::find(it, all.end(), w);
        if (it == all.end()) return false;
        ++it;
    }
    return true;
}

inline std::size_t CountOf(const std::vector<std::string>& all, const std::string& value)
{
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), value));
}

// One message as the peer stored it, with its envelope.
struct Received {
    std::string name;
    fs::path file;
    std::string raw;
    std::string mailFrom;
    std::vector<std::string> rcptTos;
    bool tls = false;
    std::string user; // "" when no log-in
    std::string connection; // the client's address and port: names the session

    // The top-level header block.
    std::string HeaderBlock() const { return raw.substr(0, raw.find("\r\n\r\n") + 2); }
    // The value of the first top-level header of that name (unfolded); nullopt when absent.
    std::optional<std::string> Header(const std::string& name) const
    {
        const std::string block = HeaderBlock();
        std::size_t pos = 0;
        while (pos < block.size()) {
            std::size_t end = block.find("\r\n", pos);
            if (end == std::string::npos) end = block.size();
            std::string line = block.substr(pos, end - pos);
            pos = end + 2;
            if (line.size() > name.size() && line[name.size()] == ':' &&
                std::equal(name.begin(), name.end(), line.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                std::string value = line.substr(name.size() + 1);
                while (pos < block.size() && (block[pos] == ' ' || block[pos] == '\t')) {
                    end = block.find("\r\n", pos);
                    value += block.substr(pos, end - pos);
                    pos = end + 2;
                }
                return value.substr(value.find_first_not_of(' ') == std::string::npos ? value.size()
                                                                                        : value.find_first_not_of(' '));
            }
        }
        return std::nullopt;
    }
    // The body after the top-level headers.
    std::string Body() const
    {
        const auto at = raw.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : raw.substr(at + 4);
    }
};

inline std::vector<std::string> JsonStrings(const std::string& text)
{
    std::vector<std::string> values;
    static const std::regex item(R"re("((?:[^"\\]|\\.)*)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) values.push_back((*it)[1]);
    return values;
}

inline Received ReadReceived(const fs::path& file, const fs::path& envelopes)
{
    Received r;
    r.name = file.filename().string();
    r.file = file;
    r.raw = ReadBytes(file);
    const std::string json = ReadBytes(envelopes / (r.name + ".json"));
    std::smatch m;
    if (std::regex_search(json, m, std::regex(R"re("mail_from":\s*"([^"]*)")re"))) r.mailFrom = m[1];
    if (std::regex_search(json, m, std::regex(R"re("rcpt_tos":\s*\[([^\]]*)\])re"))) r.rcptTos = JsonStrings(m[1]);
    r.tls = json.find("\"tls\": true") != std::string::npos;
    if (std::regex_search(json, m, std::regex(R"re("user":\s*"([^"]*)")re"))) r.user = m[1];
    if (std::regex_search(json, m, std::regex(R"re("connection":\s*"([^"]*)")re"))) r.connection = m[1];
    return r;
}

// A minimal SMTP server for what the real peer never does: it stays silent after the
// connection, or it takes a whole message and then never answers.
class ScriptedSmtpServer {
public:
    enum class Mode { Silent, StallAfterData };

    explicit ScriptedSmtpServer(Mode mode) : mode_(mode)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port setting holds 16 bits with a sign: a port below 32768.
        std::random_device rd;
        for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
            const int candidate = 22000 + static_cast<int>(rd() % 10000);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(candidate));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) port_ = candidate;
        }
        ::listen(listener_, 8);
        thread_ = std::thread([this] { Run(); });
    }

    ~ScriptedSmtpServer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const Client& c : clients_) ::close(c.fd);
        ::close(listener_);
    }

    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_.load(); }
    int messagesTaken() const { return messages_.load(); }

private:
    struct Client {
        int fd;
        std::string buffer;
        bool inData = false;
    };

    void Send(int fd, const std::string& text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

    void Run()
    {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ++connections_;
                    clients_.push_back({fd, {}, false});
                    if (mode_ == Mode::StallAfterData) Send(fd, "220 stall.test ESMTP\r\n");
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Client& c = clients_[i - 1];
                char buf[65536];
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                if (mode_ == Mode::Silent) continue;
                c.buffer.append(buf, static_cast<std::size_t>(n));
                Answer(c);
            }
            clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.fd < 0; }),
                           clients_.end());
        }
    }

    void Answer(Client& c)
    {
        for (;;) {
            if (c.inData) {
                const auto end = c.buffer.find("\r\n.\r\n");
                if (end == std::string::npos) return;
                // The whole message is in: no answer ever comes.
                c.buffer.erase(0, end + 5);
                c.inData = false;
                ++messages_;
                continue;
            }
            const auto eol = c.buffer.find("\r\n");
            if (eol == std::string::npos) return;
            std::string line = c.buffer.substr(0, eol);
            c.buffer.erase(0, eol + 2);
            std::string verb = line.substr(0, 4);
            std::transform(verb.begin(), verb.end(), verb.begin(), [](char ch) { return std::toupper(ch); });
            if (verb == "EHLO") Send(c.fd, "250-stall.test\r\n250 8BITMIME\r\n");
            else if (verb == "HELO") Send(c.fd, "250 stall.test\r\n");
            else if (verb == "DATA") { Send(c.fd, "354 go on\r\n"); c.inData = true; }
            else if (verb == "QUIT") Send(c.fd, "221 bye\r\n");
            else Send(c.fd, "250 OK\r\n");
        }
    }

    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> messages_{0};
    std::vector<Client> clients_;
    std::thread thread_;
};

class MailSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers_ = Env("ZENDPOST_TEST_PEERS");
        if (peers_.empty()) GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: no test peers";
        smtpPort_ = Env("ZENDPOST_SMTP_PORT").empty() ? "21025" : Env("ZENDPOST_SMTP_PORT");
        std::random_device rd;
        token_ = "ms" + std::to_string(::getpid()) + "x" + std::to_string(rd() % 1000000);
        root_ = fs::temp_directory_path() / ("zendpost_mailsend_" + token_ + "_" + std::to_string(rd()));
        workDir_ = root_ / "VELDAR32" / "ZENDPOST";
        commandDir_ = root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST";
        fs::create_directories(workDir_);
        fs::create_directories(commandDir_ / "ANSWERS");
        fs::create_directories(root_ / "run");
        settings_ = {
            {"Locatie_Stuurfiles", "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\"},
            {"SMTP_Host", "127.0.0.1"},
            {"SMTP_ALT", "JA"},
            {"SMTP_Port", smtpPort_},
            {"Lan", "JA"},
            {"Email_Afzender", "Veldar Verkoop"},
            {"email_adres", "verkoop@veldar.test"},
        };
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    // An address of this test only.
    std::string Addr(const std::string& who) const { return who + "." + token_ + "@example.test"; }

    fs::path Out(const std::string& name) const { return commandDir_ / "OUT" / name; }

    // The settings file from settings_ (section "instellingen").
    void WriteSettings()
    {
        std::string text = "[instellingen]\r\n";
        for (const auto& [key, value] : settings_) text += key + "=" + value + "\r\n";
        WriteBytes(workDir_ / "QLX_MAIL.Ini", text);
    }

    // A command file "<name>.ini" with one section per item; the header answers to
    // ANSWERS\<name>.INI.
    void Command(const std::string& name, int pogingen,
                 const std::vector<std::pair<std::string, std::vector<std::string>>>& items)
    {
        std::vector<std::string> lines = {"[OPDRACHT]",    "OMSCHRIJVING=Mail " + name, "ID=" + name, "VAN=ORDERS",
                                          "AAN=ZENDPOST2", "TERUGMELDING=.\\ANSWERS\\" + name + ".INI",
                                          "POGINGEN=" + std::to_string(pogingen), "[ITEMS]"};
        for (std::size_t i = 0; i < items.size(); ++i)
            lines.push_back("ITEM" + std::to_string(i + 1) + "=" + items[i].first);
        for (const auto& [section, entries] : items) {
            lines.push_back("[" + section + "]");
            lines.insert(lines.end(), entries.begin(), entries.end());
        }
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        WriteBytes(commandDir_ / (name + ".ini"), text);
    }

    // Runs `zendpost AUTO` until it ends by itself; false when it had to be killed.
    bool RunAuto(std::map<std::string, std::string> extraEnv = {}, std::chrono::seconds cap = 240s)
    {
        WriteSettings();
        std::map<std::string, std::string> env = {{"ZENDPOST_ROOT", root_.string()},
                                                  {"ZENDPOST_HEADLESS", "1"},
                                                  {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                                                  {"QT_QPA_PLATFORM", "offscreen"}};
        for (auto& [k, v] : extraEnv) env[k] = v;
        ChildProgram program({"AUTO"}, env, root_);
        EXPECT_TRUE(program.started());
        const auto code = program.waitExit(cap);
        output_ = program.errors();
        EXPECT_EQ(code, std::optional<int>(0)) << Diagnostics();
        return code.has_value();
    }

    std::string Answer(const std::string& name) const { return ReadBytes(commandDir_ / "ANSWERS" / (name + ".INI")); }
    std::string LogFile() const { return ReadBytes(workDir_ / "Zendpost_Log.csv"); }
    std::string ErrorLog() const { return ReadBytes(workDir_ / "Zendpost_LogE.csv"); }
    std::string ProcFile() const { return ReadBytes(workDir_ / "Zendpost_Proc.dat"); }
    fs::path TraceFile() const { return workDir_ / "Zendpost_trace.txt"; }
    std::vector<std::string> Logged() const { return LogTexts(LogFile()); }
    std::string Diagnostics() const { return "program output:\n" + output_ + "\nlog:\n" + LogFile(); }

    // Settings of an SMTP log-on over STARTTLS with the test peer's account and trace on.
    void UseTlsLogOn(const std::string& user, const std::string& pass)
    {
        const std::string ca = Env("ZENDPOST_TEST_CA");
        ASSERT_FALSE(ca.empty());
        settings_["SMTP_Security"] = "STARTTLS";
        settings_["CAFile"] = ca;
        settings_["SMTP_Authorize"] = "JA";
        settings_["SMTP_Account"] = user;
        settings_["SMTP_Pass"] = pass;
        settings_["ExtraLog"] = "JA";
    }

    // The trace shows the password's place, but neither the password nor its SASL PLAIN form.
    void ExpectTraceHidesPassword(const std::string& user, const std::string& pass) const
    {
        const std::string trace = ReadBytes(TraceFile());
        EXPECT_NE(trace.find("********"), std::string::npos) << trace;
        EXPECT_EQ(trace.find(pass), std::string::npos);
        const std::string plain = QByteArray::fromStdString(std::string("\0", 1) + user + std::string("\0", 1) + pass)
                                      .toBase64()
                                      .toStdString();
        EXPECT_EQ(trace.find(plain), std::string::npos);
        EXPECT_EQ(trace.find(QByteArray::fromStdString(pass).toBase64().toStdString()), std::string::npos);
    }

    // The messages of this test the peer took, in the order they arrived.
    std::vector<Received> Messages() const
    {
        std::vector<Received> found;
        const fs::path smtp = fs::path(peers_) / "smtp";
        std::error_code ec;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(smtp / "maildir" / "new", ec), end; !ec && it != end; it.increment(ec))
            files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            Received r = ReadReceived(f, smtp / "envelopes");
            const bool ours = std::any_of(r.rcptTos.begin(), r.rcptTos.end(),
                                          [&](const std::string& a) { return a.find(token_) != std::string::npos; });
            if (ours) found.push_back(std::move(r));
        }
        return found;
    }

    // The value of `key` in section `section` of an INI text; nullopt when absent.
    static std::optional<std::string> IniValue(const std::string& text, const std::string& section,
                                               const std::string& key)
    {
        bool in = false;
        for (const std::string& line : SplitCrLf(text)) {
            if (!line.empty() && line.front() == '[') {
                in = line == "[" + section + "]";
                continue;
            }
            if (in && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        }
        return std::nullopt;
    }

    std::string peers_;
    std::string smtpPort_;
    std::string token_;
    fs::path root_;
    fs::path workDir_;
    fs::path commandDir_;
    std::map<std::string, std::string> settings_;
    std::string output_;
};

// The tail every item section of a mail send answer shares.
inline std::vector<std::string> ItemTail(const std::string& melding, int resultaat, int result_pog,
                                         const std::vector<std::string>& bestanden = {},
                                         const std::string& zip = "NEE", const std::string& zipPass = "",
                                         const std::vector<std::string>& afterZipPass = {})
{
    std::vector<std::string> lines = {"MELDING=" + melding, "RESULTAAT= " + std::to_string(resultaat),
                                      "RESULT_POG= " + std::to_string(result_pog)};
    for (std::size_t i = 0; i < bestanden.size(); ++i)
        lines.push_back("BESTAND" + std::to_string(i + 1) + "=" + bestanden[i]);
    lines.insert(lines.end(), {"ZIP=" + zip, "UNZIP=NEE", "ZIP_PASS=" + zipPass});
    lines.insert(lines.end(), afterZipPass.begin(), afterZipPass.end());
    lines.insert(lines.end(), {"VANAF_DATUM=19000101", "EMAIL_APART=NEE", "FTP_PASV=NEE", "SECURE=0"});
    return lines;
}

inline std::vector<std::string> AnswerHeader(const std::string& name, int pogingen, std::size_t items)
{
    std::vector<std::string> lines = {"[OPDRACHT]",
                                      "OMSCHRIJVING=Mail " + name,
                                      "ID=" + name,
                                      "AAN=ORDERS",
                                      "VAN=ZENDPOST2",
                                      "TERUGMELDING=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\ANSWERS\\" + name + ".INI",
                                      "pogingen=" + std::to_string(pogingen),
                                      "[ITEMS]"};
    for (std::size_t i = 1; i <= items; ++i) lines.push_back("ITEM" + std::to_string(i) + "=ITEM" + std::to_string(i));
    return lines;
}

inline const std::string kBase = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";

} // namespace mailsend_test
