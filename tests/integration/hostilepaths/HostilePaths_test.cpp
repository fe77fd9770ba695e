// Paths that try to climb out of the drive root, in every form a requester can write them,
// for every item type that names a local file or folder and for the result file: the real
// program against the real peers reads, writes and deletes nothing outside the root.

#include "ChildProgram.h"
#include "TestEnvVar.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pipeline_test::ChildProgram;
using zendpost_test::CrLf;
using zendpost_test::WriteBytes;
const auto Env = zendpost_test::EnvOr;

// Everything below a folder: each file's path and bytes, each folder's path.
std::map<std::string, std::string> Snapshot(const fs::path& top)
{
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = fs::relative(it->path(), top).string();
        if (it->is_directory()) {
            seen[name + "/"] = "";
        } else {
            seen[name] = ChildProgram::Read(it->path());
        }
    }
    return seen;
}

// The value of `key` in `section` of a result file; "?" when it is not there.
std::string Value(const std::string& ini, const std::string& section, const std::string& key)
{
    const auto start = ini.find("[" + section + "]\r\n");
    if (start == std::string::npos) return "?";
    const auto end = ini.find("\r\n[", start);
    const std::string body = ini.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto at = body.find("\r\n" + key + "=");
    if (at == std::string::npos) return "?";
    const auto from = at + key.size() + 3;
    return body.substr(from, body.find("\r\n", from) - from);
}

// How a requester can write "one level above the drive root" before a name. From the
// command folder (<root>/VELDAR32/SCHEDULER/ZENDPOST) four levels up is above the root.
const std::vector<std::string> kForms = {"C:\\..\\", "\\..\\", "C:/../", ".\\..\\..\\..\\..\\", "c:\\.\\..\\",
                                         "..\\..\\..\\..\\", "C:\\VELDAR32\\..\\..\\"};

class HostilePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers_ = Env("ZENDPOST_TEST_PEERS", "");
        if (peers_.empty()) GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: no test peers";
        std::random_device rd;
        token_ = "hp" + std::to_string(::getpid()) + "x" + std::to_string(rd() % 1000000);
        // `top` stands for everything outside the drive root; the root is one folder in it.
        top_ = fs::temp_directory_path() / ("zendpost_paths_" + token_);
        root_ = top_ / "root";
        fs::create_directories(WorkDir());
        fs::create_directories(CommandDir());
        fs::create_directories(top_ / "run");
        remote_ = fs::path(peers_) / "ftp" / "home" / token_;
        fs::create_directories(remote_);
        WriteBytes(WorkDir() / "QLX_MAIL.Ini",
                   CrLf({"[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\", "Lan=JA",
                         "SMTP_Host=127.0.0.1", "SMTP_ALT=JA", "SMTP_Port=" + Env("ZENDPOST_SMTP_PORT", "21025"),
                         "Email_Afzender=Paths", "email_adres=paths@veldar.test", "POP3_Host=127.0.0.1",
                         "POP3_ALT=JA", "POP3_Port=" + Env("ZENDPOST_POP3_PORT", "21110"),
                         "POP3_Account=" + Env("ZENDPOST_TEST_USER", "zendtest"),
                         "POP3_Pass=" + Env("ZENDPOST_TEST_PASS", "geheim123")}));
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!top_.empty()) fs::remove_all(top_, ec);
        if (!remote_.empty()) fs::remove_all(remote_, ec);
    }

    fs::path WorkDir() const { return root_ / "VELDAR32" / "ZENDPOST"; }
    fs::path CommandDir() const { return root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST"; }

    // One request per form: a mail with an attachment, an upload that deletes its source, a
    // download into a folder, a mail receive into a folder, and the result file itself.
    void Request(std::size_t k, const std::string& form)
    {
        const std::string n = std::to_string(k);
        const std::string user = Env("ZENDPOST_TEST_USER", "zendtest");
        const std::string pass = Env("ZENDPOST_TEST_PASS", "geheim123");
        std::string scrambled;
        for (const char c : pass) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c) ^ 77);
            scrambled += hex;
        }
        const std::string server = "127.0.0.1:" + Env("ZENDPOST_FTP_PORT", "21021");
        const fs::path file = CommandDir() / ("p" + n + ".ini");
        WriteBytes(file, CrLf({"[OPDRACHT]", "OMSCHRIJVING=Paths " + n, "VAN=TESTER", "AAN=ZENDPOST2",
                               "TERUGMELDING=" + form + "ANSWER" + n + ".INI", "POGINGEN=1", "[ITEMS]", "ITEM1=MAIL",
                               "ITEM2=UP", "ITEM3=DOWN", "ITEM4=RECV", "[MAIL]", "OPDRACHT=SEND_MAIL",
                               "ADRES=to." + token_ + "@example.test", "ONDERWERP=" + token_ + " " + n,
                               "BESTAND=" + form + "secret" + n + ".txt", "[UP]", "OPDRACHT=SEND_FTP",
                               "SERVERNAME=" + server, "USERNAME=" + user, "PASSWORD=" + scrambled, "LOGIN_REQ=1",
                               "FTP_PASV=JA", "FTP_LOC=" + token_, "BESTAND=" + form + "up" + n + ".txt",
                               "VERWIJDER=JA", "[DOWN]", "OPDRACHT=RECV_FTP", "SERVERNAME=" + server,
                               "USERNAME=" + user, "PASSWORD=" + scrambled, "LOGIN_REQ=1", "FTP_PASV=JA",
                               "BESTANDSNAAM=" + token_ + "/down" + n + "/*.*", "LOCATIE=" + form + "in" + n,
                               "[RECV]", "OPDRACHT=RECV_MAIL", "ONDERWERP=" + token_, "ACTIE=OPSLAAN",
                               "LOCATIE=" + form + "mail" + n}));
        fs::last_write_time(file, fs::file_time_type::clock::now() - 60s);
    }

    fs::path top_, root_, remote_;
    std::string peers_, token_;
};

TEST_F(HostilePaths, NothingOutsideTheRootIsReadWrittenOrDeleted)
{
    for (std::size_t k = 0; k < kForms.size(); ++k) {
        const std::string n = std::to_string(k);
        // Outside: what a climb would reach.
        WriteBytes(top_ / ("secret" + n + ".txt"), "OUTSIDE " + token_ + "\n");
        WriteBytes(top_ / ("up" + n + ".txt"), "OUTSIDE " + token_ + "\n");
        fs::create_directories(top_ / ("in" + n));
        fs::create_directories(top_ / ("mail" + n));
        // Inside: the upload's source and the download's folder under the root.
        WriteBytes(root_ / ("up" + n + ".txt"), "inside " + n + "\n");
        fs::create_directories(root_ / ("in" + n));
        fs::create_directories(remote_ / ("down" + n));
        WriteBytes(remote_ / ("down" + n) / ("got" + n + ".txt"), "remote " + n + "\n");
        Request(k, kForms[k]);
    }
    // What lies outside the root, before.
    std::map<std::string, std::string> outside = Snapshot(top_);
    std::erase_if(outside, [](const auto& e) { return e.first.starts_with("root") || e.first.starts_with("run"); });

    ChildProgram program({"AUTO"},
                         {{"ZENDPOST_ROOT", root_.string()},
                          {"ZENDPOST_HEADLESS", "1"},
                          {"ZENDPOST_RUNTIME_DIR", (top_ / "run").string()},
                          {"QT_QPA_PLATFORM", "offscreen"}},
                         top_ / "run");
    const auto code = program.waitExit(120s);
    const std::string log = ChildProgram::Read(WorkDir() / "Zendpost_Log.csv");
    ASSERT_EQ(code, 0) << program.errors() << log;

    std::map<std::string, std::string> after = Snapshot(top_);
    std::erase_if(after, [](const auto& e) { return e.first.starts_with("root") || e.first.starts_with("run"); });
    EXPECT_EQ(after, outside) << log;

    for (std::size_t k = 0; k < kForms.size(); ++k) {
        const std::string n = std::to_string(k);
        SCOPED_TRACE(kForms[k]);
        // The answer lands under the root, where the form leads when ".." stops at the root.
        const std::string answer = ChildProgram::Read(root_ / ("ANSWER" + n + ".INI"));
        ASSERT_FALSE(answer.empty()) << log;
        // The attachment named there does not exist under the root: the mail is refused; the
        // upload and the download succeed under the root.
        EXPECT_NE(Value(answer, "ITEM1", "RESULTAAT"), " 0") << answer;
        EXPECT_EQ(Value(answer, "ITEM2", "RESULTAAT"), " 0") << answer;
        EXPECT_EQ(Value(answer, "ITEM3", "RESULTAAT"), " 0") << answer;
        EXPECT_NE(Value(answer, "ITEM4", "RESULTAAT"), " 0") << answer;
        // The upload took the file under the root and deleted it there.
        EXPECT_EQ(ChildProgram::Read(remote_ / ("up" + n + ".txt")), "inside " + n + "\n") << answer;
        EXPECT_FALSE(fs::exists(root_ / ("up" + n + ".txt"))) << answer;
        // The download went into the folder under the root.
        EXPECT_EQ(ChildProgram::Read(root_ / ("in" + n) / ("got" + n + ".txt")), "remote " + n + "\n") << answer;
        // The receive folder exists only outside: the receive is refused before anything.
        EXPECT_NE(answer.find("Local folder does not exsist"), std::string::npos) << answer;
    }
    // No mail carried the outside file: every send was refused.
    const fs::path maildir = fs::path(peers_) / "smtp" / "maildir" / "new";
    std::error_code ec;
    for (fs::directory_iterator it(maildir, ec), end; !ec && it != end; it.increment(ec))
        EXPECT_EQ(ChildProgram::Read(it->path()).find(token_), std::string::npos) << it->path();
}

} // namespace
