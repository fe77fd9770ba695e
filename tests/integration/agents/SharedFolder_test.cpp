// Several agents, each with its own working folder, on one command folder: every request is
// answered once, by one agent, and every mail reaches the SMTP peer; an agent killed part way
// takes up its own claims when it comes back, and nobody else touches them.

#include "ChildProgram.h"
#include "TestEnvVar.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pipeline_test::ChildProgram;
using zendpost_test::CrLf;
using zendpost_test::WriteBytes;
const auto Env = zendpost_test::EnvOr;

constexpr int kRequests = 300;
const std::vector<std::string> kAgents = {"ws1", "ws2", "ws3"};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers_ = Env("ZENDPOST_TEST_PEERS", "");
        if (peers_.empty()) GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: no SMTP peer";
        std::random_device rd;
        token_ = "ag" + std::to_string(::getpid()) + "x" + std::to_string(rd() % 1000000);
        top_ = fs::temp_directory_path() / ("zendpost_agents_" + token_);
        shared_ = top_ / "share" / "SCHEDULER" / "ZENDPOST";
        fs::create_directories(shared_ / "ANSWERS");
        for (const std::string& agent : kAgents) {
            fs::create_directories(WorkDir(agent));
            fs::create_directories(top_ / agent / "run");
            WriteBytes(WorkDir(agent) / "QLX_MAIL.Ini",
                       CrLf({"[instellingen]", "Locatie_Stuurfiles=" + shared_.string() + "/", "AgentName=" + agent,
                             "Lan=JA", "SMTP_Host=127.0.0.1", "SMTP_ALT=JA",
                             "SMTP_Port=" + Env("ZENDPOST_SMTP_PORT", "21025"), "Email_Afzender=Agents",
                             "email_adres=agents@veldar.test"}));
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!top_.empty()) fs::remove_all(top_, ec);
    }

    fs::path WorkDir(const std::string& agent) const { return top_ / agent / "VELDAR32" / "ZENDPOST"; }

    void DropAll()
    {
        // Written aside and moved in at once, as requesters do.
        for (int n = 1; n <= kRequests; ++n) {
            const std::string name = "r" + std::to_string(n);
            const fs::path aside = top_ / (name + ".tmp");
            WriteBytes(aside, CrLf({"[OPDRACHT]", "OMSCHRIJVING=" + token_ + " " + name, "VAN=TESTER", "AAN=ZENDPOST2",
                                    "TERUGMELDING=.\\ANSWERS\\" + name + ".INI", "POGINGEN=2", "[ITEMS]", "ITEM1=M",
                                    "[M]", "OPDRACHT=SEND_MAIL", "ADRES=to." + token_ + "@example.test",
                                    "ONDERWERP=" + token_ + " " + name}));
            fs::rename(aside, shared_ / (name + ".ini"));
        }
    }

    std::unique_ptr<ChildProgram> Start(const std::string& agent)
    {
        return std::make_unique<ChildProgram>(std::vector<std::string>{"AUTO"},
                                              std::map<std::string, std::string>{
                                                  {"ZENDPOST_ROOT", (top_ / agent).string()},
                                                  {"ZENDPOST_HEADLESS", "1"},
                                                  {"ZENDPOST_RUNTIME_DIR", (top_ / agent / "run").string()},
                                                  {"QT_QPA_PLATFORM", "offscreen"}},
                                              top_ / agent / "run");
    }

    std::string Log(const std::string& agent) const { return ChildProgram::Read(WorkDir(agent) / "Zendpost_Log.csv"); }

    // How often each subject of this test reached the SMTP peer.
    std::map<std::string, int> Delivered() const
    {
        std::map<std::string, int> seen;
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(peers_) / "smtp" / "maildir" / "new", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string mail = ChildProgram::Read(it->path());
            const auto at = mail.find("Subject: " + token_ + " ");
            if (at == std::string::npos) continue;
            const auto from = at + 9 + token_.size() + 1;
            ++seen[mail.substr(from, mail.find_first_of("\r\n", from) - from)];
        }
        return seen;
    }

    // Every request has its answer, from one agent, with its mail delivered.
    void ExpectAllAnsweredOnce(int atMostDuplicateMails)
    {
        std::map<std::string, std::set<std::string>> answeredBy;
        for (const std::string& agent : kAgents) {
            const std::string log = Log(agent);
            for (int n = 1; n <= kRequests; ++n)
                if (log.find("Processed: " + token_ + " r" + std::to_string(n) + "\";") != std::string::npos)
                    answeredBy["r" + std::to_string(n)].insert(agent);
            // A lost race is no error.
            EXPECT_EQ(Count(log, "cannot be taken"), 0u) << agent;
            EXPECT_EQ(Count(log, "cannot be read"), 0u) << agent;
            EXPECT_EQ(Count(log, "Command file not processed"), 0u) << agent;
        }
        const auto delivered = Delivered();
        int duplicates = 0;
        for (int n = 1; n <= kRequests; ++n) {
            const std::string name = "r" + std::to_string(n);
            SCOPED_TRACE(name);
            EXPECT_EQ(answeredBy[name].size(), 1u);
            const std::string answer = ChildProgram::Read(shared_ / "ANSWERS" / (name + ".INI"));
            EXPECT_NE(answer.find("\r\nRESULTAAT= 0\r\n"), std::string::npos) << answer;
            const auto it = delivered.find(name);
            ASSERT_NE(it, delivered.end());
            EXPECT_GE(it->second, 1);
            duplicates += it->second - 1;
        }
        EXPECT_LE(duplicates, atMostDuplicateMails);
        // Nothing is left waiting in the folder.
        for (const auto& entry : fs::directory_iterator(shared_))
            EXPECT_FALSE(entry.path().extension() == ".ini" || entry.path().extension() == ".ACT") << entry.path();
    }

    std::string peers_, token_;
    fs::path top_, shared_;
};

TEST_F(SharedFolder, ThreeAgentsAnswerEveryRequestOnce)
{
    DropAll();
    std::vector<std::unique_ptr<ChildProgram>> agents;
    for (const std::string& agent : kAgents) agents.push_back(Start(agent));
    for (std::size_t i = 0; i < agents.size(); ++i)
        EXPECT_EQ(agents[i]->waitExit(480s), 0) << kAgents[i] << "\n" << agents[i]->errors();
    ExpectAllAnsweredOnce(0);
    // Each agent did part of the work, under its own claims.
    for (const std::string& agent : kAgents) EXPECT_GT(Count(Log(agent), "Processed: "), 0u) << agent;
}

TEST_F(SharedFolder, AnAgentKilledPartWayAnswersItsOwnClaimsWhenItComesBack)
{
    DropAll();
    std::vector<std::unique_ptr<ChildProgram>> agents;
    for (const std::string& agent : kAgents) agents.push_back(Start(agent));
    // Killed once it has answered a few and holds a claim.
    const fs::path log = WorkDir("ws2") / "Zendpost_Log.csv";
    const auto until = std::chrono::steady_clock::now() + 240s;
    while (Count(ChildProgram::Read(log), "Processed: ") < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    // A wait of nothing ends it with SIGKILL.
    EXPECT_EQ(agents[1]->waitExit(0ms), std::nullopt);
    for (std::size_t i : {0u, 2u}) EXPECT_EQ(agents[i]->waitExit(480s), 0) << kAgents[i] << agents[i]->errors();

    // Its claims wait for it; nobody else takes them up.
    auto back = Start("ws2");
    EXPECT_EQ(back->waitExit(240s), 0) << back->errors();
    ExpectAllAnsweredOnce(1);
}

} // namespace
