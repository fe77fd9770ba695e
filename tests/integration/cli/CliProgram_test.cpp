// The subcommands of the real program against the real agent and the SMTP test peer: send
// --wait for a mail that goes out and for one whose recipient the server refuses, a wait that
// runs out, submit of a bad file, and status while a request is at work and after a kill -9.

#include "ChildProgram.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pipeline_test::ChildProgram;
using namespace std::chrono_literals;

// Returns the variable's value, or `fallback` when the variable is unset or set to an empty
// string, so an exported but empty variable counts as absent and the default still applies.
std::string Env(const char* name, const std::string& fallback = {})
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Ends every line with CRLF, the last one included; {"a", "b"} gives "a\r\nb\r\n". The settings
// files and command files of these tests are all written in this form.
std::string CrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// Creates the parent folders first, then replaces any earlier file with exactly these bytes;
// binary mode keeps the CRLF line ends as they are.
void WriteBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A server that takes connections and never says a word: the first connection it closes at
// once, the later ones it keeps open in silence.
class DeadServer {
public:
    // Binds to port 0 on loopback so the kernel picks a free port, which getsockname then reads
    // back into `port_`. The accept thread starts only after listen, so a client never connects to
    // a socket that is not yet listening.
    DeadServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listener_, 8);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                // The 50 ms poll timeout lets the loop see `stop_` soon after the destructor sets
                // it; a timeout or a poll error just goes round again.
                if (::poll(&p, 1, 50) <= 0) continue;
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                // The first client is cut off at once, which it sees as a failed attempt; every
                // later one is accepted and never answered, so that client hangs until its own
                // timeout. The status test needs exactly this pair: one failed attempt, then one
                // that stays at work.
                if (++connections_ == 1)
                    ::close(fd);
                else
                    held_.push_back(fd);
            }
        });
    }
    // The stop flag is set and the thread joined before the held descriptors are closed, so the
    // thread no longer appends to `held_` while this loop reads it.
    ~DeadServer()
    {
        stop_ = true;
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(listener_);
    }
    int port() const { return port_; }
    // Counts every accepted connection, the one closed at once included; being atomic, it can be
    // read by the test while the thread is still accepting.
    int connections() const { return connections_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    // Only the accept thread appends here; the destructor reads it after the join.
    std::vector<int> held_;
    std::thread thread_;
};

// One run of the program: `code` is empty when waitExit returned no exit code within the cap,
// `out` and `err` are its standard output and standard error.
struct Ran {
    std::optional<int> code;
    std::string out;
    std::string err;
};

class CliProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers_ = Env("ZENDPOST_TEST_PEERS");
        if (peers_.empty()) GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: no test peers";
        std::random_device rd;
        // The token, "cli<pid>x<random>", goes into every address, subject and body, so Received
        // can pick this test's messages out of the peer's mail folder, which other tests also
        // fill.
        token_ = "cli" + std::to_string(::getpid()) + "x" + std::to_string(rd() % 1000000);
        root_ = fs::temp_directory_path() / ("zendpost_cli_" + token_);
        workDir_ = root_ / "VELDAR32" / "ZENDPOST";
        commandDir_ = root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST";
        fs::create_directories(workDir_);
        fs::create_directories(commandDir_ / "ANSWERS");
        fs::create_directories(root_ / "run");
        WriteBytes(workDir_ / "QLX_MAIL.Ini",
                   CrLf({"[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\",
                         "SMTP_Host=127.0.0.1", "SMTP_ALT=JA", "SMTP_Port=" + Env("ZENDPOST_SMTP_PORT", "21025"),
                         "Lan=JA", "Email_Afzender=Veldar Verkoop", "email_adres=verkoop@veldar.test"}));
        // Each child, agent or CLI, gets this same environment, so all of them share one root, one
        // runtime folder and one settings file.
        env_ = {{"ZENDPOST_ROOT", root_.string()},
                {"ZENDPOST_HEADLESS", "1"},
                {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    void TearDown() override
    {
        // The agent is released before the tree is removed, because its output folder lies inside
        // `root_`; errors of remove_all are collected, not thrown, so a leftover file cannot fail
        // the test.
        agent_.reset();
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    std::string Addr(const std::string& who) const { return who + "." + token_ + "@example.test"; }

    // The agent at work, as a desktop or service start runs it.
    void StartAgent()
    {
        const fs::path out = root_ / "agent";
        fs::create_directories(out);
        // Started with no arguments, the way the agent runs without a subcommand; its output goes
        // to root/agent.
        agent_ = std::make_unique<ChildProgram>(std::vector<std::string>{}, env_, out);
        ASSERT_TRUE(agent_->started());
    }

    // Runs one subcommand until it ends or `cap` runs out. Every run gets its own numbered output
    // folder (run-1, run-2, ...), so output of an earlier run never mixes into this one.
    Ran Cli(const std::vector<std::string>& args, std::chrono::seconds cap = 180s)
    {
        const fs::path out = root_ / ("run-" + std::to_string(++runs_));
        fs::create_directories(out);
        ChildProgram program(args, env_, out);
        Ran ran;
        ran.code = program.waitExit(cap);
        ran.out = program.output();
        ran.err = program.errors();
        return ran;
    }

    QJsonObject Status()
    {
        // The JSON form of status must end with exit code 0. Output that does not parse as a JSON
        // object gives an empty object, so the checks after it fail on missing values instead of
        // crashing.
        const Ran ran = Cli({"status", "--json"}, 60s);
        EXPECT_EQ(ran.code, std::optional<int>(0)) << ran.err;
        return QJsonDocument::fromJson(QByteArray::fromStdString(ran.out)).object();
    }

    // Polls status until `ready` holds for it (bounded).
    QJsonObject StatusWhen(const std::function<bool(const QJsonObject&)>& ready, std::chrono::seconds cap = 90s)
    {
        // Asks at least once, even with a zero cap, and then every 200 ms. When time runs out it
        // records a failure with the last status and the agent's log, and still returns that
        // status so the test can go on checking.
        const auto until = std::chrono::steady_clock::now() + cap;
        QJsonObject status;
        do {
            status = Status();
            if (ready(status)) return status;
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << "status never became what was waited for:\n"
                      << QJsonDocument(status).toJson().toStdString() << "\nagent:\n"
                      << ChildProgram::Read(workDir_ / "Zendpost_Log.csv");
        return status;
    }

    // The messages of this test the SMTP peer took: raw bytes and envelope.
    std::vector<std::pair<std::string, QJsonObject>> Received() const
    {
        std::vector<std::pair<std::string, QJsonObject>> found;
        const fs::path smtp = fs::path(peers_) / "smtp";
        std::error_code ec;
        for (fs::directory_iterator it(smtp / "maildir" / "new", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string raw = ChildProgram::Read(it->path());
            const QJsonObject envelope =
                QJsonDocument::fromJson(QByteArray::fromStdString(
                                            ChildProgram::Read(smtp / "envelopes" / (it->path().filename().string() + ".json"))))
                    .object();
            // Only messages holding this test's token count, since the peer also keeps messages of
            // other tests and runs.
            if (raw.find(token_) != std::string::npos) found.emplace_back(raw, envelope);
        }
        return found;
    }

    // Lists the files in the command folder whose extension is ".ini", lower case exactly, that
    // is, requests still waiting; the ANSWERS folder and other names are skipped.
    std::vector<std::string> IniFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(commandDir_))
            if (e.path().extension() == ".ini") names.push_back(e.path().filename().string());
        return names;
    }

    std::string peers_;
    std::string token_;
    fs::path root_, workDir_, commandDir_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProgram> agent_;
    int runs_ = 0;
};

// Expects exactly one entry in the named list of the status and returns it; with none it returns
// an empty object, so the following Text and Number checks fail instead of the test crashing.
QJsonObject Only(const QJsonObject& status, const char* list)
{
    const QJsonArray array = status.value(QLatin1String(list)).toArray();
    EXPECT_EQ(array.size(), 1) << list;
    return array.isEmpty() ? QJsonObject() : array.first().toObject();
}

// A missing or non-string value gives an empty string.
std::string Text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString().toStdString(); }
// A missing or non-numeric value gives -1, which no expected count equals.
int Number(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toInt(-1); }

TEST_F(CliProgramTest, SendWaitsForTheMailItSent)
{
    StartAgent();
    const fs::path body = root_ / "body.txt";
    WriteBytes(body, "Dear customer,\nthe prices of " + token_ + ".\n");
    const fs::path prices = root_ / "prices.csv";
    WriteBytes(prices, "article;price\r\n");
    const std::string subject = "Prices " + token_;
    // Two To recipients, one Cc and one Bcc, a body file and an attachment; --wait=120 makes send
    // wait up to 120 s for the request's result before it exits.
    const Ran ran = Cli({"send", "--to", Addr("anna"), Addr("bert"), "--cc", Addr("carl"), "--bcc", Addr("boss"),
                         "--subject", subject, "--body", body.string(), "--attach", prices.string(), "--wait=120"});
    ASSERT_EQ(ran.code, std::optional<int>(0)) << ran.out << ran.err;
    // The result is printed as KEY=value lines, so the MELDING line is looked for between two
    // newlines.
    EXPECT_NE(ran.out.find("\nMELDING=Message sent: " + subject + "\n"), std::string::npos) << ran.out;

    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    const auto& [raw, envelope] = received.front();
    EXPECT_NE(raw.find("\r\nTo: " + Addr("anna") + ", " + Addr("bert") + "\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nCc: " + Addr("carl") + "\r\n"), std::string::npos) << raw;
    // The Bcc address must not appear anywhere in the message itself, only in the envelope, whose
    // rcpt_tos lists all four recipients in the order To, Cc, Bcc.
    EXPECT_EQ(raw.find(Addr("boss")), std::string::npos);
    EXPECT_NE(raw.find("prices.csv"), std::string::npos);
    EXPECT_EQ(envelope.value(QLatin1String("rcpt_tos")).toArray(),
              QJsonArray({QString::fromStdString(Addr("anna")), QString::fromStdString(Addr("bert")),
                          QString::fromStdString(Addr("carl")), QString::fromStdString(Addr("boss"))}));

    // The status afterwards shows the request as answered: described as "zendpost send:
    // <subject>", one item done, and its single result section named MAIL with RESULTAAT 0.
    const QJsonObject answered = Only(Status(), "answered");
    EXPECT_EQ(Text(answered, "description"), "zendpost send: " + subject);
    EXPECT_EQ(Number(answered, "items_done"), 1);
    EXPECT_EQ(Text(answered, "closed_as"), "answered");
    const QJsonObject result = answered.value(QLatin1String("results")).toArray().first().toObject();
    EXPECT_EQ(Text(result, "name"), "MAIL");
    EXPECT_EQ(Number(result, "RESULTAAT"), 0);
    EXPECT_EQ(Text(result, "MELDING"), "Message sent: " + subject);
}

TEST_F(CliProgramTest, SendWaitEndsWithTenPlusTheResultWhenTheServerRefusesTheRecipient)
{
    StartAgent();
    // A local part beginning with "rcpt-refused." is one the SMTP peer refuses, with the 550 reply
    // checked below.
    const Ran ran = Cli({"send", "--to", "rcpt-refused." + Addr("nobody"), "--subject", "Refused " + token_, "--wait=240"});
    // Execution error (64) after every attempt the item had.
    ASSERT_EQ(ran.code, std::optional<int>(10 + 64)) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("\nMELDING=Execution error in NetMachine("), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("550"), std::string::npos) << ran.out;
    // The refused recipient means nothing reached the peer's mail folder.
    EXPECT_TRUE(Received().empty());
    const QJsonObject result = Only(Status(), "answered").value(QLatin1String("results")).toArray().first().toObject();
    EXPECT_EQ(Number(result, "RESULTAAT"), 64);
}

TEST_F(CliProgramTest, AWaitWithoutAnAgentRunsOutAndTheRequestStaysQueued)
{
    // No agent is started, so the one-second wait runs out: exit code 3, both reasons on standard
    // error, and the request file stays in the command folder.
    const Ran ran = Cli({"send", "--to", Addr("anna"), "--subject", "Later " + token_, "--wait=1"});
    EXPECT_EQ(ran.code, std::optional<int>(3)) << ran.out << ran.err;
    EXPECT_NE(ran.err.find("no agent runs"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("no result within 1 s"), std::string::npos) << ran.err;
    ASSERT_EQ(IniFiles().size(), 1u);

    // Without an agent, agent_pid is null, and the request is waiting with 0 of 1 items done, 3
    // attempts left and no deadline; nothing is in progress.
    const QJsonObject status = Status();
    EXPECT_TRUE(status.value(QLatin1String("agent_pid")).isNull());
    const QJsonObject waiting = Only(status, "waiting");
    EXPECT_EQ(Text(waiting, "file"), (commandDir_ / IniFiles().front()).string());
    EXPECT_EQ(Text(waiting, "description"), "zendpost send: Later " + token_);
    EXPECT_EQ(Number(waiting, "items_done"), 0);
    EXPECT_EQ(Number(waiting, "items_total"), 1);
    EXPECT_EQ(Number(waiting, "attempts_left"), 3);
    EXPECT_TRUE(waiting.value(QLatin1String("deadline")).isNull());
    EXPECT_TRUE(status.value(QLatin1String("in_progress")).toArray().isEmpty());
}

TEST_F(CliProgramTest, SubmitOfABadFilePlacesNothing)
{
    StartAgent();
    const fs::path good = root_ / "good.ini";
    WriteBytes(good, CrLf({"[OPDRACHT]", "OMSCHRIJVING=Good " + token_, "VAN=ORDERS", "AAN=ZENDPOST2",
                           "TERUGMELDING=.\\ANSWERS\\GOOD.INI", "[ITEMS]", "ITEM1=M", "[M]", "OPDRACHT=SEND_MAIL",
                           "ADRES=" + Addr("anna"), "ONDERWERP=Good " + token_, "BODY=[fine]"}));
    const fs::path bad = root_ / "bad.ini";
    WriteBytes(bad, CrLf({"[OPDRACHT]", "AAN=ZENDPOST2", "TERUGMELDING=.\\ANSWERS\\BAD.INI", "[ITEMS]", "ITEM1=M",
                          "[M]", "OPDRACHT=SEND_MAIL", "ADRES=" + Addr("bert"), "this line has no equals sign"}));
    const Ran refused = Cli({"submit", good.string(), bad.string()});
    // One bad file refuses the whole submit with exit code 1: the good file is not placed either,
    // so the command folder keeps only ANSWERS.
    EXPECT_EQ(refused.code, std::optional<int>(1));
    EXPECT_NE(refused.out.find(bad.string() + ":9: error: not an entry KEY=value"), std::string::npos) << refused.out;
    EXPECT_TRUE(fs::is_empty(commandDir_ / "ANSWERS"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(commandDir_)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"ANSWERS"});

    // The good one alone goes, and the agent answers where submit said.
    const Ran placed = Cli({"submit", good.string()});
    ASSERT_EQ(placed.code, std::optional<int>(0)) << placed.err;
    // The answer path submit prints is TERUGMELDING taken relative to the command folder:
    // ".\ANSWERS\GOOD.INI" becomes commandDir/ANSWERS/GOOD.INI.
    const fs::path answer = commandDir_ / "ANSWERS" / "GOOD.INI";
    EXPECT_NE(placed.out.find("result: " + answer.string() + "\n"), std::string::npos) << placed.out;
    // Polls every 100 ms, for at most 60 s, until the agent has written the answer file.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(answer) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    EXPECT_NE(ChildProgram::Read(answer).find("MELDING=Message sent: Good " + token_), std::string::npos);
    EXPECT_EQ(Received().size(), 1u);
}

TEST_F(CliProgramTest, StatusShowsARequestAtWorkAndKeepsItAfterAKillMinus9)
{
    // Built before work.ini is written, since the upload item needs its port.
    DeadServer dead;
    // A mail that goes out, then an upload to a server that fails the first attempt and
    // hangs in the second; a second request waits its turn.
    WriteBytes(commandDir_ / "work.ini",
               CrLf({"[OPDRACHT]", "OMSCHRIJVING=Work " + token_, "VAN=ORDERS", "AAN=ZENDPOST2",
                     "TERUGMELDING=.\\ANSWERS\\WORK.INI", "POGINGEN=3", "LIMIET=20991231235900", "[ITEMS]",
                     "ITEM1=MAIL", "ITEM2=UPLOAD", "[MAIL]", "OPDRACHT=SEND_MAIL", "ADRES=" + Addr("anna"),
                     "ONDERWERP=Work " + token_, "BODY=[at work]", "[UPLOAD]", "OPDRACHT=SEND_FTP",
                     "SERVERNAME=127.0.0.1:" + std::to_string(dead.port()), "FTP_LOC=/in", "BESTAND=.\\OUT\\up.txt"}));
    // The upload's source file is written under the command folder, matching the relative BESTAND
    // path of the upload item.
    WriteBytes(commandDir_ / "OUT" / "up.txt", "upload");
    // The agent starts only after work.ini and its upload file both exist.
    StartAgent();
    // Two attempts left of POGINGEN=3 means the first upload attempt failed on the connection
    // closed at once and the second now hangs on the silent one; so by then the server has seen
    // exactly two connections.
    StatusWhen([](const QJsonObject& s) {
        const QJsonArray at = s.value(QLatin1String("in_progress")).toArray();
        return !at.isEmpty() && at.first().toObject().value(QLatin1String("attempts_left")).toInt() == 2;
    });
    EXPECT_EQ(dead.connections(), 2);
    // Written while the agent is busy with work.ini, so this request can only be waiting.
    WriteBytes(commandDir_ / "next.ini",
               CrLf({"[OPDRACHT]", "OMSCHRIJVING=Next " + token_, "VAN=ORDERS", "AAN=ZENDPOST2",
                     "TERUGMELDING=.\\ANSWERS\\NEXT.INI", "[ITEMS]", "ITEM1=M", "[M]", "OPDRACHT=SEND_MAIL",
                     "ADRES=" + Addr("bert")}));

    const QJsonObject status = Status();
    // The pid arrives as a JSON number, read as a double and narrowed; a missing value gives 0,
    // which the assertion rejects.
    const long pid = static_cast<long>(status.value(QLatin1String("agent_pid")).toDouble());
    ASSERT_GT(pid, 0);
    const QJsonObject work = Only(status, "in_progress");
    EXPECT_EQ(Text(work, "file"), (commandDir_ / "work.ini").string());
    EXPECT_EQ(Text(work, "description"), "Work " + token_);
    // One of two items is done: the mail went out, the upload has not finished.
    EXPECT_EQ(Number(work, "items_done"), 1);
    EXPECT_EQ(Number(work, "items_total"), 2);
    EXPECT_EQ(Number(work, "attempts_left"), 2);
    // The deadline is LIMIET's fourteen digits in ISO form.
    EXPECT_EQ(Text(work, "deadline"), "2099-12-31T23:59:00");
    EXPECT_EQ(Text(Only(status, "waiting"), "description"), "Next " + token_);
    EXPECT_TRUE(status.value(QLatin1String("answered")).toArray().isEmpty());

    // Killed in the middle: the journal still tells, and no agent is said to run.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // Waits up to 30 s for the killed agent to end before status is asked again.
    agent_->waitExit(30s);
    const QJsonObject after = Status();
    // With the agent gone, agent_pid is null, while the journal still holds work.ini in progress
    // with the same counts and next.ini still waiting.
    EXPECT_TRUE(after.value(QLatin1String("agent_pid")).isNull());
    const QJsonObject kept = Only(after, "in_progress");
    EXPECT_EQ(Text(kept, "file"), (commandDir_ / "work.ini").string());
    EXPECT_EQ(Number(kept, "items_done"), 1);
    EXPECT_EQ(Number(kept, "attempts_left"), 2);
    EXPECT_EQ(Text(Only(after, "waiting"), "description"), "Next " + token_);
    // The plain-text status tells the same, as the lines "Agent: not running" and "In progress:
    // 1".
    const Ran text = Cli({"status"});
    EXPECT_NE(text.out.find("Agent: not running\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("In progress: 1\n"), std::string::npos) << text.out;
}

} // namespace
