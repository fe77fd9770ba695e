#pragma once
// The URLs the FTP client hands to libcurl, and the paths inside them. A server as a person
// writes it ("host", "host:port", "[v6]:port") becomes the session's base URL; a remote folder
// or file becomes a path under it that reaches the server as the person wrote it.

#include <string>
#include <string_view>
#include <utility>

namespace zendpost {

enum class FtpSecurity {
    None,
    Explicit, // AUTH TLS on the plain port; data connections protected as well
    Implicit, // TLS from the first byte (ftps://, port 990 unless given)
    Sftp,     // SFTP over SSH (sftp://, port 22 unless given)
};

struct FtpServerUrl {
    bool ok = false;
    std::string error; // why the text names no server, when not ok
    std::string base;  // "ftp://host:port/", "ftps://…", "sftp://…"
    std::string host;  // as in the URL ("[::1]" for IPv6)
    int port = 0;
};

// The base URL of a session; the port is the one written, else 21, 990 for implicit FTPS, 22
// for SFTP.
FtpServerUrl ParseFtpServer(std::string_view text, FtpSecurity security);

// Every byte but letters, digits and "-._~" as "%XX".
std::string FtpPercentEncode(std::string_view text);
// Each component encoded, the slashes kept: curl turns each into a CWD of its own, and a
// leading empty component into "CWD /".
std::string FtpEncodePath(std::string_view path);

// The URL of a remote folder under `base`, ending in "/". An SFTP path not from the root is
// taken from the account's home ("~/").
std::string FtpFolderUrl(const std::string& base, FtpSecurity security, std::string folder);
// The URL of a file in a remote folder.
std::string FtpFileUrl(const std::string& base, FtpSecurity security, const std::string& folder,
                       std::string_view name);

// Folder part and last part of a remote path ("/" separates); "/name" keeps "/" as its folder.
std::pair<std::string, std::string> SplitRemotePath(const std::string& path);
// A value trimmed and without the double quotes around it.
std::string UnquotedPath(std::string text);
// A path in double quotes for curl's SFTP quote commands, '"' and '\' escaped.
std::string SftpQuoted(const std::string& path);

} // namespace zendpost
