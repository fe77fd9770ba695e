/*
 * Turns a server as a person types it into a host and an optional port, and reports problems as
 * error text in the returned ServerAddress rather than by throwing. The text is handled in one of
 * three ways. A leading "[" means a bracketed IPv6 address, optionally followed by ":port". More
 * than one colon means a bare IPv6 address with no port. Anything else is a name or an IPv4
 * address, with at most one colon before the port. Names with bytes outside ASCII go through IDNA
 * before the character and length checks. The three-argument overload then settles the port
 * against a setting and a default, and UrlHostOf brackets any host that holds a colon.
 */
#include "ServerAddress.h"

#include "StringUtil.h"

#include <idn2.h>

#include <algorithm>
#include <cctype>

namespace zendpost {

namespace {

bool IsAscii(std::string_view text)
{
    // Any byte of 128 or more marks UTF-8 input that must go through IDNA. The cast keeps a signed
    // char from comparing as negative.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

bool IsNameCharacter(char c)
{
    // IPv4 addresses pass here as plain digits and dots, since no separate IPv4 check is made.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool IsIpv6(std::string_view text)
{
    return text.find(':') != std::string_view::npos && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

// Every refusal has ok false, an empty host and port 0, so callers need only test ok.
ServerAddress Refuse(std::string error)
{
    ServerAddress a;
    a.error = std::move(error);
    return a;
}

// IDNA 2008 as browsers and resolvers use it, falling back on the transitional rules of
// IDNA 2003 for names those alone accept.
std::string ToAscii(const std::string& name, std::string& error)
{
    char* ascii = nullptr;
    int rc = idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) rc = idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_TRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) {
        // The caller sees failure as an empty result and puts this reason into its refusal.
        error = idn2_strerror(rc);
        return {};
    }
    std::string result(ascii);
    // The converted name belongs to libidn2 and goes back through idn2_free once it is copied.
    idn2_free(ascii);
    return result;
}

} // namespace

ServerAddress ParseServerAddress(std::string_view input)
{
    // Refusal texts quote this trimmed text, not the raw input.
    const std::string text = veldar::Trim(input);
    if (text.empty()) return Refuse("no server name");
    std::string host;
    std::string portText;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return Refuse("no closing bracket: " + text);
        // For "[::1]:2525", close is 4, host is "::1" and rest is ":2525".
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return Refuse("unexpected text after the address: " + text);
            portText = rest.substr(1);
            if (portText.empty()) return Refuse("no port after the colon: " + text);
        }
        if (!IsIpv6(host)) return Refuse("no IPv6 address in brackets: " + text);
    } else if (std::count(text.begin(), text.end(), ':') > 1) {
        // Without brackets, two or more colons can only be IPv6, so no port can be written this
        // way: "::1" gives host "::1" and port 0.
        host = text;
        if (!IsIpv6(host)) return Refuse("no IPv6 address: " + text);
    } else {
        const auto colon = text.find(':');
        // With no colon, substr(0, npos) takes the whole text as the host.
        host = text.substr(0, colon);
        if (colon != std::string::npos) {
            portText = text.substr(colon + 1);
            if (portText.empty()) return Refuse("no port after the colon: " + text);
        }
        if (host.empty()) return Refuse("no server name: " + text);
        if (!IsAscii(host)) {
            // Before IDNA, an ASCII byte that is no name character, such as a space or a slash,
            // refuses the text. Bytes outside ASCII are left for libidn2 to judge.
            if (std::any_of(host.begin(), host.end(), [](char c) {
                    const auto u = static_cast<unsigned char>(c);
                    return u < 128 && !IsNameCharacter(c);
                }))
                return Refuse("not a server name: " + text);
            std::string error;
            host = ToAscii(host, error);
            if (host.empty()) return Refuse("not an international domain name (" + error + "): " + text);
        }
        // 253 characters is the longest textual DNS name. IDNA output is checked here too.
        if (host.size() > 253 || !std::all_of(host.begin(), host.end(), IsNameCharacter))
            return Refuse("not a server name: " + text);
    }
    ServerAddress a;
    a.host = host;
    if (!portText.empty()) {
        // At most five digits keeps std::stoi inside int range. A sign fails the digit test, and
        // "99999" reaches the range check below.
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Refuse("not a port: " + portText);
        a.port = std::stoi(portText);
        // "0" and "00000" are refused here; "00025" is accepted as 25.
        if (a.port < 1 || a.port > 65535) return Refuse("not a port: " + portText);
    }
    a.ok = true;
    return a;
}

ServerAddress ParseServerAddress(std::string_view text, int settingPort, int defaultPort)
{
    ServerAddress a = ParseServerAddress(text);
    if (!a.ok) return a;
    // A setting of 0 or less means no setting and leads to defaultPort.
    if (settingPort > 65535) return Refuse("not a port: " + std::to_string(settingPort));
    // When the text and the setting both name a port, they must agree: "host:2525" with setting
    // 2525 passes, and with setting 587 it is refused.
    if (a.port != 0 && settingPort > 0 && a.port != settingPort)
        return Refuse("the server " + veldar::Trim(text) + " names port " + std::to_string(a.port) +
                      ", the port setting " + std::to_string(settingPort));
    // Example: "host" with setting 0 and default 25 gives port 25. defaultPort itself is not
    // range-checked.
    if (a.port == 0) a.port = settingPort > 0 ? settingPort : defaultPort;
    return a;
}

std::string UrlHostOf(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace zendpost
