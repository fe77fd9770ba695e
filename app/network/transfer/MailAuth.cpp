#include "MailAuth.h"

#include "StringUtil.h"

#include <set>
#include <sstream>
#include <vector>

namespace zendpost {

std::optional<MailAuth> ParseMailAuth(std::string_view text)
{
    const std::string word = veldar::ToUpper(veldar::Trim(text));
    if (word.empty() || word == "PASSWORD") return MailAuth::Password;
    if (word == "XOAUTH2") return MailAuth::XOAuth2;
    if (word == "OAUTHBEARER") return MailAuth::OAuthBearer;
    return std::nullopt;
}

std::string MechanismName(MailAuth auth)
{
    switch (auth) {
    case MailAuth::XOAuth2: return "XOAUTH2";
    case MailAuth::OAuthBearer: return "OAUTHBEARER";
    case MailAuth::Password: break;
    }
    return "PASSWORD";
}

std::string OfferedMechanisms(std::string_view replies)
{
    std::vector<std::string> found;
    std::set<std::string> seen;
    const auto add = [&](std::string mechanism) {
        mechanism = veldar::ToUpper(mechanism);
        if (!mechanism.empty() && seen.insert(mechanism).second) found.push_back(mechanism);
    };
    std::istringstream in{std::string(replies)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // SMTP: "250-AUTH PLAIN LOGIN".
        if (line.size() > 4 && line.starts_with("250")) line = line.substr(4);
        std::istringstream words(line);
        std::vector<std::string> all;
        for (std::string w; words >> w;) all.push_back(w);
        if (all.empty()) continue;
        const std::string first = veldar::ToUpper(all.front());
        if (first == "AUTH" || first == "SASL") {
            for (std::size_t i = 1; i < all.size(); ++i) add(all[i]);
            continue;
        }
        // IMAP: "AUTH=PLAIN" among the capabilities, in the greeting or a CAPABILITY reply.
        for (std::string w : all) {
            while (!w.empty() && (w.back() == ']' || w.back() == ')')) w.pop_back();
            if (veldar::ToUpper(w).starts_with("AUTH=")) add(w.substr(5));
        }
    }
    std::string text;
    for (const std::string& m : found) text += (text.empty() ? "" : " ") + m;
    return text;
}

TokenLogOn PerformTokenLogOn(CurlSession& session, MailAuth auth, const TokenSource& source)
{
    TokenLogOn result;
    CURL* h = session.Handle();
    const std::string mechanism = MechanismName(auth);
    const std::string options = "AUTH=" + mechanism;
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, options.c_str());
    const auto refuse = [&](std::string message) {
        result.outcome.code = CURLE_LOGIN_DENIED;
        result.outcome.message = std::move(message);
        result.refused = true;
        return result;
    };
    for (int attempt = 1; attempt <= 2; ++attempt) {
        TokenResult token = source ? source() : TokenResult{false, {}, "No token command is set"};
        if (!token.ok) return refuse(token.error);
        curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, token.token.c_str());
        result.outcome = session.Perform();
        // A server without the mechanism never saw an AUTH command; SMTP would even go on
        // without any log-on.
        if (!session.AuthenticationSent() && result.outcome.code != CURLE_ABORTED_BY_CALLBACK &&
            (result.outcome.Ok() || result.outcome.code == CURLE_LOGIN_DENIED)) {
            const std::string offered = OfferedMechanisms(session.RepliesBeforeLogOn());
            return refuse("the server offers no " + mechanism + " log-on (it offers: " +
                          (offered.empty() ? std::string("none") : offered) + ")");
        }
        if (result.outcome.code != CURLE_LOGIN_DENIED) return result;
    }
    return refuse("the server refused the access token, also a new one (server: " + session.LastReply() + ")");
}

} // namespace zendpost
