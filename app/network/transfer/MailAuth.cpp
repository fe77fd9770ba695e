/*
 * Parses the log-on settings and runs libcurl log-ons for POP3, IMAP and SMTP. A token log-on pins
 * one mechanism and tries at most twice, each time with a fresh token. A password log-on either
 * uses the mechanism named, or lets libcurl pick among the SASL password mechanisms and then goes
 * down a ladder built from the server's capabilities, including APOP, USER/PASS and IMAP LOGIN
 * sent as commands of its own. OfferedMechanisms reads the replies that came before the log-on so
 * refusals can say what the server offers, and every refusal is reported as CURLE_LOGIN_DENIED
 * with a message.
 */
#include "MailAuth.h"

#include "ImapClient.h"

#include "StringUtil.h"

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <vector>

namespace zendpost {

// Case and surrounding blanks are ignored; empty text means a password log-on, and an unknown word
// gives nullopt.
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

// "250-AUTH PLAIN LOGIN" gives "PLAIN LOGIN", and "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN]" gives
// "PLAIN"; POP3's "SASL" lines are read like AUTH. Mechanisms are upper-cased and each is kept
// once, in the order first seen.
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

// The login options allow only the one mechanism; a missing token source or a failed token ends at
// once as a refusal.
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
        // Anything other than a denial (success or another failure) is returned at once; only a
        // denial gets a second attempt with a new token.
        if (result.outcome.code != CURLE_LOGIN_DENIED) return result;
    }
    return refuse("the server refused the access token, also a new one (server: " + session.LastReply() + ")");
}

namespace {

// The password mechanisms of SASL that libcurl speaks, strongest first.
constexpr std::array<const char*, 4> kPasswordMechanisms = {"DIGEST-MD5", "CRAM-MD5", "PLAIN", "LOGIN"};
// These rungs are not SASL names, so IsSaslRung is false for them; APOP goes through SASL options,
// while USER and the IMAP LOGIN command go through cleartext.
constexpr const char* kApop = "APOP";
constexpr const char* kUser = "USER";
constexpr const char* kImapLogin = "LOGIN command";

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsSaslRung(const std::string& rung)
{
    return std::any_of(kPasswordMechanisms.begin(), kPasswordMechanisms.end(),
                       [&](const char* m) { return rung == m; });
}

// A refusal of the log-on itself, after which another mechanism may do better; any other
// failure (no connection, TLS) ends the log-on at once.
bool RefusedLogOn(const CurlSession& session, const CurlOutcome& outcome)
{
    if (outcome.code == CURLE_LOGIN_DENIED || outcome.code == CURLE_AUTH_ERROR) return true;
    // Our own USER/PASS or LOGIN command answered "-ERR" or "NO".
    return !session.FailedReply().empty() &&
           (outcome.code == CURLE_QUOTE_ERROR || outcome.code == CURLE_WEIRD_SERVER_REPLY);
}

// Treats NUL as a break too.
bool HasLineBreak(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string Joined(const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : separator) + w;
    return text;
}

} // namespace

// Empty text stays empty, which leaves the choice to the fallback ladder; this list is wider than
// the password mechanisms.
std::optional<std::string> ParseAuthMechanism(std::string_view text)
{
    const std::string word = veldar::ToUpper(veldar::Trim(text));
    if (word.empty()) return word;
    for (const char* known : {"EXTERNAL", "GSSAPI", "NTLM", "DIGEST-MD5", "CRAM-MD5", "PLAIN", "LOGIN"})
        if (word == known) return word;
    return std::nullopt;
}

// POP3 replies "+OK ready <1.2@h>", "+OK", "SASL PLAIN", "USER", "." give ["PLAIN", "APOP",
// "USER"]; SASL rungs always come first, strongest first, and only those the server lists are
// used.
std::vector<std::string> PasswordLadder(MailProtocol protocol, std::string_view replies)
{
    const std::vector<std::string> offered = Words(OfferedMechanisms(replies));
    std::vector<std::string> ladder;
    for (const char* m : kPasswordMechanisms)
        if (std::find(offered.begin(), offered.end(), m) != offered.end()) ladder.emplace_back(m);
    const std::vector<std::string> lines = Lines(replies);
    if (protocol == MailProtocol::Pop3) {
        // APOP needs the time stamp of the greeting: "+OK ready <1896.697170952@host>".
        const std::string greeting = lines.empty() ? std::string() : lines.front();
        const auto open = greeting.find('<');
        // Without "<", open is npos and no "@" is found, so there is no stamp.
        const auto at = greeting.find('@', open);
        const bool stamp = greeting.starts_with("+OK") && at != std::string::npos &&
                           greeting.find('>', at) != std::string::npos;
        if (stamp) ladder.emplace_back(kApop);
        // A server without CAPA knows USER all the same.
        const bool capa = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            // Any line that is not a status line or the terminator means a CAPA listing was given.
            return !l.empty() && l[0] != '+' && l[0] != '-' && l != ".";
        });
        const bool user = std::any_of(lines.begin(), lines.end(),
                                      [](const std::string& l) { return veldar::ToUpper(veldar::Trim(l)) == kUser; });
        if (user || !capa) ladder.emplace_back(kUser);
    } else if (protocol == MailProtocol::Imap) {
        // IMAP LOGIN is left out when LOGINDISABLED appears anywhere in the replies.
        const bool disabled = veldar::ToUpper(std::string(replies)).find("LOGINDISABLED") != std::string::npos;
        if (!disabled) ladder.emplace_back(kImapLogin);
    }
    return ladder;
}

TokenLogOn PerformPasswordLogOn(CurlSession& session, MailProtocol protocol, const std::string& mechanism,
                                const std::string& user, const std::string& password, const LogOnRequest& request)
{
    TokenLogOn result;
    CURL* h = session.Handle();
    // Each attempt starts a new log-on on the session and then applies the caller's request before
    // performing.
    const auto sasl = [&](const std::string& options) {
        session.NewLogOnAttempt();
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, options.c_str());
        request(h);
        return session.Perform();
    };
    // USER/PASS or LOGIN as commands of our own on a connection libcurl opens without a log-on:
    // libcurl would try its preferred SASL mechanisms first.
    const auto cleartext = [&]() {
        session.NewLogOnAttempt();
        curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, nullptr);
        std::vector<std::string> commands;
        if (protocol == MailProtocol::Pop3)
            commands = {"USER " + user, "PASS " + password};
        else
            commands = {"LOGIN " + ImapQuoted(user) + " " + ImapQuoted(password)};
        CurlOutcome outcome;
        for (const std::string& command : commands) {
            session.DiscardBody();
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.c_str());
            // For POP3 no body is awaited after USER and PASS, since they answer in one line; both
            // settings are reset afterwards so the caller's request runs as it set them.
            curl_easy_setopt(h, CURLOPT_NOBODY, protocol == MailProtocol::Pop3 ? 1L : 0L);
            outcome = session.Perform();
            if (!outcome.Ok()) return outcome;
        }
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        request(h);
        return session.Perform();
    };
    const auto refuse = [&](std::string message) {
        result.outcome.code = CURLE_LOGIN_DENIED;
        result.outcome.message = std::move(message);
        result.refused = true;
        return result;
    };
    const auto notOffered = [&](const std::string& what, const std::string& replies) {
        const std::string offered = OfferedMechanisms(replies);
        return refuse("the server offers no " + what + " log-on (it offers: " +
                      (offered.empty() ? std::string("none") : offered) + ")");
    };

    // A named mechanism gets one attempt and no fallback.
    if (!mechanism.empty()) {
        result.outcome = sasl("AUTH=" + mechanism);
        // When no AUTH was sent, a mechanism the server does not list (or a call that succeeded
        // without any log-on) is reported as not offered; a listed one was refused on this side
        // before it began.
        if (!session.AuthenticationSent() && (result.outcome.Ok() || RefusedLogOn(session, result.outcome))) {
            const std::vector<std::string> offered = Words(OfferedMechanisms(session.RepliesBeforeLogOn()));
            if (std::find(offered.begin(), offered.end(), mechanism) == offered.end() || result.outcome.Ok())
                return notOffered(mechanism, session.RepliesBeforeLogOn());
            // Listed, but this side could not begin it (GSSAPI without a Kerberos ticket).
            return refuse("the " + mechanism + " log-on could not be started here: " + result.outcome.message);
        }
        if (RefusedLogOn(session, result.outcome)) {
            const std::string reply = session.FailedReply();
            result.outcome.code = CURLE_LOGIN_DENIED;
            result.outcome.message =
                "the server refused the log-on with " + mechanism + (reply.empty() ? "" : " (server: " + reply + ")");
        }
        return result;
    }

    std::string options;
    // Gives "AUTH=DIGEST-MD5;AUTH=CRAM-MD5;AUTH=PLAIN;AUTH=LOGIN", leaving libcurl to choose among
    // them.
    for (const char* m : kPasswordMechanisms) options += std::string(options.empty() ? "" : ";") + "AUTH=" + m;
    result.outcome = sasl(options);
    // Success, or a failure that is no refusal, ends the log-on here.
    if (result.outcome.Ok() || !RefusedLogOn(session, result.outcome)) return result;

    const std::string replies = session.RepliesBeforeLogOn();
    std::vector<std::string> ladder = PasswordLadder(protocol, replies);
    std::vector<std::string> tried;
    std::string refusal = session.FailedReply();
    if (!session.MechanismSent().empty()) {
        tried.push_back(session.MechanismSent());
        // The strongest it lists went first; the weaker ones follow.
        const auto at = std::find(ladder.begin(), ladder.end(), session.MechanismSent());
        // With the ladder [CRAM-MD5, PLAIN, LOGIN, APOP, USER] and CRAM-MD5 sent, [PLAIN, LOGIN,
        // APOP, USER] remain; a mechanism the ladder lacks removes nothing.
        ladder.erase(ladder.begin(), at == ladder.end() ? ladder.begin() : at + 1);
    } else if (session.AuthenticationSent()) {
        // Without a capability list libcurl goes straight to USER.
        tried.emplace_back(kUser);
        std::erase(ladder, std::string(kUser));
    }
    for (const std::string& rung : ladder) {
        if (IsSaslRung(rung) || rung == kApop) {
            result.outcome = sasl(rung == kApop ? std::string("AUTH=+APOP") : "AUTH=" + rung);
        } else {
            // A line break would end the command early and start another.
            if (HasLineBreak(user) || HasLineBreak(password)) continue;
            result.outcome = cleartext();
        }
        tried.push_back(rung);
        if (result.outcome.Ok() || !RefusedLogOn(session, result.outcome)) return result;
        // The latest server reply kept here is the one quoted in the final refusal.
        if (!session.FailedReply().empty()) refusal = session.FailedReply();
    }
    // Nothing was tried: the ladder was empty, or every rung was skipped because of a line break
    // in the user name or password.
    if (tried.empty()) return notOffered("password", replies);
    result.outcome.code = CURLE_LOGIN_DENIED;
    result.outcome.message = "the server refused the log-on with " + Joined(tried, ", ") +
                             (refusal.empty() ? std::string() : " (server: " + refusal + ")");
    return result;
}

} // namespace zendpost
