#pragma once
// The log-on settings of a mail client: a password (and the mechanism that carries it), or an
// OAuth2 token from a command.

#include <string>

namespace zendpost {

class MailClient;

// Sets how `client` logs on from the value of the setting `strKey` ("SMTP_Auth", "POP3_Auth")
// and the command that prints the token. An unknown value is logged and the password used.
void ApplyMailAuth(MailClient& client, const std::string& strKey, const std::string& strAuth,
                   const std::string& strTokenCommand);

// Sets the SASL mechanism of a password log-on from the setting `strKey` ("SMTP_AuthMech",
// "POP3_AuthMech"): empty for the password mechanisms the server lists. An unknown name is
// logged and the rule used.
void ApplyAuthMechanism(MailClient& client, const std::string& strKey, const std::string& strMechanism);

// Whether the setting asks for a token instead of a password (unknown values do not).
bool UsesToken(const std::string& strAuth);

} // namespace zendpost
