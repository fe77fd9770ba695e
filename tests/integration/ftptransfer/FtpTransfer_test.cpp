// FTP items end to end: command files carried out by the real program (`zendpost AUTO`)
// against the pyftpdlib test peer, with the result files, the server's folders and the local
// folders compared afterwards. Each test works in a remote folder of its own.

#include "ChildProgram.h"

#include "commands/CommandFile.h"
#include "commands/CommandScramble.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <utime.h>

namespace ftptransfer_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pipeline_test::ChildProgram;

// The scrambling key of command files when the settings name none.
constexpr std::uint8_t kKey = 77;

// Returns the variable's value, or the fallback when it is unset or set to an empty string, so an
// empty variable counts as absent; SetUp's skip on ZENDPOST_TEST_PEERS relies on this.
std::string Env(const char* name, const std::string& fallback = {})
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Ends every line, the last one included, with CR LF, the line end the result file is compared
// with byte for byte; e.g. {"a", "b"} gives "a\r\nb\r\n".
std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Creates any missing parent folders first, so a test can write into a subfolder of the remote or
// local tree in one call.
void WriteBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // Binary mode keeps "\r\n" as written, and trunc replaces whatever an earlier write left in
    // the file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadBytes(const fs::path& file)
{
    return ChildProgram::Read(file);
}

// Splits on '\n' with getline, so a CR before it stays on the line; a last line without a newline
// is still returned, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Sorted names of the folder's direct entries. The error_code overload turns a missing folder into
// an empty list instead of an exception, which the checks that a folder is empty depend on.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    // Byte order: "S.CSV" sorts before "r.csv", and "a(1).txt" before "a.txt" because '(' comes
    // before '.'; the expected lists in the tests are written in this order.
    std::sort(names.begin(), names.end());
    return names;
}

// A file's modification time at noon (local time) of a calendar day.
void SetDate(const fs::path& file, int year, int month, int day)
{
    // Noon keeps the calendar day unchanged when the date is shifted by an offset of under twelve
    // hours, e.g. when a listing gives it in UTC.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    // -1 lets mktime work out daylight saving itself, so the hour stays at noon in both summer and
    // winter.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    utimbuf times{t, t};
    // On failure this returns from SetDate alone; the calling test goes on, with the failure
    // recorded.
    ASSERT_EQ(::utime(file.c_str(), &times), 0) << file;
}

// One item of a command file: the keys it is given, and what its section in the result file
// holds afterwards.
struct FtpItem {
    // Written as OPDRACHT in the command file and expected back unchanged in the result.
    std::string opdracht;  // SEND_FTP, RECV_FTP
    std::string server;
    // Each optional key is written to the command file only when set, and some of them are
    // expected back in the result only then too.
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> loginReq;
    std::optional<std::string> ftpLoc;
    std::optional<std::string> bestand;
    std::optional<std::string> bestandsnaam;
    std::optional<std::string> locatie;
    std::string overschrijven = "NEE";  // as written back: JA, NEE, NIET AANWEZIG
    std::string verwijder = "NEE";
    std::string zip = "NEE";
    std::string unzip = "NEE";
    std::optional<std::string> zipPass;
    std::optional<std::string> zipfile;
    // yyyymmdd, written as VANAF_DATUM; downloads take only files dated on or after this day.
    std::string vanafDatum = "19000101";
    // Passive only: the test peer (pyftpdlib) can lose another session's control connection
    // when an active-mode session closes while a new connection takes over a recycled socket.
    std::string ftpPasv = "JA";
    // The tests use 0 for plain FTP, 1 for explicit FTPS on the plain port, 2 for implicit FTPS on
    // its own port and 3 for SFTP.
    int secure = 0;
    // Attempts allowed, written as POGINGEN.
    int pogingen = 1;

    // Results.
    std::string melding;
    // Expected RESULTAAT: the tests expect 0 on success, 8 for a failed listing, 16 for missing
    // local files or folder, 32 when nothing is retrieved and 64 for an execution error.
    int resultaat = 0;
    // Expected RESULT_POG, the number of attempts used.
    int resultPog = 1;
    // Expected BESTANDn entries in this order. Uploads list the local sources, downloads the local
    // files written.
    std::vector<std::string> bestanden;

    // Builds the item's section of the command file. The fixed keys are always written; the
    // optional ones only when set.
    std::vector<std::string> CommandLines(const std::string& section) const
    {
        std::vector<std::string> lines = {"[" + section + "]", "OPDRACHT=" + opdracht, "SERVERNAME=" + server,
                                          "OVERSCHRIJVEN=" + overschrijven, "VERWIJDER=" + verwijder, "ZIP=" + zip,
                                          "UNZIP=" + unzip, "VANAF_DATUM=" + vanafDatum, "FTP_PASV=" + ftpPasv,
                                          "SECURE=" + std::to_string(secure), "POGINGEN=" + std::to_string(pogingen)};
        const auto add = [&](const char* key, const std::optional<std::string>& value) {
            if (value) lines.push_back(std::string(key) + "=" + *value);
        };
        add("USERNAME", user);
        // Passwords go into the command file scrambled with CodeerTekst and kKey. A password set
        // to "" is still written, as the scrambled empty text.
        if (password) lines.push_back("PASSWORD=" + zendpost::CodeerTekst(*password, kKey));
        add("LOGIN_REQ", loginReq);
        add("FTP_LOC", ftpLoc);
        add("BESTAND", bestand);
        add("BESTANDSNAAM", bestandsnaam);
        add("LOCATIE", locatie);
        if (zipPass) lines.push_back("ZIP_PASS=" + zendpost::CodeerTekst(*zipPass, kKey));
        add("ZIPFILE", zipfile);
        return lines;
    }

    // Non-negative numbers get a leading space and negatives get their minus sign, e.g. 0 gives "
    // 0", 64 gives " 64" and -1 gives "-1".
    static std::string Sign(int n) { return (n < 0 ? "" : " ") + std::to_string(n); }

    // The section as the program writes it back into the result file, in its key order. Whatever
    // the command section is called, it comes back as ITEMn, with keys the command never gave
    // (ACTIE, CRITERIUM, LAN, TYPE and others) holding fixed values.
    std::vector<std::string> ResultLines(int n) const
    {
        std::vector<std::string> lines = {"[ITEM" + std::to_string(n) + "]", "ACTIE="};
        const auto add = [&](const char* key, const std::optional<std::string>& value) {
            if (value) lines.push_back(std::string(key) + "=" + *value);
        };
        add("BESTAND", bestand);
        add("BESTANDSNAAM", bestandsnaam);
        lines.push_back("CRITERIUM=AND");
        add("FTP_LOC", ftpLoc);
        lines.push_back("HERHAAL_ACTIE=START");
        lines.push_back("LAN=");
        add("LOCATIE", locatie);
        add("LOGIN_REQ", loginReq);
        lines.push_back("Nieuwste=NEE");
        lines.push_back("OPDRACHT=" + opdracht);
        lines.push_back("OVERSCHRIJVEN=" + overschrijven);
        // PASSWORD and ZIP_PASS come back even when never given, as the scrambled empty text.
        lines.push_back("PASSWORD=" + zendpost::CodeerTekst(password.value_or(""), kKey));
        lines.push_back("POGINGEN=" + Sign(pogingen));
        lines.push_back("SERVERNAME=" + server);
        lines.push_back("TYPE=STANDAARD");
        add("USERNAME", user);
        lines.push_back("VERWIJDER=" + verwijder);
        lines.push_back("MELDING=" + melding);
        lines.push_back("RESULTAAT=" + Sign(resultaat));
        lines.push_back("RESULT_POG=" + Sign(resultPog));
        // Numbered from 1: BESTAND1, BESTAND2 and so on.
        for (std::size_t i = 0; i < bestanden.size(); ++i)
            lines.push_back("BESTAND" + std::to_string(i + 1) + "=" + bestanden[i]);
        lines.push_back("ZIP=" + zip);
        lines.push_back("UNZIP=" + unzip);
        lines.push_back("ZIP_PASS=" + zendpost::CodeerTekst(zipPass.value_or(""), kKey));
        add("ZIPFILE", zipfile);
        lines.push_back("VANAF_DATUM=" + vanafDatum);
        lines.push_back("EMAIL_APART=NEE");
        lines.push_back("FTP_PASV=" + ftpPasv);
        lines.push_back("SECURE=" + std::to_string(secure));
        return lines;
    }
};

// Each test gets its own temporary root, standing in for the program's drive, and its own folder
// in the FTP peer's home, and removes both afterwards.
class FtpTransferEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers_ = Env("ZENDPOST_TEST_PEERS");
        // Without the peers folder every test of the suite is skipped rather than failed.
        if (peers_.empty()) GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: no FTP test peer";
        ftpPort_ = Env("ZENDPOST_FTP_PORT", "21021");
        ftpsPort_ = Env("ZENDPOST_FTPS_PORT", "21990");
        user_ = Env("ZENDPOST_TEST_USER", "zendtest");
        pass_ = Env("ZENDPOST_TEST_PASS", "geheim123");
        // By default the CA is taken from the tls folder inside the peers folder.
        ca_ = Env("ZENDPOST_TEST_CA", (fs::path(peers_) / "tls" / "ca.pem").string());

        std::random_device rd;
        // Process id plus two random numbers, so parallel runs against the same peer share neither
        // a local root nor a remote folder.
        const std::string unique = std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd());
        root_ = fs::temp_directory_path() / ("zendpost_ftptransfer_" + unique);
        // Command files name local paths as C:\...; the tests create those files under root_,
        // which Run passes as ZENDPOST_ROOT, e.g. C:\OUT1\a.txt is root_/OUT1/a.txt.
        workDir_ = root_ / "VELDAR32" / "ZENDPOST";
        commandDir_ = root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST";
        fs::create_directories(workDir_);
        // The result file is written to ANSWERS, so the folder must exist before the run.
        fs::create_directories(commandDir_ / "ANSWERS");
        fs::create_directories(root_ / "run");
        remoteName_ = "zt_" + unique;
        // The peer serves its home folder straight from disk, so tests put server files there
        // directly and read the server's result back from it.
        remote_ = fs::path(peers_) / "ftp" / "home" / remoteName_;
        fs::create_directories(remote_);
        // Each test starts with the base settings; a test that calls Settings again replaces them.
        Settings({});
    }

    void TearDown() override
    {
        std::error_code ec;
        // The empty checks cover a SetUp that skipped before setting the paths; error_code keeps a
        // missing folder from throwing.
        if (!root_.empty()) fs::remove_all(root_, ec);
        if (!remote_.empty()) fs::remove_all(remote_, ec);
    }

    // Rewrites the whole QLX_MAIL.Ini on each call, so keys from an earlier call are dropped, e.g.
    // Settings({"ExtraLog=JA"}) after a call that set SFTP_KeyFile leaves no key file in the
    // settings.
    void Settings(std::initializer_list<std::string> extra)
    {
        // Locatie_Stuurfiles is the program's command folder, which maps to commandDir_ under
        // root_.
        std::vector<std::string> lines = {"[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\",
                                          "Lan=JA"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        std::string text;
        for (const auto& line : lines) text += line + "\r\n";
        WriteBytes(workDir_ / "QLX_MAIL.Ini", text);
    }

    std::string Server() const { return "127.0.0.1:" + ftpPort_; }

    // An item that logs in with the test account.
    FtpItem Item(const std::string& opdracht) const
    {
        FtpItem item;
        item.opdracht = opdracht;
        item.server = Server();
        item.user = user_;
        item.password = pass_;
        item.loginReq = "1";
        return item;
    }

    // The remote folder of this test, as command files name it ("" for the folder itself).
    std::string Remote(const std::string& sub = {}) const { return sub.empty() ? remoteName_ : remoteName_ + "/" + sub; }
    fs::path RemoteDir(const std::string& sub = {}) const { return sub.empty() ? remote_ : remote_ / sub; }
    fs::path Local(const std::string& sub) const { return root_ / sub; }

    // Writes the command file with these items, runs the program until it ends by itself and
    // compares the whole result file.
    void Run(const std::vector<FtpItem>& items)
    {
        // The item sections are named Fn here and come back as ITEMn; VAN and AAN come back
        // swapped.
        std::vector<std::string> lines = {"[OPDRACHT]", "OMSCHRIJVING=FTP test", "ID=7", "VAN=TESTER",
                                          "AAN=ZENDPOST2", "TERUGMELDING=.\\ANSWERS\\R7.INI", "POGINGEN=1", "[ITEMS]"};
        for (std::size_t i = 0; i < items.size(); ++i)
            lines.push_back("ITEM" + std::to_string(i + 1) + "=F" + std::to_string(i + 1));
        for (std::size_t i = 0; i < items.size(); ++i)
            for (auto& line : items[i].CommandLines("F" + std::to_string(i + 1))) lines.push_back(line);
        std::string command;
        for (const auto& line : lines) command += line + "\r\n";
        // One command file named ftp.ini in the command folder, rewritten on each call.
        WriteBytes(commandDir_ / "ftp.ini", command);

        // Headless mode with Qt's offscreen platform, so the program needs no display.
        std::map<std::string, std::string> env = {{"ZENDPOST_ROOT", root_.string()},
                                                  {"ZENDPOST_HEADLESS", "1"},
                                                  {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                                                  {"QT_QPA_PLATFORM", "offscreen"}};
        // insert keeps existing keys, so extraEnv_ can add variables (HOME for SFTP) but cannot
        // replace the four above.
        env.insert(extraEnv_.begin(), extraEnv_.end());
        ChildProgram program({"AUTO"}, env, root_);
        ASSERT_TRUE(program.started());
        // nullopt means the program was still running after 180 seconds.
        const auto code = program.waitExit(180s);
        // Taken before the assertions, so every failure message below can show it.
        output_ = program.errors();
        ASSERT_TRUE(code.has_value()) << "the program did not end by itself\n" << Diagnostics();
        EXPECT_EQ(*code, 0) << Diagnostics();

        // The relative TERUGMELDING comes back as a full path under the command folder, and the
        // POGINGEN key comes back in lower case.
        std::string expected = CrLf({"[OPDRACHT]", "OMSCHRIJVING=FTP test", "ID=7", "AAN=TESTER", "VAN=ZENDPOST2",
                                     "TERUGMELDING=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\ANSWERS\\R7.INI", "pogingen=1",
                                     "[ITEMS]"});
        for (std::size_t i = 0; i < items.size(); ++i)
            expected += "ITEM" + std::to_string(i + 1) + "=ITEM" + std::to_string(i + 1) + "\r\n";
        for (std::size_t i = 0; i < items.size(); ++i)
            for (const auto& line : items[i].ResultLines(static_cast<int>(i + 1))) expected += line + "\r\n";
        // Compared as whole bytes: a missing key, a changed order or a different line end each
        // fail the test.
        EXPECT_EQ(ReadBytes(commandDir_ / "ANSWERS" / "R7.INI"), expected) << Diagnostics();
        // A download leaves the staging folder empty (an upload's copies wait for the next item).
        if (!items.empty() && items.back().opdracht == "RECV_FTP") EXPECT_TRUE(Names(workDir_ / "FTP_TMP").empty());
    }

    std::string LogFile() const { return ReadBytes(workDir_ / "Zendpost_Log.csv"); }
    // Attached to failures: the program's error output and its log file.
    std::string Diagnostics() const { return "program output:\n" + output_ + "\nlog:\n" + LogFile(); }

    std::string peers_, ftpPort_, ftpsPort_, user_, pass_, ca_;
    fs::path root_, workDir_, commandDir_, remote_;
    std::string remoteName_;
    std::string output_;
    // Empty for FTP tests; the SFTP fixture puts HOME here.
    std::map<std::string, std::string> extraEnv_;
};

// Three uploads in one run, each into its own remote subfolder: one keeps the server's files, one
// overwrites them and one goes into an empty folder.
TEST_F(FtpTransferEndToEnd, UploadRenamesAroundServerFilesUnlessOverwriting)
{
    // Keep: the server has a.txt and a(1).txt; the staged a.txt becomes a(2).txt.
    WriteBytes(RemoteDir("keep") / "a.txt", "server a");
    // With a.txt and a(1).txt taken, numbering skips to the first free name.
    WriteBytes(RemoteDir("keep") / "a(1).txt", "server a1");
    WriteBytes(Local("OUT1") / "a.txt", "local a");
    WriteBytes(Local("OUT1") / "b.txt", "local b");
    FtpItem keep = Item("SEND_FTP");
    keep.ftpLoc = Remote("keep");
    keep.bestand = "C:\\OUT1\\*.txt";
    keep.overschrijven = "NEE";
    keep.melding = "Files sent: C:\\OUT1\\*.txt";
    // Uploads report the local source paths, not the names the files get on the server.
    keep.bestanden = {"C:\\OUT1\\a.txt", "C:\\OUT1\\b.txt"};

    // Overwrite: no listing, a.txt replaced.
    WriteBytes(RemoteDir("over") / "a.txt", "server a");
    WriteBytes(Local("OUT2") / "a.txt", "local a2");
    FtpItem over = Item("SEND_FTP");
    over.ftpLoc = Remote("over");
    over.bestand = "C:\\OUT2\\a.txt";
    over.overschrijven = "JA";
    over.melding = "Files sent: C:\\OUT2\\a.txt";
    over.bestanden = {"C:\\OUT2\\a.txt"};

    // An empty remote folder takes the files as they are.
    fs::create_directories(RemoteDir("empty"));
    // Checked in full on the server after the run.
    WriteBytes(Local("OUT3") / "c.dat", std::string(300000, 'c'));
    FtpItem empty = Item("SEND_FTP");
    empty.ftpLoc = Remote("empty");
    empty.bestand = "C:\\OUT3\\c.dat";
    empty.melding = "Files sent: C:\\OUT3\\c.dat";
    empty.bestanden = {"C:\\OUT3\\c.dat"};

    // One Run for all three items, so they share one program run; the connection count at the end
    // depends on that.
    Run({keep, over, empty});

    EXPECT_EQ(Names(RemoteDir("keep")), (std::vector<std::string>{"a(1).txt", "a(2).txt", "a.txt", "b.txt"}));
    EXPECT_EQ(ReadBytes(RemoteDir("keep") / "a.txt"), "server a");
    EXPECT_EQ(ReadBytes(RemoteDir("keep") / "a(1).txt"), "server a1");
    EXPECT_EQ(ReadBytes(RemoteDir("keep") / "a(2).txt"), "local a");
    EXPECT_EQ(ReadBytes(RemoteDir("keep") / "b.txt"), "local b");
    // With OVERSCHRIJVEN=JA the server's a.txt is replaced and no numbered copy appears.
    EXPECT_EQ(Names(RemoteDir("over")), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadBytes(RemoteDir("over") / "a.txt"), "local a2");
    EXPECT_EQ(ReadBytes(RemoteDir("empty") / "c.dat"), std::string(300000, 'c'));
    // Without VERWIJDER the sources stay.
    EXPECT_EQ(Names(Local("OUT1")), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The last item's file waits in the staging folder: a second link to the source, no copy.
    EXPECT_TRUE(fs::equivalent(workDir_ / "FTP_TMP" / "c.dat", Local("OUT3") / "c.dat"));

    // The three items to one server and account went over one control connection.
    std::set<std::string> connections;
    std::size_t stores = 0;
    // Only STOR lines into this test's folder count, so other tests' traffic in the shared server
    // log is left out.
    for (const std::string& line : Lines(ReadBytes(fs::path(peers_) / "ftp" / "server.log"))) {
        if (line.find(" STOR ") == std::string::npos || line.find(remoteName_ + "/") == std::string::npos) continue;
        ++stores;
        // The connection id is the word that ends just before "-[", taken from the last space
        // before it.
        const auto end = line.find("-[");
        const auto start = line.rfind(' ', end);
        connections.insert(line.substr(start + 1, end - start - 1));
    }
    // Two stores from keep, one from over and one from empty.
    EXPECT_EQ(stores, 4u);
    EXPECT_EQ(connections.size(), 1u) << ::testing::PrintToString(connections);
}

// Upload with ZIP=JA, a zip password and VERWIJDER=JA, then a check of the archive's entries with
// libzip.
TEST_F(FtpTransferEndToEnd, ZippedUploadWithPasswordDeletesTheSources)
{
    WriteBytes(Local("ZOUT") / "a.txt", "alpha");
    WriteBytes(Local("ZOUT") / "b.txt", "beta");
    // Not matched by *.txt, so VERWIJDER must leave it.
    WriteBytes(Local("ZOUT") / "keep.csv", "not matched");
    FtpItem item = Item("SEND_FTP");
    item.ftpLoc = Remote();
    item.bestand = "C:\\ZOUT\\*.txt";
    item.zip = "JA";
    item.zipfile = "pack.zip";
    item.zipPass = "Zip-Geheim";
    item.verwijder = "JA";
    // No bestanden: a zipped upload is expected to report no BESTANDn lines.
    item.melding = "Files sent: C:\\ZOUT\\*.txt";

    Run({item});

    EXPECT_EQ(Names(RemoteDir()), std::vector<std::string>{"pack.zip"});
    EXPECT_EQ(Names(Local("ZOUT")), std::vector<std::string>{"keep.csv"});

    // The archive holds both files, encrypted: unreadable without the password.
    int error = 0;
    // The error code is shown if the archive cannot be opened.
    zip_t* archive = zip_open((RemoteDir() / "pack.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << error;
    ASSERT_EQ(zip_get_num_entries(archive, 0), 2);
    std::map<std::string, std::string> members;
    for (zip_int64_t i = 0; i < 2; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st), 0);
        EXPECT_NE(st.encryption_method, ZIP_EM_NONE) << st.name;
        // Without a password, libzip opens no encrypted entry unless a default password is set, so
        // nullptr here means the entry is encrypted.
        EXPECT_EQ(zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0), nullptr) << "readable without password";
        zip_file_t* file = zip_fopen_index_encrypted(archive, static_cast<zip_uint64_t>(i), 0, "Zip-Geheim");
        ASSERT_NE(file, nullptr) << st.name;
        // st.size is the uncompressed size, the number of bytes zip_fread must return.
        std::string content(static_cast<std::size_t>(st.size), '\0');
        EXPECT_EQ(zip_fread(file, content.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(file);
        members[st.name] = content;
    }
    // Closes the read-only archive without writing anything back.
    zip_discard(archive);
    // Compared as a map, so the order of the entries in the archive does not matter.
    EXPECT_EQ(members, (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"b.txt", "beta"}}));
}

// A download filtered by date, with a local name already taken, over plain FTP.
TEST_F(FtpTransferEndToEnd, DownloadSelectsByDateAndNumbersExistingNames)
{
    WriteBytes(RemoteDir() / "old.csv", "old");
    WriteBytes(RemoteDir() / "new.csv", "new");
    WriteBytes(RemoteDir() / "recent.csv", "recent");
    WriteBytes(RemoteDir() / "other.txt", "not matched");
    // old.csv is dated the day before the VANAF_DATUM day and new.csv that day itself; recent.csv
    // keeps its write time, now, so it passes too.
    SetDate(RemoteDir() / "old.csv", 2004, 1, 4);
    SetDate(RemoteDir() / "new.csv", 2004, 1, 5);
    // A local new.csv exists and OVERSCHRIJVEN is NEE, so the fetched one must be stored as
    // new(1).csv.
    WriteBytes(Local("IN") / "new.csv", "local new");

    FtpItem item = Item("RECV_FTP");
    // For downloads BESTANDSNAAM holds folder and pattern together, where uploads give the folder
    // in FTP_LOC.
    item.bestandsnaam = Remote("*.csv");
    item.locatie = "C:\\IN";
    item.vanafDatum = "20040105";
    item.overschrijven = "NEE";
    item.melding = "No Errors; Files retrieved: " + Remote("*.csv");
    // The listing comes in reverse name order.
    item.bestanden = {"C:\\IN\\recent.csv", "C:\\IN\\new(1).csv"};

    Run({item});

    EXPECT_EQ(Names(Local("IN")), (std::vector<std::string>{"new(1).csv", "new.csv", "recent.csv"}));
    EXPECT_EQ(ReadBytes(Local("IN") / "new.csv"), "local new");
    EXPECT_EQ(ReadBytes(Local("IN") / "new(1).csv"), "new");
    EXPECT_EQ(ReadBytes(Local("IN") / "recent.csv"), "recent");
    // Without VERWIJDER the server keeps everything.
    EXPECT_EQ(Names(RemoteDir()), (std::vector<std::string>{"new.csv", "old.csv", "other.txt", "recent.csv"}));
}

// A server file whose name cannot be stored locally fails alone, and the other matches are still
// fetched in the same session.
TEST_F(FtpTransferEndToEnd, ANameThatCannotBeStoredHereFailsThatFileAlone)
{
    WriteBytes(RemoteDir() / "a.csv", "a");
    // A name with a control byte in it; the expected message shows that byte as '?'.
    WriteBytes(RemoteDir() / "b\x01x.csv", "odd");
    WriteBytes(RemoteDir() / "c.csv", "c");
    fs::create_directories(Local("IN"));

    FtpItem item = Item("RECV_FTP");
    item.bestandsnaam = Remote("*.csv");
    item.locatie = "C:\\IN";
    item.melding = "No Errors; Files retrieved: " + Remote("*.csv") + "; Not retrieved, names not usable here: b?x.csv";
    // The listing comes in reverse name order; the session goes on past the odd name.
    item.bestanden = {"C:\\IN\\c.csv", "C:\\IN\\a.csv"};

    Run({item});

    // Only the two usable names arrive; no file for the odd name is written.
    EXPECT_EQ(Names(Local("IN")), (std::vector<std::string>{"a.csv", "c.csv"}));
    EXPECT_EQ(ReadBytes(Local("IN") / "c.csv"), "c");
}

// Downloads with OVERSCHRIJVEN=NIET AANWEZIG, which fetches only files missing locally, and
// VERWIJDER=JA.
TEST_F(FtpTransferEndToEnd, DownloadSkippingWhatExists)
{
    // Everything there already: nothing retrieved, result 32.
    WriteBytes(RemoteDir("all") / "r.csv", "server r");
    WriteBytes(RemoteDir("all") / "s.csv", "server s");
    WriteBytes(Local("ALL") / "r.csv", "local r");
    // Upper case locally against s.csv on the server, yet the expected result counts it as
    // present, so the match ignores case.
    WriteBytes(Local("ALL") / "S.CSV", "local s");
    FtpItem all = Item("RECV_FTP");
    all.bestandsnaam = Remote("all/*.csv");
    all.locatie = "C:\\ALL";
    all.overschrijven = "NIET AANWEZIG";
    // Nothing is fetched, so the expected listing below shows that nothing is deleted either.
    all.verwijder = "JA";
    all.melding = "No Errors; Files allready exist: " + Remote("all/*.csv");
    // 32 when nothing is retrieved, whether everything exists already or nothing matches.
    all.resultaat = 32;

    // One of two there: the other one is retrieved, and only that one leaves the server.
    WriteBytes(RemoteDir("some") / "r.csv", "server r");
    WriteBytes(RemoteDir("some") / "t.csv", "server t");
    WriteBytes(Local("SOME") / "r.csv", "local r");
    // Copies all's OVERSCHRIJVEN and VERWIJDER; the expected melding, resultaat and bestanden are
    // then set for this folder.
    FtpItem some = all;
    some.bestandsnaam = Remote("some/*.csv");
    some.locatie = "C:\\SOME";
    some.melding = "No Errors; Files retrieved: " + Remote("some/*.csv");
    some.resultaat = 0;
    some.bestanden = {"C:\\SOME\\t.csv"};

    // Nothing that matches on the server.
    FtpItem none = Item("RECV_FTP");
    // Same local folder as all, but a pattern with no match on the server.
    none.bestandsnaam = Remote("all/*.xml");
    none.locatie = "C:\\ALL";
    none.melding = "No matching files on server";
    none.resultaat = 32;

    Run({all, some, none});

    EXPECT_EQ(Names(Local("ALL")), (std::vector<std::string>{"S.CSV", "r.csv"}));
    EXPECT_EQ(ReadBytes(Local("ALL") / "r.csv"), "local r");
    EXPECT_EQ(Names(RemoteDir("all")), (std::vector<std::string>{"r.csv", "s.csv"}));
    EXPECT_EQ(ReadBytes(Local("SOME") / "t.csv"), "server t");
    EXPECT_EQ(ReadBytes(Local("SOME") / "r.csv"), "local r");
    // Only t.csv was fetched, so only t.csv was deleted from the server.
    EXPECT_EQ(Names(RemoteDir("some")), std::vector<std::string>{"r.csv"});
}

// Upload of an encrypted archive, then a download with UNZIP that unpacks it locally and deletes
// everything it fetched.
TEST_F(FtpTransferEndToEnd, DownloadUnzipsAndDeletesFromTheServer)
{
    // The archive is made by the program itself in a first item, then fetched back.
    WriteBytes(Local("ZSRC") / "a.txt", "alpha");
    FtpItem up = Item("SEND_FTP");
    up.ftpLoc = Remote();
    up.bestand = "C:\\ZSRC\\a.txt";
    up.zip = "JA";
    // No bestanden: like any zipped upload it reports no BESTANDn lines.
    up.zipfile = "x.zip";
    up.zipPass = "pw";
    up.melding = "Files sent: C:\\ZSRC\\a.txt";

    // Put on the server before the run, so the download's listing holds both it and x.zip.
    WriteBytes(RemoteDir() / "plain.txt", "plain");
    // The unpacked a.txt meets this file locally and is numbered.
    WriteBytes(Local("IN") / "a.txt", "local a");
    FtpItem down = Item("RECV_FTP");
    down.bestandsnaam = Remote("*.*");
    down.locatie = "C:\\IN";
    down.unzip = "JA";
    // The same password as the upload, needed to unpack the archive.
    down.zipPass = "pw";
    down.verwijder = "JA";
    down.melding = "No Errors; Files retrieved: " + Remote("*.*");
    // Reverse name order: x.zip first, then plain.txt; a.txt was there, so it is numbered.
    down.bestanden = {"C:\\IN\\a(1).txt", "C:\\IN\\plain.txt"};

    Run({up, down});

    EXPECT_EQ(Names(Local("IN")), (std::vector<std::string>{"a(1).txt", "a.txt", "plain.txt"}));
    EXPECT_EQ(ReadBytes(Local("IN") / "a(1).txt"), "alpha");
    EXPECT_EQ(ReadBytes(Local("IN") / "plain.txt"), "plain");
    // Both fetched files, the archive and plain.txt, were deleted from the server.
    EXPECT_TRUE(Names(RemoteDir()).empty());
}

// Explicit FTPS on the plain port: the upload and the download both check the peer's certificate
// against the test CA named in CAFile.
TEST_F(FtpTransferEndToEnd, ExplicitFtpsWithTheSettingsCa)
{
    Settings({"CAFile=" + ca_});
    WriteBytes(Local("OUT") / "secure.txt", "over TLS");
    FtpItem up = Item("SEND_FTP");
    up.ftpLoc = Remote();
    up.bestand = "C:\\OUT\\secure.txt";
    up.secure = 1;
    up.melding = "Files sent: C:\\OUT\\secure.txt";
    up.bestanden = {"C:\\OUT\\secure.txt"};

    FtpItem down = Item("RECV_FTP");
    down.bestandsnaam = Remote("secure.txt");
    down.locatie = "C:\\IN";
    down.secure = 1;
    down.melding = "No Errors; Files retrieved: " + Remote("secure.txt");
    down.bestanden = {"C:\\IN\\secure.txt"};
    // A download needs an existing local folder; a missing one gives result 16 (see
    // RefusedLogInAndMissingLocalFiles).
    fs::create_directories(Local("IN"));

    Run({up, down});

    EXPECT_EQ(ReadBytes(RemoteDir() / "secure.txt"), "over TLS");
    EXPECT_EQ(ReadBytes(Local("IN") / "secure.txt"), "over TLS");
}

// Implicit FTPS on its own port, with the downloaded file deleted from the server afterwards.
TEST_F(FtpTransferEndToEnd, ImplicitFtpsOnItsOwnPort)
{
    Settings({"CAFile=" + ca_});
    WriteBytes(RemoteDir() / "listed.txt", "implicit");
    fs::create_directories(Local("IN"));
    FtpItem down = Item("RECV_FTP");
    down.server = "127.0.0.1:" + ftpsPort_;
    down.bestandsnaam = Remote("*.txt");
    down.locatie = "C:\\IN";
    down.secure = 2;
    down.verwijder = "JA";
    down.melding = "No Errors; Files retrieved: " + Remote("*.txt");
    down.bestanden = {"C:\\IN\\listed.txt"};

    Run({down});

    EXPECT_EQ(ReadBytes(Local("IN") / "listed.txt"), "implicit");
    EXPECT_TRUE(Names(RemoteDir()).empty());
}

// yyyymmdd of the local calendar day `days` from now.
std::string DayFromNow(int days)
{
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

TEST_F(FtpTransferEndToEnd, MlsdGivesTheServersDateWhereListLeavesTheYearOut)
{
    // The server dates the file 20 days ahead of this machine (their clocks differ): LIST shows
    // it without a year ("Jan  2 12:00"), MLSD with its full date in UTC.
    WriteBytes(RemoteDir() / "ahead.txt", "ahead");
    // Sets both access and modification time 20 days ahead of now, which is later than today's
    // cutoff.
    const std::time_t ahead = std::time(nullptr) + 20 * 86400;
    utimbuf times{ahead, ahead};
    ASSERT_EQ(::utime((RemoteDir() / "ahead.txt").c_str(), &times), 0);
    // ExtraLog logs the session in detail, and CAFile is needed for the implicit item.
    Settings({"CAFile=" + ca_, "ExtraLog=JA"});
    fs::create_directories(Local("MLSD"));
    fs::create_directories(Local("LIST"));

    // The plain port lists MLST in its FEAT: the date filter sees the real day and takes it.
    FtpItem mlsd = Item("RECV_FTP");
    mlsd.bestandsnaam = Remote("*.txt");
    mlsd.locatie = "C:\\MLSD";
    // The cutoff is today: the file passes only if its date is read as 20 days ahead.
    mlsd.vanafDatum = DayFromNow(0);
    mlsd.melding = "No Errors; Files retrieved: " + Remote("*.txt");
    mlsd.bestanden = {"C:\\MLSD\\ahead.txt"};

    // The implicit port knows LIST only: the year-less date is taken as the last one passed.
    FtpItem list = Item("RECV_FTP");
    list.server = "127.0.0.1:" + ftpsPort_;
    list.secure = 2;
    list.bestandsnaam = Remote("*.txt");
    list.locatie = "C:\\LIST";
    // The year-less date is read as its last occurrence, about a year back, so it falls before the
    // cutoff and nothing matches (result 32).
    list.vanafDatum = DayFromNow(0);
    list.resultaat = 32;
    list.melding = "No matching files on server";

    Run({mlsd, list});

    EXPECT_EQ(ReadBytes(Local("MLSD") / "ahead.txt"), "ahead");
    EXPECT_TRUE(Names(Local("LIST")).empty());
    // The peer records each listing command with its path and the kind of port it came in on.
    const std::string sessions = ReadBytes(fs::path(peers_) / "ftp" / "sessions.log");
    EXPECT_NE(sessions.find("MLSD /" + Remote() + " plain\n"), std::string::npos) << sessions;
    EXPECT_NE(sessions.find("LIST /" + Remote() + " implicit\n"), std::string::npos) << sessions;
    // The plain port offered MLSD, so LIST must never have been sent there.
    EXPECT_EQ(sessions.find("LIST /" + Remote() + " plain\n"), std::string::npos) << sessions;
}

// Without CAFile the explicit FTPS log-on fails, and the message names the certificate's subject
// and issuer and tells which setting to use.
TEST_F(FtpTransferEndToEnd, FtpsWithoutItsCaSaysWhoIssuedTheCertificateAndWhatToDo)
{
    // No CAFile: the test CA is unknown to the system's store.
    fs::create_directories(Local("IN"));
    FtpItem down = Item("RECV_FTP");
    down.secure = 1;
    down.bestandsnaam = Remote("*.txt");
    down.locatie = "C:\\IN";
    // 64 for an execution error in the transfer component.
    down.resultaat = 64;
    down.melding = "Execution Error in Netmachine(SSL certificate problem: unable to get local issuer certificate: "
                   "the certificate of \"CN = localhost\" (issuer \"CN = Zendpost test CA\"), an issuer this computer "
                   "does not trust. If that is the right server, put the issuer's CA certificate (PEM) into the "
                   "setting CAFile (now empty))";

    Run({down});

    // The same advice goes into the error log as well.
    EXPECT_NE(ReadBytes(workDir_ / "Zendpost_LogE.csv").find("an issuer this computer does not trust"), std::string::npos);
}

// An FTPS port whose server wants the TLS session of the control connection resumed on data
// connections; both directions must work there.
TEST_F(FtpTransferEndToEnd, FtpsServerThatWantsItsTlsSessionResumed)
{
    Settings({"CAFile=" + ca_});
    const std::string reusePort = Env("ZENDPOST_FTPS_REUSE_PORT", "21991");
    WriteBytes(Local("OUT") / "resumed.txt", "resumed");
    FtpItem up = Item("SEND_FTP");
    up.server = "127.0.0.1:" + reusePort;
    up.secure = 1;
    up.ftpLoc = Remote();
    up.bestand = "C:\\OUT\\resumed.txt";
    up.melding = "Files sent: C:\\OUT\\resumed.txt";
    up.bestanden = {"C:\\OUT\\resumed.txt"};
    fs::create_directories(Local("IN"));
    FtpItem down = Item("RECV_FTP");
    // The download uses the same resuming server as the upload.
    down.server = up.server;
    down.secure = 1;
    down.bestandsnaam = Remote("*.txt");
    down.locatie = "C:\\IN";
    down.melding = "No Errors; Files retrieved: " + Remote("*.txt");
    down.bestanden = {"C:\\IN\\resumed.txt"};

    Run({up, down});

    EXPECT_EQ(ReadBytes(RemoteDir() / "resumed.txt"), "resumed");
    EXPECT_EQ(ReadBytes(Local("IN") / "resumed.txt"), "resumed");
}

// A bracketed IPv6 address with a port, and a listing that fails on a folder that does not exist.
TEST_F(FtpTransferEndToEnd, Ipv6ServerWithItsPortAndTheServersReplyToAFailedListing)
{
    WriteBytes(RemoteDir() / "six.txt", "over IPv6");
    fs::create_directories(Local("IN"));
    FtpItem down = Item("RECV_FTP");
    down.server = "[::1]:" + ftpPort_;
    down.bestandsnaam = Remote("six.txt");
    down.locatie = "C:\\IN";
    down.melding = "No Errors; Files retrieved: " + Remote("six.txt");
    down.bestanden = {"C:\\IN\\six.txt"};

    // A folder that is not there: the answer to the command that failed, not the last line.
    FtpItem missing = Item("RECV_FTP");
    missing.server = "[::1]:" + ftpPort_;
    // A folder under this test's folder that is never created.
    missing.bestandsnaam = Remote("nowhere") + "/*.txt";
    missing.locatie = "C:\\IN";
    // 8 when the listing fails; the message quotes the reply to the failing command.
    missing.resultaat = 8;
    missing.melding = "Error while retrieving file listing (server: 550 No such file or directory.)";

    Run({down, missing});

    EXPECT_EQ(ReadBytes(Local("IN") / "six.txt"), "over IPv6");
}

// A refused log-on uses all its attempts; missing local files or folders fail at once, with a
// single attempt used.
TEST_F(FtpTransferEndToEnd, RefusedLogInAndMissingLocalFiles)
{
    // Every reply of the server is logged as well.
    Settings({"ExtraLog=JA"});
    WriteBytes(Local("OUT") / "a.txt", "a");
    FtpItem refused = Item("SEND_FTP");
    refused.password = "wrong password";
    refused.ftpLoc = Remote();
    refused.bestand = "C:\\OUT\\a.txt";
    // Both attempts are expected to be used (RESULT_POG 2) for a refused log-on.
    refused.pogingen = 2;
    refused.resultPog = 2;
    refused.resultaat = 64;
    refused.melding = "Execution Error in Netmachine(530 Authentication failed.)";

    // Checked before anything goes to the network: one attempt although three are allowed.
    FtpItem noFiles = Item("SEND_FTP");
    noFiles.ftpLoc = Remote();
    noFiles.bestand = "C:\\OUT\\none*.txt";
    // resultPog stays at its default 1 although three attempts are allowed.
    noFiles.pogingen = 3;
    noFiles.resultaat = 16;
    noFiles.melding = "Local file(s) not exsist (C:\\OUT\\none*.txt)";

    FtpItem noFolder = Item("RECV_FTP");
    noFolder.bestandsnaam = Remote("*.*");
    noFolder.locatie = "C:\\NOWHERE";
    // As with noFiles, one attempt is expected although three are allowed.
    noFolder.pogingen = 3;
    noFolder.resultaat = 16;
    noFolder.melding = "Local folder not exsist (C:\\NOWHERE)";

    Run({refused, noFiles, noFolder});

    // The refused upload sent nothing, and no later item reached the server folder either.
    EXPECT_TRUE(Names(RemoteDir()).empty());
    EXPECT_EQ(Names(Local("OUT")), std::vector<std::string>{"a.txt"});
    // The refusal is logged as the error it is, with the component as its source.
    const std::string errors = ReadBytes(workDir_ / "Zendpost_LogE.csv");
    EXPECT_NE(errors.find("Execution Error in Netmachine(530 Authentication failed.)"), std::string::npos) << errors;
    // The server's replies are logged, the account's password never.
    EXPECT_NE(LogFile().find("FTP: 530 Authentication failed."), std::string::npos) << LogFile();
    EXPECT_EQ(LogFile().find("wrong password"), std::string::npos);
}

// The same items with SECURE=3 against the private sshd (tests/servers/start-sshd.sh). The
// program's home folder is a fresh one, so its ~/.ssh/known_hosts is what the test writes.
class SftpTransferEndToEnd : public FtpTransferEndToEnd {
protected:
    // Moves this test's remote folder from the FTP peer's home to the SFTP peer's home and gives
    // the program a fresh HOME that trusts the peer's host key.
    void SetUp() override
    {
        FtpTransferEndToEnd::SetUp();
        // When the base SetUp skipped, the paths used below are unset.
        if (IsSkipped()) return;
        sftp_ = fs::path(peers_) / "sftp";
        if (!fs::exists(sftp_ / "host_key.pub")) GTEST_SKIP() << "no SFTP peer in ZENDPOST_TEST_PEERS";
        sftpPort_ = Env("ZENDPOST_SFTP_PORT", "21022");
        std::error_code ec;
        // Drops the FTP folder the base SetUp made; TearDown removes the SFTP one now in remote_.
        fs::remove_all(remote_, ec);
        remote_ = sftp_ / "home" / remoteName_;
        fs::create_directories(remote_);
        home_ = root_ / "home";
        fs::create_directories(home_ / ".ssh");
        // A fresh HOME for the program, so known_hosts and any ~ paths are the test's own.
        extraEnv_["HOME"] = home_.string();
        Trust("host_key");
        // Replaces the base settings with the peer's client key file.
        Settings({"SFTP_KeyFile=" + (sftp_ / "client_key").string()});
    }

    // known_hosts of the program's user holds this key for the peer.
    void Trust(const std::string& key)
    {
        // Keeps the first two space-separated fields of the .pub file, the key type and the key,
        // dropping the comment. The entry is written as "[host]:port", the known_hosts form for a
        // non-default port.
        std::string pub = ReadBytes(sftp_ / (key + ".pub"));
        pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
        // Overwrites known_hosts, so Trust("other_host_key") replaces the real key with another
        // one.
        WriteBytes(home_ / ".ssh" / "known_hosts", "[127.0.0.1]:" + sftpPort_ + " " + pub + "\n");
    }

    // The peer's host-key fingerprint as `ssh-keygen -lf` prints it ("" when it cannot).
    std::string HostFingerprint(const std::string& key = "host_key") const
    {
        // The path is in single quotes so the shell keeps it as one word.
        FILE* pipe = ::popen(("ssh-keygen -lf '" + (sftp_ / (key + ".pub")).string() + "'").c_str(), "r");
        if (!pipe) return {};
        char buffer[512] = {};
        // Only the first line of output is read.
        const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
        ::pclose(pipe);
        const std::string printed = read ? buffer : "";
        const auto start = printed.find("SHA256:");
        // Cuts out the "SHA256:..." token up to the next space.
        return start == std::string::npos ? std::string() : printed.substr(start, printed.find(' ', start) - start);
    }

    // Starts from the FTP item and switches server, user and SECURE to the SFTP peer.
    FtpItem SftpItem(const std::string& opdracht) const
    {
        FtpItem item = Item(opdracht);
        item.server = "127.0.0.1:" + sftpPort_;
        item.user = Env("ZENDPOST_SFTP_USER");
        // Set to "" so an empty PASSWORD is written; log-on then goes by the key file, as
        // StrangerKeyAndWrongPasswordAreRefused shows.
        item.password = "";
        item.secure = 3;
        return item;
    }

    fs::path sftp_, home_;
    std::string sftpPort_;
};

TEST_F(SftpTransferEndToEnd, Ipv6ServerWithItsPortKnownByItsKnownHostsName)
{
    std::string pub = ReadBytes(sftp_ / "host_key.pub");
    pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
    // The known_hosts entry is under the IPv6 name, so the host key is looked up by the address
    // the item names.
    WriteBytes(home_ / ".ssh" / "known_hosts", "[::1]:" + sftpPort_ + " " + pub + "\n");
    WriteBytes(RemoteDir() / "six.txt", "sftp over IPv6");
    fs::create_directories(Local("IN"));
    FtpItem down = SftpItem("RECV_FTP");
    down.server = "[::1]:" + sftpPort_;
    down.bestandsnaam = Remote("six.txt");
    down.locatie = "C:\\IN";
    down.melding = "No Errors; Files retrieved: " + Remote("six.txt");
    down.bestanden = {"C:\\IN\\six.txt"};

    Run({down});

    EXPECT_EQ(ReadBytes(Local("IN") / "six.txt"), "sftp over IPv6");
}

// SFTP upload: a taken name is numbered as over FTP, and VERWIJDER removes the local sources after
// they are sent.
TEST_F(SftpTransferEndToEnd, UploadRenamesAroundServerFilesThenDeletesTheSources)
{
    WriteBytes(RemoteDir() / "a.txt", "server a");
    WriteBytes(RemoteDir() / "a(1).txt", "server a1");
    WriteBytes(Local("OUT") / "a.txt", "local a");
    WriteBytes(Local("OUT") / "b.txt", "local b");
    FtpItem up = SftpItem("SEND_FTP");
    up.ftpLoc = Remote();
    up.bestand = "C:\\OUT\\*.txt";
    up.verwijder = "JA";
    up.melding = "Files sent: C:\\OUT\\*.txt";
    up.bestanden = {"C:\\OUT\\a.txt", "C:\\OUT\\b.txt"};

    Run({up});

    EXPECT_EQ(Names(RemoteDir()), (std::vector<std::string>{"a(1).txt", "a(2).txt", "a.txt", "b.txt"}));
    EXPECT_EQ(ReadBytes(RemoteDir() / "a.txt"), "server a");
    EXPECT_EQ(ReadBytes(RemoteDir() / "a(2).txt"), "local a");
    EXPECT_EQ(ReadBytes(RemoteDir() / "b.txt"), "local b");
    // Both sources were removed after they were sent.
    EXPECT_TRUE(Names(Local("OUT")).empty());
    // The log records the connection with the server address and port.
    EXPECT_NE(LogFile().find("connected to 127.0.0.1:" + sftpPort_), std::string::npos) << LogFile();
}

// SFTP round trip: an upload with ZIP, then a download with a date filter and UNZIP that deletes
// only what it fetched.
TEST_F(SftpTransferEndToEnd, DownloadByDateUnzipsAndDeletesFromTheServer)
{
    // The archive goes up zipped in a first item and comes back unpacked in the second.
    WriteBytes(Local("ZSRC") / "z.txt", "zipped");
    FtpItem up = SftpItem("SEND_FTP");
    up.ftpLoc = Remote();
    up.bestand = "C:\\ZSRC\\z.txt";
    up.zip = "JA";
    up.zipfile = "x.zip";
    up.zipPass = "pw";
    // Overwrite on upload, which sends no listing before the store.
    up.overschrijven = "JA";
    up.melding = "Files sent: C:\\ZSRC\\z.txt";

    WriteBytes(RemoteDir() / "old.csv", "old");
    WriteBytes(RemoteDir() / "new.csv", "new");
    // old.csv is dated the day before the VANAF_DATUM day and new.csv that day itself.
    SetDate(RemoteDir() / "old.csv", 2004, 1, 4);
    SetDate(RemoteDir() / "new.csv", 2004, 1, 5);
    WriteBytes(Local("IN") / "new.csv", "local new");
    FtpItem down = SftpItem("RECV_FTP");
    down.bestandsnaam = Remote("*.*");
    down.locatie = "C:\\IN";
    down.vanafDatum = "20040105";
    down.unzip = "JA";
    down.zipPass = "pw";
    down.verwijder = "JA";
    down.melding = "No Errors; Files retrieved: " + Remote("*.*");
    // Reverse name order: x.zip, then new.csv (old.csv is too old).
    down.bestanden = {"C:\\IN\\z.txt", "C:\\IN\\new(1).csv"};

    Run({up, down});

    EXPECT_EQ(Names(Local("IN")), (std::vector<std::string>{"new(1).csv", "new.csv", "z.txt"}));
    EXPECT_EQ(ReadBytes(Local("IN") / "new(1).csv"), "new");
    EXPECT_EQ(ReadBytes(Local("IN") / "z.txt"), "zipped");
    // Only what was fetched is deleted.
    EXPECT_EQ(Names(RemoteDir()), std::vector<std::string>{"old.csv"});
}

// With no known_hosts, the host is checked by the SFTP_HostKey fingerprint alone; the key file is
// given with a ~ path under the fresh HOME.
TEST_F(SftpTransferEndToEnd, FingerprintSettingInsteadOfKnownHostsAndAKeyFromHome)
{
    fs::remove(home_ / ".ssh" / "known_hosts");
    const std::string fingerprint = HostFingerprint();
    // Stops here if ssh-keygen was not found or printed no fingerprint.
    ASSERT_FALSE(fingerprint.empty());
    // A key file named from the home folder, without its public half beside it.
    fs::copy_file(sftp_ / "client_key", home_ / ".ssh" / "id_test");
    // The copy gets read and write for its owner only.
    fs::permissions(home_ / ".ssh" / "id_test", fs::perms::owner_read | fs::perms::owner_write);
    // The ~ in the key path is relative to home_, the HOME Run passes to the program.
    Settings({"SFTP_KeyFile=~/.ssh/id_test", "SFTP_HostKey=" + fingerprint});
    WriteBytes(RemoteDir() / "f.txt", "by fingerprint");
    FtpItem down = SftpItem("RECV_FTP");
    down.bestandsnaam = Remote("f.txt");
    down.locatie = "C:\\IN";
    fs::create_directories(Local("IN"));
    down.melding = "No Errors; Files retrieved: " + Remote("f.txt");
    down.bestanden = {"C:\\IN\\f.txt"};

    Run({down});

    EXPECT_EQ(ReadBytes(Local("IN") / "f.txt"), "by fingerprint");
}

// Three refused log-ons: a host key not in known_hosts, a key that differs from the one there, and
// a pinned fingerprint that is not the server's. Each one leaves the server folder empty.
TEST_F(SftpTransferEndToEnd, UnknownAndChangedHostKeysAreRefused)
{
    WriteBytes(Local("OUT") / "a.txt", "a");
    // The name known_hosts uses for a non-default port, as the messages give it.
    const std::string name = "[127.0.0.1]:" + sftpPort_;
    const auto refused = [&](const std::string& why) {
        FtpItem item = SftpItem("SEND_FTP");
        item.ftpLoc = Remote();
        item.bestand = "C:\\OUT\\a.txt";
        item.resultaat = 64;
        item.melding = "Execution Error in Netmachine(" + why + ")";
        return item;
    };
    const std::string knownHosts = (home_ / ".ssh" / "known_hosts").string();
    // The fingerprint the server offers, as the message gives it.
    const std::string offered = HostFingerprint();
    ASSERT_FALSE(offered.empty());

    // An empty known_hosts: the host is unknown.
    WriteBytes(home_ / ".ssh" / "known_hosts", "");
    Run({refused("SFTP host key of " + name + " is unknown (the server offers " + offered + "): it is not in "
                 + knownHosts + ". Log-on refused. To trust it, add it to that file (ssh-keyscan -p " + sftpPort_
                 + " 127.0.0.1) or put its fingerprint in the setting SFTP_HostKey")});
    EXPECT_TRUE(Names(RemoteDir()).empty());

    // known_hosts now holds another key for the same name: the host key has changed.
    Trust("other_host_key");
    // Removed between runs, so a run that writes no result file cannot pass on the previous run's
    // file.
    fs::remove(commandDir_ / "ANSWERS" / "R7.INI");
    Run({refused("SFTP host key of " + name + " has changed (the server offers " + offered + "): it differs from the key in "
                 + knownHosts + ". Log-on refused. If the change is expected, remove the old key (ssh-keygen -R '" + name
                 + "') and trust the new one: add it to that file (ssh-keyscan -p " + sftpPort_
                 + " 127.0.0.1) or put its fingerprint in the setting SFTP_HostKey")});
    EXPECT_TRUE(Names(RemoteDir()).empty());
    const std::string errors = ReadBytes(workDir_ / "Zendpost_LogE.csv");
    EXPECT_NE(errors.find("SFTP host key of " + name + " has changed"), std::string::npos) << errors;

    // A pinned key that is not the server's: the text names the offered one as ssh-keygen
    // prints it, and how to pin it.
    const std::string pinned = HostFingerprint("other_host_key");
    ASSERT_FALSE(pinned.empty());
    // With a fingerprint pinned, the refusal names the setting, although known_hosts still holds
    // the other key.
    Settings({"SFTP_HostKey=" + pinned});
    fs::remove(commandDir_ / "ANSWERS" / "R7.INI");
    Run({refused("SFTP host key of " + name + " does not match the setting SFTP_HostKey (the server offers " + offered
                 + ", the setting names " + pinned + "). Log-on refused. If the server's key was changed on purpose, "
                 "check the key it offers (ssh-keyscan -p " + sftpPort_ + " 127.0.0.1 | ssh-keygen -lf -) and put its "
                 "fingerprint " + offered + " into the setting SFTP_HostKey")});
    EXPECT_TRUE(Names(RemoteDir()).empty());
}

// A key file the server does not accept, then a wrong password, both refused with a message that
// names the log-on method.
TEST_F(SftpTransferEndToEnd, StrangerKeyAndWrongPasswordAreRefused)
{
    WriteBytes(Local("OUT") / "a.txt", "a");
    const std::string user = Env("ZENDPOST_SFTP_USER");
    const auto refused = [&](const std::string& password, const std::string& how) {
        FtpItem item = SftpItem("SEND_FTP");
        item.password = password;
        item.ftpLoc = Remote();
        item.bestand = "C:\\OUT\\a.txt";
        item.resultaat = 64;
        item.melding = "Execution Error in Netmachine(SFTP log-on as " + user + " to [127.0.0.1]:" + sftpPort_
            + " refused (" + how + "): Authentication failure)";
        return item;
    };

    const std::string stranger = (sftp_ / "stranger_key").string();
    // A key the server does not accept; with an empty password the message names the key file.
    Settings({"SFTP_KeyFile=" + stranger});
    Run({refused("", "key file " + stranger)});

    // Replaces the settings without SFTP_KeyFile, so the log-on goes by password and the message
    // says so.
    Settings({"ExtraLog=JA"});
    fs::remove(commandDir_ / "ANSWERS" / "R7.INI");
    Run({refused("wrong password", "password")});

    EXPECT_TRUE(Names(RemoteDir()).empty());
    EXPECT_EQ(Names(Local("OUT")), std::vector<std::string>{"a.txt"});
    // Even with ExtraLog the password never appears in the log.
    EXPECT_EQ(LogFile().find("wrong password"), std::string::npos);
}

} // namespace
} // namespace ftptransfer_test
