// The URLs and paths the FTP client hands to libcurl: a server as written, remote folders and
// files as the server must receive them.

#include "network/transfer/FtpUrl.h"

#include <gtest/gtest.h>

using namespace zendpost;

namespace {

struct ServerCase {
    const char* text;
    FtpSecurity security;
    bool ok;
    const char* base;
    const char* host;
    int port;
};

TEST(FtpUrl, ServerAsWrittenGivesTheSessionsBaseUrl)
{
    const ServerCase cases[] = {
        {"ftp.example.com", FtpSecurity::None, true, "ftp://ftp.example.com:21/", "ftp.example.com", 21},
        {"ftp.example.com:2121", FtpSecurity::None, true, "ftp://ftp.example.com:2121/", "ftp.example.com", 2121},
        {"ftp.example.com", FtpSecurity::Explicit, true, "ftp://ftp.example.com:21/", "ftp.example.com", 21},
        {"ftp.example.com", FtpSecurity::Implicit, true, "ftps://ftp.example.com:990/", "ftp.example.com", 990},
        {"ftp.example.com:2990", FtpSecurity::Implicit, true, "ftps://ftp.example.com:2990/", "ftp.example.com", 2990},
        {"files.example.com", FtpSecurity::Sftp, true, "sftp://files.example.com:22/", "files.example.com", 22},
        {"[::1]:2121", FtpSecurity::None, true, "ftp://[::1]:2121/", "[::1]", 2121},
        {"::1", FtpSecurity::Implicit, true, "ftps://[::1]:990/", "[::1]", 990},
        {"  192.0.2.7:21  ", FtpSecurity::None, true, "ftp://192.0.2.7:21/", "192.0.2.7", 21},
        {"bücher.example", FtpSecurity::None, true, "ftp://xn--bcher-kva.example:21/", "xn--bcher-kva.example", 21},
        {"ftp.example.com:99999", FtpSecurity::None, false, "", "", 0},
        {"", FtpSecurity::None, false, "", "", 0},
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.text);
        const FtpServerUrl url = ParseFtpServer(c.text, c.security);
        EXPECT_EQ(url.ok, c.ok);
        if (!c.ok) {
            EXPECT_FALSE(url.error.empty());
            continue;
        }
        EXPECT_EQ(url.base, c.base);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
    }
}

struct PathCase {
    FtpSecurity security;
    const char* folder;
    const char* name; // nullptr: the folder's URL
    const char* url;
};

TEST(FtpUrl, FoldersAndFilesReachTheServerAsWritten)
{
    const std::string base = "ftp://h:21/";
    const PathCase cases[] = {
        {FtpSecurity::None, "", nullptr, "ftp://h:21/"},
        {FtpSecurity::None, "in", nullptr, "ftp://h:21/in/"},
        {FtpSecurity::None, "in//", nullptr, "ftp://h:21/in/"},
        // The leading empty component is the CWD to the root.
        {FtpSecurity::None, "/srv/in", nullptr, "ftp://h:21//srv/in/"},
        {FtpSecurity::None, "/", nullptr, "ftp://h:21///"},
        {FtpSecurity::None, "./in", nullptr, "ftp://h:21/./in/"},
        {FtpSecurity::None, "../out", nullptr, "ftp://h:21/../out/"},
        {FtpSecurity::None, "a b/c#d?e%f", nullptr, "ftp://h:21/a%20b/c%23d%3Fe%25f/"},
        {FtpSecurity::Explicit, "in", "report 1.txt", "ftp://h:21/in/report%201.txt"},
        {FtpSecurity::None, "", "a/b", "ftp://h:21/a%2Fb"},
        {FtpSecurity::None, "in", "\xC3\xA4-_.~x", "ftp://h:21/in/%C3%A4-_.~x"},
        // SFTP takes a path that is not from the root from the account's home.
        {FtpSecurity::Sftp, "", nullptr, "ftp://h:21/~/"},
        {FtpSecurity::Sftp, "in", nullptr, "ftp://h:21/~/in/"},
        {FtpSecurity::Sftp, "/srv/in", "x.txt", "ftp://h:21//srv/in/x.txt"},
        {FtpSecurity::Sftp, "", "x.txt", "ftp://h:21/~/x.txt"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + (c.name ? c.name : "(folder)"));
        const std::string url =
            c.name ? FtpFileUrl(base, c.security, c.folder, c.name) : FtpFolderUrl(base, c.security, c.folder);
        EXPECT_EQ(url, c.url);
    }
}

TEST(FtpUrl, RemotePathsSplitIntoFolderAndLastPart)
{
    const struct {
        const char* path;
        const char* folder;
        const char* last;
    } cases[] = {
        {"a/b/c.txt", "a/b", "c.txt"}, {"/c.txt", "/", "c.txt"}, {"c.txt", "", "c.txt"},
        {"in/", "in", ""},             {"", "", ""},             {"./in/*.csv", "./in", "*.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [folder, last] = SplitRemotePath(c.path);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(last, c.last);
    }
}

TEST(FtpUrl, QuotesComeOffValuesAndGoAroundSftpPaths)
{
    const std::pair<const char*, const char*> unquoted[] = {
        {"  \"C:\\stage\\*.*\"  ", "C:\\stage\\*.*"}, {"plain", "plain"}, {"\"", "\""}, {"\"\"", ""},
        {"\"a\" b", "\"a\" b"},
    };
    for (const auto& [text, expected] : unquoted) EXPECT_EQ(UnquotedPath(text), expected) << text;

    const std::pair<const char*, const char*> quoted[] = {
        {"in/x.txt", "\"in/x.txt\""}, {"a \"b\"", "\"a \\\"b\\\"\""}, {"c:\\d", "\"c:\\\\d\""}, {"", "\"\""},
    };
    for (const auto& [path, expected] : quoted) EXPECT_EQ(SftpQuoted(path), expected) << path;
}

} // namespace
