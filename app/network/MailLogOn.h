#pragma once
// The log-on settings of a mail client: a password, or an OAuth2 token from a command.

#include <string>

namespace zendpost {

class MailClient;

// Sets how `client` logs on from the value of the setting `strKey` ("SMTP_Auth", "POP3_Auth")
// and the command that prints the token. An unknown value is logged and the password used.
void ApplyMailAuth(MailClient& client, const std::string& strKey, const std::string& strAuth,
                   const std::string& strTokenCommand);

// Whether the setting asks for a token instead of a password (unknown values do not).
bool UsesToken(const std::string& strAuth);

} // namespace zendpost
