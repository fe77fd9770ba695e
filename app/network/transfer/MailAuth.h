#pragma once
// How a mail client logs on: with a password, or with an OAuth2 access token that libcurl
// carries in an XOAUTH2 or OAUTHBEARER exchange. The token comes from a source the client
// calls on its worker thread; when the server refuses a token the source is asked once more
// (the token may have expired), and a second refusal ends the log-on.

#include "CurlSession.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

} // namespace zendpost
