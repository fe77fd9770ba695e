// The FTP client in its SFTP mode against the private sshd peer (tests/servers/start-sshd.sh):
// host keys vouched for by a known-hosts file or a fingerprint, unknown and changed keys
// refused with a message that says why, key-file and password log-ons, and the operations
// the network machine uses over one session.

#include "FtpTestSupport.h"

#include "network/transfer/FtpClient.h"
#include "network/transfer/SftpHostKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utime.h>

using namespace ftptest;
using zendpost::FtpClient;
using zendpost::FtpStringList;
using zendpost::SftpHostKey;
using zendpost::SftpLogOn;

namespace {

// Standard output of a command (the oracle for fingerprints is OpenSSH's own ssh-keygen).
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    ::pclose(pipe);
    return out;
}

// "SHA256:..." as `ssh-keygen -lf` prints it for a public key file.
std::string keygenFingerprint(const fs::path& pub)
{
    std::string line = commandOutput("ssh-keygen -lf '" + pub.string() + "'");
    auto start = line.find("SHA256:");
    if (start == std::string::npos) return {};
    return line.substr(start, line.find(' ', start) - start);
}

// "type base64" of a public key file.
std::string publicKey(const fs::path& pub)
{
    std::string text = readBytes(pub);
    auto first = text.find(' ');
    auto second = text.find_first_of(" \n", first + 1);
    return text.substr(0, second);
}

struct SftpPeer {
    fs::path root;
    fs::path home;
    std::string user;
    int port = 0;

    static std::optional<SftpPeer> fromEnvironment()
    {
        std::string peers = env("ZENDPOST_TEST_PEERS");
        if (peers.empty() || !fs::exists(fs::path(peers) / "sftp" / "host_key.pub")) return std::nullopt;
        SftpPeer p;
        p.root = fs::path(peers) / "sftp";
        p.home = p.root / "home";
        p.user = env("ZENDPOST_SFTP_USER");
        p.port = std::stoi(env("ZENDPOST_SFTP_PORT", "21022"));
        return p;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string knownHostsLine(const std::string& keyFile) const
    {
        return "[127.0.0.1]:" + std::to_string(port) + " " + publicKey(root / (keyFile + ".pub")) + "\n";
    }
};

class SftpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto p = SftpPeer::fromEnvironment();
        if (!p) GTEST_SKIP() << "no SFTP peer in ZENDPOST_TEST_PEERS";
        peer = *p;
        folder = uniqueName("s");
        remoteDir = peer.home / folder;
        fs::create_directories(remoteDir);
        knownHosts = local.path() / "known_hosts";
        writeBytes(knownHosts, peer.knownHostsLine("host_key"));
        logOn.knownHosts = knownHosts.string();
        logOn.keyFile = (peer.root / "client_key").string();
        client.SetSecurity(zendpost::kFtpSecuritySftp, 1);
        client.SetTimeout(20);
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!remoteDir.empty()) fs::remove_all(remoteDir, ec);
    }

    // Logs in with the current settings; true when logged in.
    bool tryLogIn(const std::string& password = {})
    {
        client.SetSftpLogOn(logOn);
        client.LogIn(peer.host(), peer.user, password);
        EXPECT_TRUE(waitIdle(client));
        return client.State() == zendpost::ftpConnected;
    }

    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> names;
        for (int i = 1; i <= client.ListingCount(); ++i) names.push_back(client.ListingEntry(i).name);
        return names;
    }

    SftpPeer peer;
    std::string folder;
    fs::path remoteDir;
    TempDir local;
    fs::path knownHosts;
    SftpLogOn logOn;
    FtpClient client;
};

// ---------------------------------------------------------------- fingerprints

struct FingerprintCase {
    const char* label;
    const char* text;
    const char* normalized;
};

[[maybe_unused]] void PrintTo(const FingerprintCase& c, std::ostream* os) { *os << c.label; }

class SftpFingerprintText : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P(SftpFingerprintText, IsReducedToBareBase64)
{
    EXPECT_EQ(SftpHostKey::NormalizeFingerprint(GetParam().text), GetParam().normalized);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SftpFingerprintText,
    ::testing::Values(
        FingerprintCase{"WithPrefix", "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8",
                        "nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8"},
        FingerprintCase{"Bare", "nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8", "nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8"},
        FingerprintCase{"BlanksLowerCasePadding", "  sha256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8= ",
                        "nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8"},
        // An MD5 fingerprint, a short text and a text with foreign characters are none.
        FingerprintCase{"Md5", "MD5:16:27:ac:a5:76:28:2d:36:63:1b:56:4d:eb:df:a6:48", ""},
        FingerprintCase{"TooShort", "SHA256:abc", ""},
        FingerprintCase{"ForeignCharacter", "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY!", ""},
        FingerprintCase{"Empty", "", ""}));

TEST(SftpHostKeyFingerprint, MatchesWhatSshKeygenPrints)
{
    auto peer = SftpPeer::fromEnvironment();
    if (!peer) GTEST_SKIP() << "no SFTP peer keys in ZENDPOST_TEST_PEERS";
    for (const char* key : {"host_key", "other_host_key"}) {
        const fs::path pub = peer->root / (std::string(key) + ".pub");
        std::string base64 = publicKey(pub).substr(publicKey(pub).find(' ') + 1);
        QByteArray blob = QByteArray::fromBase64(QByteArray::fromStdString(base64));
        EXPECT_EQ(SftpHostKey::Fingerprint(std::string_view(blob.constData(), static_cast<std::size_t>(blob.size()))),
                  keygenFingerprint(pub))
            << key;
    }
}

TEST(SftpHostKeyNames, KnownHostsNameCarriesAPortOtherThan22)
{
    EXPECT_EQ(SftpHostKey::KnownHostsName("example.org", 22), "example.org");
    EXPECT_EQ(SftpHostKey::KnownHostsName("127.0.0.1", 2222), "[127.0.0.1]:2222");
    EXPECT_EQ(SftpHostKey::KnownHostsName("[::1]", 2222), "[::1]:2222");
}

// ---------------------------------------------------------------- host keys

TEST_F(SftpClientTest, KnownHostsEntryLetsTheKeyFileLogOn)
{
    ASSERT_TRUE(tryLogIn()) << client.LastResult().text;
    EXPECT_EQ(client.LastResult().code, 0);
    EXPECT_EQ(client.OfferedHostKey(), keygenFingerprint(peer.root / "host_key.pub"));
    client.LogOut();
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
}

class SftpFingerprintSetting : public SftpClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SftpFingerprintSetting, TrustsTheServerWithoutKnownHosts)
{
    // No known-hosts file at all: the fingerprint alone vouches for the server.
    logOn.knownHosts = (local.path() / "none").string();
    std::string fingerprint = keygenFingerprint(peer.root / "host_key.pub");
    ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u);
    logOn.hostKey = GetParam() ? fingerprint : fingerprint.substr(7);
    ASSERT_TRUE(tryLogIn()) << client.LastResult().text;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutPrefix, SftpFingerprintSetting, ::testing::Bool());

struct RefusedKeyCase {
    const char* name;
    const char* knownHostsKey; // key written into known_hosts ("" for an empty file)
    bool wrongFingerprint;     // SFTP_HostKey names the other key
    const char* says;
};

[[maybe_unused]] void PrintTo(const RefusedKeyCase& c, std::ostream* os) { *os << c.name; }

class SftpRefusedHostKey : public SftpClientTest, public ::testing::WithParamInterface<RefusedKeyCase> {};

TEST_P(SftpRefusedHostKey, RefusesTheLogOnAndSaysWhy)
{
    const RefusedKeyCase& c = GetParam();
    writeBytes(knownHosts, *c.knownHostsKey ? peer.knownHostsLine(c.knownHostsKey) : std::string());
    if (c.wrongFingerprint) logOn.hostKey = keygenFingerprint(peer.root / "other_host_key.pub");
    EXPECT_FALSE(tryLogIn());
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
    EXPECT_NE(client.LastResult().code, 0);
    const std::string reply = client.LastResult().text;
    EXPECT_NE(reply.find("SFTP host key of [127.0.0.1]:" + std::to_string(peer.port)), std::string::npos) << reply;
    EXPECT_NE(reply.find(c.says), std::string::npos) << reply;
    EXPECT_NE(reply.find("Log-on refused"), std::string::npos) << reply;
    // The message names the key the server offered as ssh-keygen -lf prints it, so the user
    // can check it, and says how to trust it.
    EXPECT_NE(reply.find(keygenFingerprint(peer.root / "host_key.pub")), std::string::npos) << reply;
    EXPECT_NE(reply.find("SFTP_HostKey"), std::string::npos) << reply;
    if (!c.wrongFingerprint) {
        EXPECT_NE(reply.find(knownHosts.string()), std::string::npos) << reply;
    }
    // The settings dialog offers the same key to put into the setting.
    EXPECT_EQ(client.OfferedHostKey(), keygenFingerprint(peer.root / "host_key.pub"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SftpRefusedHostKey,
    ::testing::Values(RefusedKeyCase{"Unknown", "", false, "is unknown"},
                      RefusedKeyCase{"Changed", "other_host_key", false, "has changed"},
                      RefusedKeyCase{"SettingNamesAnotherKey", "host_key", true, "does not match the setting SFTP_HostKey"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SftpClientTest, AHostKeySettingThatIsNoFingerprintRefusesBeforeConnecting)
{
    logOn.hostKey = "trust me";
    EXPECT_FALSE(tryLogIn());
    EXPECT_NE(client.LastResult().text.find("SFTP_HostKey is no SHA256 fingerprint"), std::string::npos) << client.LastResult().text;
}

// ---------------------------------------------------------------- log-on

struct RefusedLogOnCase {
    const char* name;
    const char* keyFile; // in the peer folder; "" for none
    const char* password;
    const char* says;
};

[[maybe_unused]] void PrintTo(const RefusedLogOnCase& c, std::ostream* os) { *os << c.name; }

class SftpRefusedLogOn : public SftpClientTest, public ::testing::WithParamInterface<RefusedLogOnCase> {};

TEST_P(SftpRefusedLogOn, LeavesNoSession)
{
    const RefusedLogOnCase& c = GetParam();
    logOn.keyFile = *c.keyFile ? (peer.root / c.keyFile).string() : std::string();
    EXPECT_FALSE(tryLogIn(c.password));
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
    EXPECT_NE(client.LastResult().code, 0);
    EXPECT_TRUE(client.LastResult().refused) << "refused for its credentials";
    EXPECT_NE(client.LastResult().text.find(c.says), std::string::npos) << client.LastResult().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SftpRefusedLogOn,
    ::testing::Values(RefusedLogOnCase{"StrangerKey", "stranger_key", "", "uthentication"},
                      RefusedLogOnCase{"WrongPassword", "", "wrong password", "uthentication"},
                      RefusedLogOnCase{"MissingKeyFile", "no_such_key", "", "SFTP key file not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SftpClientTest, WithoutAnAccountTheRefusalSaysOneIsNeeded)
{
    client.SetSftpLogOn(logOn);
    client.LogIn(peer.host());
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.State(), zendpost::ftpClosed);
    EXPECT_NE(client.LastResult().text.find("SFTP has no anonymous log-on"), std::string::npos) << client.LastResult().text;
}

TEST_F(SftpClientTest, KeyFileWithoutItsPublicHalf)
{
    const fs::path key = local.path() / "lonely_key";
    fs::copy_file(peer.root / "client_key", key);
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    logOn.keyFile = key.string();
    ASSERT_TRUE(tryLogIn()) << client.LastResult().text;
}

// ---------------------------------------------------------------- operations

TEST_F(SftpClientTest, StoreListRetrieveAndDeleteOverOneSession)
{
    ASSERT_TRUE(tryLogIn()) << client.LastResult().text;
    const int port = client.LocalPort();
    ASSERT_GT(port, 0);

    const fs::path stage = local.path() / "stage";
    fs::create_directories(stage);
    const std::string binary = binaryContent(300);
    writeBytes(stage / "a b.bin", binary);
    writeBytes(stage / "c.txt", "c");
    FtpStringList results, errors;
    client.Store("\"" + stage.string() + "/*.*\"", "./" + folder, results, errors);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(errors.Count(), 0) << errors.Join("/");
    EXPECT_EQ(readBytes(remoteDir / "a b.bin"), binary);
    EXPECT_EQ(readBytes(remoteDir / "c.txt"), "c");

    // Listing dates are read from the server's long names; folders are left out.
    fs::create_directories(remoteDir / "sub");
    std::tm tm{};
    tm.tm_year = 2004 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    utimbuf times{t, t};
    ASSERT_EQ(::utime((remoteDir / "c.txt").c_str(), &times), 0);
    client.List("-lr ./" + folder + "/*.*");
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.LastResult().code, 0) << client.LastResult().text;
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"c.txt", "a b.bin"}));
    EXPECT_EQ(client.ListingEntry(1).date, (std::chrono::year_month_day{std::chrono::year{2004}, std::chrono::January,
                                                                       std::chrono::day{5}}));

    // One file by its name, and from an absolute path.
    client.List("-lr " + remoteDir.string() + "/c.txt");
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(listedNames(), std::vector<std::string>{"c.txt"});

    const fs::path into = local.path() / "into";
    fs::create_directories(into);
    FtpStringList got, failed;
    client.Retrieve("\"" + folder + "/a b.bin\"", into.string() + "/", got, failed);
    client.Retrieve("\"" + folder + "/missing.txt\"", into.string() + "/", got, failed);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(readBytes(into / "a b.bin"), binary);
    EXPECT_EQ(got.Count(), 1);
    ASSERT_EQ(failed.Count(), 1);
    EXPECT_NE(failed.Join("/").find("missing.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(into / "missing.txt"));

    // A relative path is taken from the home folder, an absolute one as it is.
    client.Delete("./" + folder + "/a b.bin");
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.LastResult().code, 0) << client.LastResult().text;
    client.Delete((remoteDir / "c.txt").string());
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.LastResult().code, 0) << client.LastResult().text;
    client.Delete(folder + "/never-there.txt");
    ASSERT_TRUE(waitIdle(client));
    EXPECT_NE(client.LastResult().code, 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(remoteDir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"sub"});

    // Everything went over the one connection made at log-on.
    EXPECT_EQ(client.State(), zendpost::ftpConnected);
    EXPECT_EQ(client.LocalPort(), port);
    client.LogOut();
    ASSERT_TRUE(waitIdle(client));
}

} // namespace
