#pragma once
// The real test peers (dovecot for POP3, aiosmtpd for SMTP) as the tests see them, a private
// mailbox per test, and the means to wait for a client and record what it reports.

#include "TestTempDir.h"
#include "network/transfer/MailClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mailtest {

namespace fs = std::filesystem;

inline std::string Env(const char* name, const std::string& fallback = {})
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Skips the calling test when the peers are not running.
#define SKIP_WITHOUT_PEERS()                                                                     \
    do {                                                                                         \
        if (::mailtest::Env("ZENDPOST_TEST_PEERS").empty())                                      \
            GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: the test peers are not running";    \
    } while (false)

struct Peers {
    std::string root = Env("ZENDPOST_TEST_PEERS");
    std::string host = "127.0.0.1";
    int pop3 = std::stoi(Env("ZENDPOST_POP3_PORT", "21110"));
    int pop3s = std::stoi(Env("ZENDPOST_POP3S_PORT", "21995"));
    int smtp = std::stoi(Env("ZENDPOST_SMTP_PORT", "21025"));
    int smtps = std::stoi(Env("ZENDPOST_SMTPS_PORT", "21465"));
    int imap = std::stoi(Env("ZENDPOST_IMAP_PORT", "21143"));
    int imaps = std::stoi(Env("ZENDPOST_IMAPS_PORT", "21993"));
    std::string ca = Env("ZENDPOST_TEST_CA", root + "/tls/ca.pem");
    std::string user = Env("ZENDPOST_TEST_USER", "zendtest");
    std::string password = Env("ZENDPOST_TEST_PASS", "geheim123");
};

// Makes `token` an access token of `user` for both OAuth2 peers (the SMTP peer and the
// introspection endpoint of dovecot read the same list).
inline void AddAccessToken(const Peers& peers, const std::string& user, const std::string& token)
{
    const fs::path tokens = fs::path(peers.root) / "oauth" / "tokens";
    const std::string record = user + "\t" + token + "\n";
    const int fd = ::open(tokens.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    [[maybe_unused]] const auto written = ::write(fd, record.data(), record.size());
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

inline std::string UniqueToken()
{
    static std::atomic<int> counter{0};
    std::random_device rd;
    return std::to_string(::getpid()) + "x" + std::to_string(++counter) + "x" + std::to_string(rd() % 100000);
}

inline std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string Base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

using TempDir = zendpost_test::TempDir;

// A mailbox of the POP3 peer that no other test touches: a user of its own, added to the
// peer's password file (with the test password), with an empty maildir.
class Mailbox {
public:
    explicit Mailbox(const Peers& peers) : user_("zp" + UniqueToken())
    {
        const fs::path dovecot = fs::path(peers.root) / "dovecot";
        const fs::path passwd = dovecot / "passwd";
        // Mailboxes belong to whoever owns the peer's own test mailbox.
        std::string uid = std::to_string(::getuid());
        std::string gid = std::to_string(::getgid());
        std::istringstream lines(ReadBytes(passwd));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
            if (fields.size() > 3 && fields[0] == peers.user) {
                uid = fields[2];
                gid = fields[3];
            }
        }
        home_ = dovecot / "mail" / user_;
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(home_ / "Maildir" / sub);
        uid_ = std::stoi(uid);
        gid_ = std::stoi(gid);
        for (const auto& entry : fs::recursive_directory_iterator(home_)) Own(entry.path());
        Own(home_);
        const std::string record = user_ + ":{PLAIN}" + peers.password + ":" + uid + ":" + gid + "::" +
                                   home_.string() + "::\n";
        const int fd = ::open(passwd.c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            [[maybe_unused]] const auto written = ::write(fd, record.data(), record.size());
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
        // dovecot looks at its password file at most once a second; any log-on in a later
        // second than the change sees the new user.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::this_thread::sleep_for(std::chrono::seconds(1) - (now % std::chrono::seconds(1)) +
                                    std::chrono::milliseconds(20));
    }
    ~Mailbox()
    {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    const std::string& user() const { return user_; }

    // Puts a message (its exact bytes) into the mailbox; messages are listed in the order
    // they were dropped.
    void Drop(const std::string& bytes)
    {
        const fs::path file = home_ / "Maildir" / "new" / (std::to_string(1000000 + ++dropped_) + "." + user_ + ".test");
        WriteBytes(file, bytes);
        fs::permissions(file, fs::perms(0644));
        Own(file);
    }

    // Puts a message into the mailbox as already seen by a mail program, with the maildir
    // flags given ("T": marked \Deleted).
    void DropFlagged(const std::string& bytes, const std::string& flags)
    {
        const fs::path file = home_ / "Maildir" / "cur" /
                              (std::to_string(1000000 + ++dropped_) + "." + user_ + ".test:2," + flags);
        WriteBytes(file, bytes);
        fs::permissions(file, fs::perms(0644));
        Own(file);
    }

    // An IMAP folder beside the inbox.
    void CreateFolder(const std::string& name)
    {
        const fs::path folder = home_ / "Maildir" / ("." + name);
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(folder / sub);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) Own(entry.path());
        Own(folder);
    }

    // The texts of the messages stored in a folder ("" for the inbox), with the maildir flags
    // of each ("" for a message no program has looked at yet).
    struct Stored {
        std::string text;
        std::string flags;
    };
    std::vector<Stored> StoredIn(const std::string& folder = "") const
    {
        std::vector<Stored> stored;
        const fs::path dir = folder.empty() ? home_ / "Maildir" : home_ / "Maildir" / ("." + folder);
        for (const char* sub : {"new", "cur"}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(dir / sub, ec)) {
                const std::string name = entry.path().filename().string();
                const auto info = name.find(":2,");
                stored.push_back({ReadBytes(entry.path()), info == std::string::npos ? "" : name.substr(info + 3)});
            }
        }
        return stored;
    }

    // Removes the stored file of the message holding `text`, behind the server's back.
    bool RemoveFile(const std::string& text)
    {
        for (const char* sub : {"new", "cur"}) {
            for (const auto& entry : fs::directory_iterator(home_ / "Maildir" / sub)) {
                if (ReadBytes(entry.path()).find(text) != std::string::npos) return fs::remove(entry.path());
            }
        }
        return false;
    }

private:
    void Own(const fs::path& path) const { [[maybe_unused]] const int rc = ::chown(path.c_str(), uid_, gid_); }

    std::string user_;
    fs::path home_;
    int uid_ = 0;
    int gid_ = 0;
    int dropped_ = 0;
};

// A plain message with CR LF line ends.
inline std::string SimpleMessage(const std::string& subject, const std::string& from, const std::string& body)
{
    return "From: " + from + "\r\nTo: Receiver <receiver@example.com>\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.com>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
}

// What the SMTP peer stored for the message whose data holds `token`.
struct Delivery {
    std::string data;
    std::string mailFrom;
    std::vector<std::string> recipients;
    bool tls = false;
    std::string user;
    std::string connection; // the client's address and port: names the session
};

inline std::optional<Delivery> FindDelivery(const Peers& peers, const std::string& token)
{
    const fs::path store = fs::path(peers.root) / "smtp";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(store / "maildir" / "new", ec)) {
        std::string data = ReadBytes(entry.path());
        if (data.find(token) == std::string::npos) continue;
        Delivery delivery;
        delivery.data = std::move(data);
        const std::string json = ReadBytes(store / "envelopes" / (entry.path().filename().string() + ".json"));
        const QJsonObject meta = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        delivery.mailFrom = meta.value("mail_from").toString().toStdString();
        for (const auto& r : meta.value("rcpt_tos").toArray()) delivery.recipients.push_back(r.toString().toStdString());
        delivery.tls = meta.value("tls").toBool();
        delivery.user = meta.value("user").toString().toStdString();
        delivery.connection = meta.value("connection").toString().toStdString();
        return delivery;
    }
    return std::nullopt;
}

// Runs the event loop until the client has finished everything posted and its reports have
// arrived. The limit only keeps a broken client from hanging the test program.
inline bool WaitIdle(const zendpost::MailClient& client, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (client.Busy()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents();
    return true;
}

// Everything a client reported, in order.
struct Reports {
    explicit Reports(zendpost::MailClient& client)
    {
        QObject::connect(&client, &zendpost::MailClient::stateChanged, &context,
                         [this](int state) { states.push_back(state); });
        QObject::connect(&client, &zendpost::MailClient::done, &context, [this](const zendpost::ClientResult& result) {
            results.push_back({result.Ok(), result.text, result.code});
        });
    }
    struct Result {
        bool ok;
        std::string error;
        int code = 0;
    };
    QObject context;
    std::vector<int> states;
    std::vector<Result> results;
};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace mailtest
