#pragma once
// What the receive tests share: a drive root with settings and command files for the real
// program, messages built as a mail server stores them, a look at the mailbox through curl,
// and a POP3 server that stops answering at a chosen point.

#include "ChildProgram.h"

#include "../../unit/mailclients/MailPeers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mailrecv_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string CrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Base64 in lines of 76 characters, as mail carries it.
inline std::string Base64Lines(const std::string& bytes)
{
    const std::string flat = mailtest::Base64(bytes);
    std::string out;
    for (std::size_t at = 0; at < flat.size(); at += 76) out += flat.substr(at, 76) + "\r\n";
    return out;
}

struct Attachment {
    std::string name;
    std::string bytes;
};

struct Mail {
    std::string subject;
    std::string id; // without angle brackets
    std::string date = "Mon, 01 Jan 2024 10:00:00 +0000";
    std::string from = "\"Order Desk\" <orders@supplier.example>";
    std::string to = "Shop <shop@example.com>, stock@warehouse.example";
    std::string body = "See attached.";
    std::vector<Attachment> attachments;

    // The message as the server hands it out.
    std::string Bytes() const
    {
        std::string head = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
                           ">\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\n";
        if (attachments.empty()) return head + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
        const std::string boundary = "=_part_" + id;
        std::string text = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        text += "--" + boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
        for (const auto& a : attachments) {
            text += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + a.name +
                    "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
                    a.name + "\"\r\n\r\n" + Base64Lines(a.bytes);
        }
        return text + "--" + boundary + "--\r\n";
    }
};

// The lines of a CSV log without their timestamps (the second field).
inline std::vector<std::string> LogLinesWithoutTime(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::string line : mailtest::Lines(text)) {
        const std::size_t first = line.find(';');
        const std::size_t second = first == std::string::npos ? first : line.find(';', first + 1);
        if (second != std::string::npos) line.erase(first, second - first);
        lines.push_back(line);
    }
    return lines;
}

inline std::string Logged(const std::string& text, const char* level = "Error")
{
    return "\"ZENDPOST\";\"\";\"\";0;\"" + std::string(level) + " 0: " + text + "\";";
}

// Whether `wanted` appear in `lines` in this order (other lines may come between).
inline bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    std::size_t at = 0;
    for (const auto& line : lines)
        if (at < wanted.size() && line == wanted[at]) ++at;
    return at == wanted.size();
}

// "KEY=VALUE" lines of one section of an INI text.
inline std::map<std::string, std::string> Section(const std::string& text, const std::string& name)
{
    std::map<std::string, std::string> values;
    bool inside = false;
    for (const auto& line : mailtest::Lines(text)) {
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + name + "]";
            continue;
        }
        const auto eq = line.find('=');
        if (inside && eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The BESTANDn values of a result section, in order.
inline std::vector<std::string> Files(const std::map<std::string, std::string>& section)
{
    std::vector<std::string> files;
    for (int n = 1;; ++n) {
        const auto it = section.find("BESTAND" + std::to_string(n));
        if (it == section.end()) return files;
        files.push_back(it->second);
    }
}

inline std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A drive root for one run of the program, removed afterwards.
class DriveRoot {
public:
    DriveRoot() : root_(fs::temp_directory_path() / ("zendpost_mailrecv_" + mailtest::UniqueToken()))
    {
        fs::create_directories(WorkDir());
        fs::create_directories(CommandDir() / "ANSWERS");
        fs::create_directories(root_ / "run");
        fs::create_directories(In());
    }
    ~DriveRoot()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    DriveRoot(const DriveRoot&) = delete;
    DriveRoot& operator=(const DriveRoot&) = delete;

    const fs::path& Root() const { return root_; }
    fs::path WorkDir() const { return root_ / "VELDAR32" / "ZENDPOST"; }
    fs::path CommandDir() const { return root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST"; }
    // The folder the items receive into: C:\IN.
    fs::path In() const { return root_ / "IN"; }

    // The settings of a POP3 mailbox on 127.0.0.1 with its own port, on a LAN.
    void Settings(int port, const std::string& account, const std::string& password,
                  const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> lines = {"[instellingen]",
                                          "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\",
                                          "POP3_Host=127.0.0.1",
                                          "POP3_ALT=JA",
                                          "POP3_Port=" + std::to_string(port),
                                          "POP3_Account=" + account,
                                          "POP3_Pass=" + password,
                                          "Lan=JA"};
        lines.insert(lines.end(), more.begin(), more.end());
        mailtest::WriteBytes(WorkDir() / "QLX_MAIL.Ini", CrLf(lines));
    }

    // A command file answered in ANSWERS\<answer>.INI with the given item sections
    // (each a name and its lines).
    void Command(const std::string& answer,
                 const std::vector<std::pair<std::string, std::vector<std::string>>>& items) const
    {
        std::vector<std::string> lines = {"[OPDRACHT]", "OMSCHRIJVING=Receive " + answer, "ID=1", "VAN=TEST",
                                          "AAN=ZENDPOST2", "TERUGMELDING=.\\ANSWERS\\" + answer + ".INI",
                                          "POGINGEN=1", "[ITEMS]"};
        for (std::size_t i = 0; i < items.size(); ++i)
            lines.push_back("ITEM" + std::to_string(i + 1) + "=" + items[i].first);
        for (const auto& [name, itemLines] : items) {
            lines.push_back("[" + name + "]");
            lines.insert(lines.end(), itemLines.begin(), itemLines.end());
        }
        mailtest::WriteBytes(CommandDir() / (answer + ".ini"), CrLf(lines));
    }

    // Runs `zendpost AUTO` until it ends by itself; false when it had to be killed.
    bool RunAuto(std::chrono::seconds limit = 120s)
    {
        const auto code = Run({}, limit);
        return code.has_value() && *code == 0;
    }

    // The same with more environment; the exit code, nullopt when it had to be killed.
    std::optional<int> Run(const std::map<std::string, std::string>& more, std::chrono::seconds limit = 120s)
    {
        std::map<std::string, std::string> env = {{"ZENDPOST_ROOT", root_.string()},
                                                  {"ZENDPOST_HEADLESS", "1"},
                                                  {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                                                  {"QT_QPA_PLATFORM", "offscreen"}};
        for (const auto& [key, value] : more) env[key] = value;
        pipeline_test::ChildProgram program({"AUTO"}, env, root_);
        const auto code = program.waitExit(limit);
        output_ += program.errors();
        return code;
    }

    std::string Answer(const std::string& answer) const
    {
        return mailtest::ReadBytes(CommandDir() / "ANSWERS" / (answer + ".INI"));
    }
    std::map<std::string, std::string> Item(const std::string& answer, int n) const
    {
        return Section(Answer(answer), "ITEM" + std::to_string(n));
    }
    std::string Work(const std::string& name) const { return mailtest::ReadBytes(WorkDir() / name); }
    std::vector<std::string> Log() const { return LogLinesWithoutTime(Work("Zendpost_Log.csv")); }
    std::vector<std::string> ProcessedRecords() const { return mailtest::Lines(Work("Zendpost_Proc.dat")); }
    std::string Diagnostics() const
    {
        return "program output:\n" + output_ + "\nlog:\n" + Work("Zendpost_Log.csv") + "\nerrors:\n" +
               Work("Zendpost_LogE.csv");
    }

private:
    fs::path root_;
    std::string output_;
};

// The mailbox as a second POP3 session sees it, through curl.
inline std::string CurlPop3(const mailtest::Peers& peers, const std::string& user, const std::string& path)
{
    const std::string command = "curl -s --max-time 60 -u '" + user + ":" + peers.password + "' 'pop3://" +
                                peers.host + ":" + std::to_string(peers.pop3) + "/" + path + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// The subjects of the messages on the server, in mailbox order.
inline std::vector<std::string> SubjectsOnServer(const mailtest::Peers& peers, const std::string& user)
{
    std::vector<std::string> subjects;
    for (const auto& entry : mailtest::Lines(CurlPop3(peers, user, ""))) {
        std::istringstream fields(entry);
        int number = 0;
        if (!(fields >> number)) continue;
        for (const auto& line : mailtest::Lines(CurlPop3(peers, user, std::to_string(number)))) {
            if (line.rfind("Subject: ", 0) == 0) {
                subjects.push_back(line.substr(9));
                break;
            }
        }
    }
    return subjects;
}

// A POP3 server on 127.0.0.1 that serves one message and, on its n-th connection, stops
// answering at the n-th point of `stalls`: before its greeting, at the listing, or at the fetch.
class StallingPop3 {
public:
    enum class Stall { Greeting, Listing, Fetch };

    explicit StallingPop3(std::vector<Stall> stalls) : stalls_(std::move(stalls))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The POP3 port setting is a 16-bit signed number: a port below 32768.
        std::random_device rd;
        for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
            const int candidate = 22000 + static_cast<int>(rd() % 10000);
            address.sin_port = htons(static_cast<std::uint16_t>(candidate));
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) port_ = candidate;
        }
        if (port_ == 0 || ::listen(listener_, 8) != 0) {
            port_ = 0;
            return;
        }
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~StallingPop3()
    {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : sessions_) t.join();
        ::close(listener_);
    }
    StallingPop3(const StallingPop3&) = delete;
    StallingPop3& operator=(const StallingPop3&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    void Accept()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int n = connections_++;
            const Stall stall = n < static_cast<int>(stalls_.size()) ? stalls_[n] : Stall::Fetch;
            sessions_.emplace_back([this, fd, stall] { Serve(fd, stall); });
        }
    }

    // One line from the client; false once it has gone or the server stops.
    bool ReadLine(int fd, std::string& pending, std::string& line)
    {
        for (;;) {
            const auto end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (stop_) return false;
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[1024];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    static void Send(int fd, const std::string& text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

    void Serve(int fd, Stall stall)
    {
        std::string pending;
        std::string line;
        const auto silent = [&] {
            while (ReadLine(fd, pending, line)) {
            }
        };
        if (stall == Stall::Greeting) {
            silent();
        } else {
            Send(fd, "+OK ready\r\n");
            while (ReadLine(fd, pending, line)) {
                const std::string verb = line.substr(0, line.find(' '));
                // A log-on by SASL PLAIN, as current servers offer it, takes one connection;
                // USER alone costs the client a second one.
                if (verb == "CAPA") Send(fd, "+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n");
                else if (verb == "AUTH") {
                    if (line.find(' ', 5) == std::string::npos) {
                        Send(fd, "+ \r\n");
                        if (!ReadLine(fd, pending, line)) break;
                    }
                    Send(fd, "+OK logged in\r\n");
                } else if (verb == "USER" || verb == "PASS" || verb == "NOOP") Send(fd, "+OK\r\n");
                else if (verb == "STAT") Send(fd, "+OK 1 200\r\n");
                else if (verb == "LIST" && stall == Stall::Listing) silent();
                else if (verb == "LIST") Send(fd, "+OK\r\n1 200\r\n.\r\n");
                else if (verb == "TOP")
                    Send(fd, "+OK\r\nFrom: a@example.com\r\nSubject: stuck\r\nMessage-ID: <stuck@example.com>\r\n.\r\n");
                else if (verb == "RETR") silent();
                else if (verb == "QUIT") {
                    Send(fd, "+OK bye\r\n");
                    break;
                } else Send(fd, "-ERR unknown\r\n");
            }
        }
        ::close(fd);
    }

    std::vector<Stall> stalls_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::vector<std::thread> sessions_;
};

} // namespace mailrecv_test
