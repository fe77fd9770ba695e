// The FTP client against the pyftpdlib test peer: log-in, secured modes, listing, store,
// retrieve, delete and the one control connection a session keeps.

#include "FtpTestSupport.h"

#include "network/transfer/FtpClient.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <utime.h>

using namespace ftptest;
using zendpost::FtpClient;
using zendpost::FtpStringList;

namespace {

struct Event {
    int operation;
    int status;
    std::string reply;
    qint64 count;
};

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto p = FtpPeer::fromEnvironment();
        if (!p) GTEST_SKIP() << "ZENDPOST_TEST_PEERS is not set: no FTP peer";
        peer = *p;
        folder = uniqueName("t");
        remoteDir = peer.home / folder;
        fs::create_directories(remoteDir);
        stage = local.path() / "stage";
        fs::create_directories(stage);
        QObject::connect(&client, &FtpClient::stateChanged, &context, [this](int s) { states.push_back(s); });
        QObject::connect(&client, &FtpClient::progress, &context,
                         [this](int op, int status, const std::string& reply, qint64 count) {
                             events.push_back({op, status, reply, count});
                         });
        QObject::connect(&client, &FtpClient::finished, &context,
                         [this](int op, int status) { finishedOps.emplace_back(op, status); });
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!remoteDir.empty()) fs::remove_all(remoteDir, ec);
    }

    void logIn()
    {
        client.LogIn(peer.host(), peer.user, peer.password);
        ASSERT_TRUE(waitIdle(client));
        ASSERT_EQ(client.State(), zendpost::ftpConnected) << client.LastReply();
    }

    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> names;
        for (int i = 1; i <= client.ListingCount(); ++i) names.push_back(client.ListingEntry(i).name);
        return names;
    }

    const Event* lastEventOf(int operation) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->operation == operation) return &*it;
        return nullptr;
    }

    FtpPeer peer;
    std::string folder;
    fs::path remoteDir;
    TempDir local;
    fs::path stage;
    QObject context;
    FtpClient client;
    std::vector<int> states;
    std::vector<Event> events;
    std::vector<std::pair<int, int>> finishedOps;
};

void setMtime(const fs::path& file, std::time_t t)
{
    utimbuf times{t, t};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

// ---------------------------------------------------------------- log-in

TEST_F(FtpClientTest, LogInConnectsAndReportsLoggedInState)
{
    logIn();
    EXPECT_EQ(client.LastStatus(), 0);
    EXPECT_EQ(states, (std::vector<int>{zendpost::ftpConnecting, zendpost::ftpConnected}));
    ASSERT_FALSE(finishedOps.empty());
    EXPECT_EQ(finishedOps.back(), std::make_pair(int(zendpost::ftpOpLogIn), 0));
    auto welcome = std::find_if(events.begin(), events.end(), [](const Event& e) {
        return e.operation == zendpost::ftpOpLogIn && e.reply.rfind("230", 0) == 0;
    });
    EXPECT_NE(welcome, events.end());

    int port = client.LocalPort();
    ASSERT_GT(port, 0);
    auto lines = peer.linesOfPort(port);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "login " + peer.user + " 127.0.0.1:" + std::to_string(port) + " tls=no"),
              lines.end());

    client.LogOut();
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
    EXPECT_EQ(client.LocalPort(), 0);
    EXPECT_EQ(states.back(), zendpost::ftpClosed);
}

TEST_F(FtpClientTest, WrongPasswordIsRefusedAndLeavesNoSession)
{
    client.LogIn(peer.host(), peer.user, peer.password + "x");
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
    EXPECT_EQ(client.LastStatus(), 530);
    EXPECT_EQ(std::count(states.begin(), states.end(), zendpost::ftpConnected), 0);
    ASSERT_FALSE(finishedOps.empty());
    EXPECT_EQ(finishedOps.back(), std::make_pair(int(zendpost::ftpOpLogIn), 530));

    // Nothing runs without a session.
    client.List("-lr ./" + folder);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.LastStatus(), zendpost::kFtpStatusNotLoggedIn);
    EXPECT_EQ(client.ListingCount(), 0);
}

struct BadServerCase {
    const char* label;
    const char* host;
    int status;
};

// Test names in CTest show the case label instead of raw bytes.
[[maybe_unused]] void PrintTo(const BadServerCase& c, std::ostream* os) { *os << c.label; }

class FtpBadServer : public FtpClientTest, public ::testing::WithParamInterface<BadServerCase> {};

TEST_P(FtpBadServer, LogInFailsWithItsStatus)
{
    client.LogIn(GetParam().host, peer.user, peer.password);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
    EXPECT_EQ(client.LastStatus(), GetParam().status) << client.LastReply();
}

INSTANTIATE_TEST_SUITE_P(Hosts, FtpBadServer,
                         ::testing::Values(BadServerCase{"malformed", "bad host/x", 3},
                                           BadServerCase{"bad_port", "127.0.0.1:99999", 3},
                                           BadServerCase{"nobody_listens", "127.0.0.1:1", 7}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- secured modes

struct SecurityCase {
    const char* label;
    int code;
    bool implicitPort;
    bool withCa;
};

[[maybe_unused]] void PrintTo(const SecurityCase& c, std::ostream* os) { *os << c.label; }

class FtpSecuredLogIn : public FtpClientTest, public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(FtpSecuredLogIn, VerifiedWithTheTestCaOnlyAndProtectsTheDataChannel)
{
    const auto& c = GetParam();
    writeBytes(remoteDir / "secret.txt", "over TLS\r\n");
    client.SetSecurity(c.code, 1);
    if (c.withCa) client.SetCAFile(peer.ca);
    client.LogIn(c.implicitPort ? peer.tlsHost() : peer.host(), peer.user, peer.password);
    ASSERT_TRUE(waitIdle(client));

    if (!c.withCa) {
        // The test CA is in no system store: verification must fail, and no log-in happen.
        EXPECT_EQ(client.State(), zendpost::ftpClosed);
        EXPECT_EQ(client.LastStatus(), 60) << client.LastReply();
        return;
    }
    ASSERT_EQ(client.State(), zendpost::ftpConnected) << client.LastReply();
    int port = client.LocalPort();
    auto lines = peer.linesOfPort(port);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "login " + peer.user + " 127.0.0.1:" + std::to_string(port) + " tls=yes"),
              lines.end());

    client.SetTransferType(0);
    client.List("-lr ./" + folder);
    FtpStringList results, errors;
    client.SetTransferType(1);
    client.Retrieve("\"" + folder + "/secret.txt\"", stage.string() + "\\", results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(listedNames(), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(errors.Count(), 0) << errors.Join("/");
    EXPECT_EQ(readBytes(stage / "secret.txt"), "over TLS\r\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpSecuredLogIn,
                         ::testing::Values(SecurityCase{"explicit", zendpost::kFtpSecurityExplicit, false, true},
                                           SecurityCase{"implicit", zendpost::kFtpSecurityImplicit, true, true},
                                           SecurityCase{"explicit_without_ca", zendpost::kFtpSecurityExplicit, false, false},
                                           SecurityCase{"implicit_without_ca", zendpost::kFtpSecurityImplicit, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FtpClientTest, AMissingCaFileRefusesTlsLogOnsOnlyAndSaysWhich)
{
    const std::string missing = (local.path() / "no-such-ca.pem").string();
    client.SetCAFile(missing);
    // Plain FTP has no certificate to check.
    logIn();
    client.LogOut();
    ASSERT_TRUE(waitIdle(client));

    for (const int code : {zendpost::kFtpSecurityExplicit, zendpost::kFtpSecurityImplicit}) {
        client.SetSecurity(code, 1);
        client.LogIn(code == zendpost::kFtpSecurityImplicit ? peer.tlsHost() : peer.host(), peer.user, peer.password);
        ASSERT_TRUE(waitIdle(client));
        EXPECT_EQ(client.State(), zendpost::ftpClosed) << code;
        EXPECT_EQ(client.LastStatus(), 77) << code; // libcurl's "CA file unusable"
        EXPECT_NE(client.LastReply().find(missing), std::string::npos) << client.LastReply();
    }
}

TEST(FtpClientSettings, SecurityCodesSelectTheMode)
{
    FtpClient client;
    EXPECT_EQ(client.Security(), zendpost::FtpSecurity::None);
    client.SetSecurity(5, 1);
    EXPECT_EQ(client.Security(), zendpost::FtpSecurity::Explicit);
    client.SetSecurity(16, 1);
    EXPECT_EQ(client.Security(), zendpost::FtpSecurity::Implicit);
    client.SetSecurity(5, 0);
    EXPECT_EQ(client.Security(), zendpost::FtpSecurity::None);
    client.SetSecurity(0, 0);
    EXPECT_EQ(client.Security(), zendpost::FtpSecurity::None);
}

// ---------------------------------------------------------------- listing

struct ListCase {
    const char* label;
    bool implicitPort; // that port answers LIST only (Unix lines); the plain port MLSD
};

[[maybe_unused]] void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }

class FtpListStyles : public FtpClientTest, public ::testing::WithParamInterface<ListCase> {
protected:
    void logInFor(const ListCase& c)
    {
        if (c.implicitPort) {
            client.SetSecurity(zendpost::kFtpSecurityImplicit, 1);
            client.SetCAFile(peer.ca);
        }
        client.LogIn(c.implicitPort ? peer.tlsHost() : peer.host(), peer.user, peer.password);
        ASSERT_TRUE(waitIdle(client));
        ASSERT_EQ(client.State(), zendpost::ftpConnected) << client.LastReply();
    }

    void list(const std::string& command)
    {
        client.SetTransferType(0);
        client.List(command);
        ASSERT_TRUE(waitIdle(client));
    }
};

TEST_P(FtpListStyles, NamesAndDatesOfTheFolderFiles)
{
    const auto& c = GetParam();
    std::time_t now = std::time(nullptr);
    std::time_t recent = now - 2 * 86400;
    std::time_t old = 1560600000; // 15 June 2019 12:00 UTC
    writeBytes(remoteDir / "a.txt", "old");
    writeBytes(remoteDir / "b.txt", "recent!");
    writeBytes(remoteDir / "c.csv", "x");
    fs::create_directories(remoteDir / "sub");
    setMtime(remoteDir / "a.txt", old);
    setMtime(remoteDir / "b.txt", recent);
    ASSERT_NO_FATAL_FAILURE(logInFor(c));

    ASSERT_NO_FATAL_FAILURE(list("-lr ./" + folder));
    EXPECT_EQ(client.LastStatus(), 0) << client.LastReply();
    // Folders are left out; "r" lists in reverse name order.
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"c.csv", "b.txt", "a.txt"}));
    EXPECT_EQ(client.ListingEntry(2).size, 7);

    // Unix lines carry the server's time (UTC), MLSD facts are shown as the local day.
    const auto day = [&](std::time_t when) {
        std::tm t{};
        if (c.implicitPort) gmtime_r(&when, &t);
        else localtime_r(&when, &t);
        return std::chrono::year_month_day{std::chrono::year{t.tm_year + 1900},
                                           std::chrono::month{static_cast<unsigned>(t.tm_mon + 1)},
                                           std::chrono::day{static_cast<unsigned>(t.tm_mday)}};
    };
    const auto clock = [&](std::time_t when) {
        std::tm t{};
        if (c.implicitPort) gmtime_r(&when, &t);
        else localtime_r(&when, &t);
        return std::chrono::hours(t.tm_hour) + std::chrono::minutes(t.tm_min);
    };
    EXPECT_EQ(client.ListingEntry(3).date, day(old));
    EXPECT_EQ(client.ListingEntry(2).date, day(recent));
    // A Unix line gives the time of day of a recent file only; MLSD always.
    EXPECT_EQ(client.ListingEntry(2).timeOfDay, clock(recent));
    const std::optional<std::chrono::minutes> oldClock =
        c.implicitPort ? std::nullopt : std::optional<std::chrono::minutes>(clock(old));
    EXPECT_EQ(client.ListingEntry(3).timeOfDay, oldClock);

    auto end = lastEventOf(zendpost::ftpOpList);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->count, 3);
}

TEST_P(FtpListStyles, PatternSingleFileAndMissingFolder)
{
    const auto& c = GetParam();
    writeBytes(remoteDir / "a.txt", "1");
    writeBytes(remoteDir / "B.TXT", "2");
    writeBytes(remoteDir / "c.csv", "3");
    ASSERT_NO_FATAL_FAILURE(logInFor(c));

    // Patterns match as on Windows: without regard to case.
    ASSERT_NO_FATAL_FAILURE(list("-lr ./" + folder + "/*.txt"));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.txt", "B.TXT"}));

    ASSERT_NO_FATAL_FAILURE(list("-l /" + folder + "/c.csv"));
    EXPECT_EQ(client.LastStatus(), 0) << client.LastReply();
    EXPECT_EQ(listedNames(), std::vector<std::string>{"c.csv"});

    ASSERT_NO_FATAL_FAILURE(list("-lr " + folder + "\\*.csv"));
    EXPECT_EQ(listedNames(), std::vector<std::string>{"c.csv"});

    ASSERT_NO_FATAL_FAILURE(list("-lr ./" + folder + "/missing/*.txt"));
    EXPECT_EQ(client.ListingCount(), 0);
    EXPECT_NE(client.LastStatus(), 0);
    // A failed listing leaves the session usable.
    EXPECT_EQ(client.State(), zendpost::ftpConnected);
    ASSERT_NO_FATAL_FAILURE(list("-lr ./" + folder));
    EXPECT_EQ(client.ListingCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Styles, FtpListStyles,
                         ::testing::Values(ListCase{"mlsd", false}, ListCase{"unix_list", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FtpClientTest, ProgressReportsRepliesWithTheirOperationCodes)
{
    logIn();
    client.SetTransferType(0);
    client.List("-lr ./" + folder);
    ASSERT_TRUE(waitIdle(client));
    auto type = lastEventOf(zendpost::ftpOpTransferType);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->reply.substr(0, 3), "200");
    auto port = lastEventOf(zendpost::ftpOpDataPort);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->reply.substr(0, 3), "229");
    // No command line, password included, is ever reported.
    for (const auto& e : events) EXPECT_EQ(e.reply.find(peer.password), std::string::npos) << e.reply;
}

// ---------------------------------------------------------------- store and retrieve

TEST_F(FtpClientTest, StoreSendsEveryStagedFileUnchanged)
{
    const std::string text = "line one\r\nline two\r\n";
    const std::string binary = binaryContent(300);
    writeBytes(stage / "one.txt", text);
    writeBytes(stage / "bin.dat", binary);
    writeBytes(stage / "empty.txt", "");
    logIn();

    FtpStringList results, errors;
    client.SetTransferType(1);
    client.Store("\"" + stage.string() + "\\*.*\"", "./" + folder, results, errors);
    ASSERT_TRUE(waitIdle(client));

    EXPECT_EQ(errors.Count(), 0) << errors.Join("/");
    EXPECT_EQ(results.Count(), 3);
    EXPECT_EQ(readBytes(remoteDir / "one.txt"), text);
    EXPECT_EQ(readBytes(remoteDir / "bin.dat"), binary);
    EXPECT_TRUE(fs::exists(remoteDir / "empty.txt"));
    EXPECT_EQ(fs::file_size(remoteDir / "empty.txt"), 0u);

    auto end = lastEventOf(zendpost::ftpOpStore);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->count, static_cast<qint64>(text.size() + binary.size()));
    EXPECT_EQ(finishedOps.back(), std::make_pair(int(zendpost::ftpOpStore), 0));
}

TEST_F(FtpClientTest, StoreIntoMissingFolderListsEveryFileAsError)
{
    writeBytes(stage / "a.txt", "a");
    writeBytes(stage / "b.txt", "b");
    logIn();
    FtpStringList results, errors;
    client.Store("\"" + stage.string() + "/*.*\"", "./" + folder + "/nowhere", results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(results.Count(), 0);
    EXPECT_EQ(errors.Count(), 2);
    EXPECT_EQ(client.LastStatus(), 550);
    EXPECT_EQ(client.State(), zendpost::ftpConnected);
}

TEST_F(FtpClientTest, RetrieveWritesTheFileIntoTheLocalFolder)
{
    const std::string binary = binaryContent(500);
    writeBytes(remoteDir / "data.bin", binary);
    logIn();

    FtpStringList results, errors;
    client.SetTransferType(1);
    client.Retrieve("\"" + folder + "/data.bin\"", stage.string() + "\\", results, errors);
    ASSERT_TRUE(waitIdle(client));

    EXPECT_EQ(errors.Count(), 0) << errors.Join("/");
    ASSERT_EQ(results.Count(), 1);
    EXPECT_EQ(results.Items()[0], (stage / "data.bin").string());
    EXPECT_EQ(readBytes(stage / "data.bin"), binary);
    auto end = lastEventOf(zendpost::ftpOpRetrieve);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->count, static_cast<qint64>(binary.size()));
}

TEST_F(FtpClientTest, RetrieveOfMissingFileLeavesNothingAndKeepsTheSession)
{
    writeBytes(remoteDir / "there.txt", "here");
    logIn();
    FtpStringList results, errors;
    client.Retrieve("\"" + folder + "/gone.txt\"", stage.string() + "\\", results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_EQ(results.Count(), 0);
    EXPECT_EQ(client.LastStatus(), 550);
    EXPECT_FALSE(fs::exists(stage / "gone.txt"));
    EXPECT_EQ(client.State(), zendpost::ftpConnected);

    client.Retrieve("\"" + folder + "/there.txt\"", stage.string() + "\\", results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(readBytes(stage / "there.txt"), "here");
}

TEST_F(FtpClientTest, RetrieveThatCannotBeWrittenLocallyFailsWithoutAFile)
{
    writeBytes(remoteDir / "data.bin", binaryContent(2000));
    // A folder, not empty, where the file should go: the file cannot be opened.
    fs::create_directories(stage / "data.bin" / "inside");
    logIn();
    FtpStringList results, errors;
    client.Retrieve("\"" + folder + "/data.bin\"", stage.string() + "\\", results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(results.Count(), 0);
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_NE(errors.Items()[0].find("cannot write " + (stage / "data.bin").string()), std::string::npos)
        << errors.Items()[0];
    EXPECT_EQ(client.LastStatus(), 23); // libcurl's write error
    EXPECT_TRUE(fs::is_directory(stage / "data.bin" / "inside"));
}

// The server's log line of a QUIT from the control connection on `port`, waited for a moment.
bool loggedOut(const FtpPeer& peer, int port)
{
    for (int i = 0; i < 100; ++i) {
        for (const auto& line : peer.linesOfPort(port))
            if (line.starts_with("logout ")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(FtpClientTest, ASessionEndsWithQuitOnLogOutAndWhenTheClientGoes)
{
    logIn();
    const int first = client.LocalPort();
    client.LogOut();
    ASSERT_TRUE(waitIdle(client));
    EXPECT_TRUE(loggedOut(peer, first));

    // A client that goes away cancels what runs, but still takes its leave.
    int second = 0;
    {
        FtpClient going;
        going.LogIn(peer.host(), peer.user, peer.password);
        ASSERT_TRUE(waitIdle(going));
        ASSERT_EQ(going.State(), zendpost::ftpConnected) << going.LastReply();
        second = going.LocalPort();
    }
    EXPECT_TRUE(loggedOut(peer, second));
}

struct HostileCase {
    const char* label;
    const char* serverName;  // created in the test's remote folder
    const char* remoteTail;  // appended to "<folder>/"; "^" stands for "../<folder>/"
    const char* localName;
};

[[maybe_unused]] void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class FtpHostileName : public FtpClientTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(FtpHostileName, ArrivesUnderItsBareNameInsideTheLocalFolder)
{
    const auto& c = GetParam();
    writeBytes(remoteDir / c.serverName, "payload");
    logIn();
    std::string remote = c.remoteTail[0] == '^' ? "../" + folder + "/" + std::string(c.remoteTail + 1)
                                                 : folder + "/" + std::string(c.remoteTail);
    FtpStringList results, errors;
    client.Retrieve("\"" + remote + "\"", stage.string() + "\\", results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(errors.Count(), 0) << errors.Join("/");
    EXPECT_EQ(readBytes(stage / c.localName), "payload");
    // Nothing beside the staging folder.
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(local.path())) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"stage"});
    std::vector<std::string> inside;
    for (const auto& e : fs::directory_iterator(stage)) inside.push_back(e.path().filename().string());
    EXPECT_EQ(inside, std::vector<std::string>{c.localName});
}

INSTANTIATE_TEST_SUITE_P(
    Names, FtpHostileName,
    ::testing::Values(HostileCase{"dot_dot_folder", "x", "^x", "x"},
                      HostileCase{"backslashes_in_name", "..\\..\\evil.txt", "..\\..\\evil.txt", "evil.txt"},
                      HostileCase{"drive_in_name", "C:evil2.txt", "C:evil2.txt", "evil2.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- delete

TEST_F(FtpClientTest, DeleteRemovesRelativeAndAbsolutePaths)
{
    writeBytes(remoteDir / "f1.txt", "1");
    writeBytes(remoteDir / "f2.txt", "2");
    writeBytes(remoteDir / "keep.txt", "3");
    fs::create_directories(remoteDir / "other");
    writeBytes(remoteDir / "other" / "f1.txt", "other");
    logIn();
    // Leave the connection in another folder first: the delete must not depend on it.
    client.List("-lr ./" + folder + "/other");
    client.Delete(folder + "/f1.txt");
    client.Delete("/" + folder + "/f2.txt");
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.LastStatus(), 0) << client.LastReply();
    EXPECT_FALSE(fs::exists(remoteDir / "f1.txt"));
    EXPECT_FALSE(fs::exists(remoteDir / "f2.txt"));
    EXPECT_TRUE(fs::exists(remoteDir / "keep.txt"));
    EXPECT_TRUE(fs::exists(remoteDir / "other" / "f1.txt"));

    client.Delete(folder + "/nope.txt");
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.LastStatus(), 550);
    EXPECT_EQ(client.State(), zendpost::ftpConnected);
    EXPECT_EQ(finishedOps.back(), std::make_pair(int(zendpost::ftpOpDelete), 550));
}

// ---------------------------------------------------------------- one session, one connection

TEST_F(FtpClientTest, EveryOperationOfASessionUsesTheOneControlConnection)
{
    writeBytes(stage / "up.txt", "up");
    writeBytes(remoteDir / "down.txt", "down");
    logIn();
    const int port = client.LocalPort();
    ASSERT_GT(port, 0);

    FtpStringList results, errors;
    auto step = [&](auto&& operation) {
        operation();
        ASSERT_TRUE(waitIdle(client));
        EXPECT_EQ(client.LastStatus(), 0) << client.LastReply();
        EXPECT_EQ(client.LocalPort(), port);
    };
    step([&] { client.SetTransferType(0); client.List("-lr ./" + folder); });
    step([&] { client.SetTransferType(1); client.Store("\"" + stage.string() + "/up.txt\"", folder, results, errors); });
    step([&] { client.Retrieve(folder + "/down.txt", stage.string(), results, errors); });
    step([&] { client.Delete(folder + "/down.txt"); });
    step([&] { client.SetPassive(false); client.List("-lr " + folder); });
    EXPECT_EQ(errors.Count(), 0) << errors.Join("/");

    // The server saw one connection and one log-in from that port.
    auto lines = peer.linesOfPort(port);
    EXPECT_EQ(lines, (std::vector<std::string>{"connect 127.0.0.1:" + std::to_string(port) + " plain",
                                               "login " + peer.user + " 127.0.0.1:" + std::to_string(port) + " tls=no"}));
}

TEST_F(FtpClientTest, ActiveDataConnections)
{
    writeBytes(remoteDir / "act.txt", "active");
    client.SetPassive(false);
    logIn();
    FtpStringList results, errors;
    client.List("-lr ./" + folder);
    client.Retrieve(folder + "/act.txt", stage.string(), results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(listedNames(), std::vector<std::string>{"act.txt"});
    EXPECT_EQ(readBytes(stage / "act.txt"), "active");
    auto port = lastEventOf(zendpost::ftpOpDataPort);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->reply.substr(0, 3), "200");
}

// ---------------------------------------------------------------- queue, busy, abort

TEST_F(FtpClientTest, OperationsQueueInOrderWhileBusy)
{
    writeBytes(remoteDir / "q.txt", "queued");
    FtpStringList results, errors;
    client.LogIn(peer.host(), peer.user, peer.password);
    EXPECT_TRUE(client.Busy());
    client.List("-lr ./" + folder);
    client.Retrieve(folder + "/q.txt", stage.string(), results, errors);
    client.LogOut();
    EXPECT_TRUE(client.Busy());
    ASSERT_TRUE(waitIdle(client));
    EXPECT_FALSE(client.Busy());
    EXPECT_EQ(finishedOps, (std::vector<std::pair<int, int>>{{zendpost::ftpOpLogIn, 0},
                                                             {zendpost::ftpOpList, 0},
                                                             {zendpost::ftpOpRetrieve, 0},
                                                             {zendpost::ftpOpLogOut, 0}}));
    EXPECT_EQ(readBytes(stage / "q.txt"), "queued");
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
}

TEST_F(FtpClientTest, AbortDropsWhatWaitsAndTheClientStaysUsable)
{
    client.LogIn(peer.host(), peer.user, peer.password);
    for (int i = 0; i < 5; ++i) client.List("-lr ./" + folder);
    client.Abort();
    ASSERT_TRUE(waitIdle(client));
    EXPECT_FALSE(client.Busy());
    // At most the log-in ran (or was cut short); the listings never did.
    EXPECT_LE(finishedOps.size(), 1u);

    logIn();
    client.List("-lr ./" + folder);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.LastStatus(), 0);
}

// ---------------------------------------------------------------- string list

TEST(FtpStringList, ClearCountAddJoin)
{
    FtpStringList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Join("/"), "");
    list.Add("a.txt: 550 No such file");
    list.Add("b.txt");
    list.Add("");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Join("/"), "a.txt: 550 No such file/b.txt/");
    EXPECT_EQ(list.Join(", "), "a.txt: 550 No such file, b.txt, ");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
