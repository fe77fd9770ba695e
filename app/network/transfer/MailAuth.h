#pragma once
// How a mail client logs on: with a password, or with an OAuth2 access token that libcurl
// carries in an XOAUTH2 or OAUTHBEARER exchange. The token comes from a source the client
// calls on its worker thread; when the server refuses a token the source is asked once more
// (the token may have expired), and a second refusal ends the log-on.
//
// A password goes only to mechanisms made for passwords, strongest first among those the
// server lists: DIGEST-MD5, CRAM-MD5, PLAIN, LOGIN, then POP3 USER/PASS or the IMAP LOGIN
// command. Servers often list GSSAPI, NTLM or EXTERNAL first, which need a Kerberos ticket, a
// Windows domain or a client certificate; they are used only when a setting names them. A
// mechanism the server refuses is followed by the next one it lists, each on a connection of
// its own (libcurl ends a connection whose log-on failed).

#include "CurlSession.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendpost {

enum class MailAuth { Password, XOAuth2, OAuthBearer };

// "PASSWORD" (or empty), "XOAUTH2" or "OAUTHBEARER", without regard to case and blanks.
std::optional<MailAuth> ParseMailAuth(std::string_view text);
// The name of the mechanism as servers list it.
std::string MechanismName(MailAuth auth);

struct TokenResult {
    bool ok = false;
    std::string token;
    std::string error; // why there is no token
};
using TokenSource = std::function<TokenResult()>;

// The SASL mechanisms a server listed before the log-on (SMTP "AUTH ...", POP3 "SASL ...",
// IMAP "AUTH=..."), joined by blanks; "" when it listed none.
std::string OfferedMechanisms(std::string_view replies);

enum class MailProtocol { Smtp, Pop3, Imap };

// The value of a mechanism setting ("SMTP_AuthMech", "POP3_AuthMech"): "" for the rule above,
// or a SASL mechanism libcurl speaks (EXTERNAL, GSSAPI, NTLM, DIGEST-MD5, CRAM-MD5, PLAIN,
// LOGIN), upper-cased; nullopt for any other text.
std::optional<std::string> ParseAuthMechanism(std::string_view text);

// The password log-ons a server's greeting and capability list allow, in the order they are
// tried: the SASL password mechanisms it lists, then "APOP" (a POP3 greeting with a time
// stamp), "USER" (POP3) or "LOGIN command" (IMAP, unless LOGINDISABLED).
std::vector<std::string> PasswordLadder(MailProtocol protocol, std::string_view replies);

struct TokenLogOn {
    CurlOutcome outcome;
    // The failure belongs to the log-on itself (no token, token refused, mechanism not
    // offered), not to the connection.
    bool refused = false;
};

// Performs the log-on request already set up on the session's handle (URL, user name,
// command), carrying a token of `source` with `auth`. Any secret passed stays with libcurl,
// which keeps it for the connection it logs on.
TokenLogOn PerformTokenLogOn(CurlSession& session, MailAuth auth, const TokenSource& source);

// Sets up the request that the log-on carries (custom command, body target) on the handle; it
// is set up again before every attempt.
using LogOnRequest = std::function<void(CURL*)>;

// Logs on with `password` by the rule above (or only by `mechanism` when it is not empty) and
// performs `request` on the logged-on connection. The handle has its URL; the user name and
// password are set here. A refusal names every mechanism tried and quotes the server's answer.
TokenLogOn PerformPasswordLogOn(CurlSession& session, MailProtocol protocol, const std::string& mechanism,
                                const std::string& user, const std::string& password, const LogOnRequest& request);

} // namespace zendpost
