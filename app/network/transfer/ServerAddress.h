#pragma once
// A server as a person writes it in a setting or command file: "mail.example.com",
// "mail.example.com:2525", "192.0.2.7", "::1", "[::1]" or "[::1]:2525". A name outside ASCII
// ("bücher.example") is converted with IDNA, as resolvers and certificates know it.

#include <string>
#include <string_view>

namespace zendpost {

struct ServerAddress {
    bool ok = false;
    std::string error; // why the text is no server, when not ok
    std::string host;  // the ASCII name, or the address (IPv6 without brackets)
    int port = 0;      // 0 when the text names none
};

ServerAddress ParseServerAddress(std::string_view text);

// The server a client connects to: the port written in `text`, else `settingPort` when it is 1
// or more, else `defaultPort`. Two different ports (in the text and in the setting) refuse.
ServerAddress ParseServerAddress(std::string_view text, int settingPort, int defaultPort);

// The host as it goes into a URL: an IPv6 address in brackets.
std::string UrlHostOf(const std::string& host);

} // namespace zendpost
