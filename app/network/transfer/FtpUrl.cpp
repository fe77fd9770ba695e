#include "network/transfer/FtpUrl.h"
#include "network/transfer/CurlSession.h"
#include "network/transfer/ServerAddress.h"

#include "StringUtil.h"

#include <curl/curl.h>

namespace zendpost {

FtpServerUrl ParseFtpServer(std::string_view text, FtpSecurity security)
{
    FtpServerUrl url;
    const int defaultPort = security == FtpSecurity::Implicit ? 990 : security == FtpSecurity::Sftp ? 22 : 21;
    const ServerAddress address = ParseServerAddress(text, 0, defaultPort);
    url.error = address.error;
    if (!address.ok) return url;
    url.host = UrlHostOf(address.host);
    url.port = address.port;
    url.base = MailUrl(security == FtpSecurity::Implicit ? "ftps" : security == FtpSecurity::Sftp ? "sftp" : "ftp",
                       url.host, url.port);
    url.ok = true;
    return url;
}

std::string FtpPercentEncode(std::string_view text)
{
    // libcurl leaves exactly the unreserved characters as they are; it takes a length of 0 for
    // "up to the terminating NUL", which a part of a path has not.
    if (text.empty()) return {};
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

std::string FtpEncodePath(std::string_view path)
{
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto slash = path.find('/', pos);
        out += FtpPercentEncode(path.substr(pos, slash == std::string_view::npos ? path.npos : slash - pos));
        if (slash == std::string_view::npos) break;
        out += '/';
        pos = slash + 1;
    }
    return out;
}

std::string FtpFolderUrl(const std::string& base, FtpSecurity security, std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (security == FtpSecurity::Sftp && (folder.empty() || folder.front() != '/'))
        folder = folder.empty() ? "~" : "~/" + folder;
    if (folder.empty()) return base;
    return base + FtpEncodePath(folder) + "/";
}

std::string FtpFileUrl(const std::string& base, FtpSecurity security, const std::string& folder, std::string_view name)
{
    return FtpFolderUrl(base, security, folder) + FtpPercentEncode(name);
}

std::pair<std::string, std::string> SplitRemotePath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string UnquotedPath(std::string text)
{
    text = veldar::Trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

std::string SftpQuoted(const std::string& path)
{
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace zendpost
