#pragma once
// The log-on settings of a mail client: a password, or an OAuth2 token from a command; and the
// log-ons of the SMTP server and the receiving mailbox as the settings describe them, shared by
// the network machine and the connection test of the settings dialog.

#include <string>

namespace zendpost {

class MailClient;
class SmtpClient;
class Zendpost_Props;

// Sets how `client` logs on from the value of the setting `strKey` ("SMTP_Auth", "POP3_Auth")
// and the command that prints the token. An unknown value is logged and the password used.
void ApplyMailAuth(MailClient& client, const std::string& strKey, const std::string& strAuth,
                   const std::string& strTokenCommand);

// Whether the setting asks for a token instead of a password (unknown values do not).
bool UsesToken(const std::string& strAuth);

// The command that prints the SMTP password ("" when the stored one serves): only with
// SMTP_Authorize=JA, and never beside a token.
std::string SmtpPasswordCommand(const Zendpost_Props& props);
// The same for the receiving mailbox (POP3 or IMAP).
std::string MailboxPasswordCommand(const Zendpost_Props& props);

// Security, CA file and log-on method of `smtp` from the settings, then the log-on itself on
// the port the settings give, with an account when SMTP_Authorize=JA or a token is used.
void StartSmtpLogOn(SmtpClient& smtp, const Zendpost_Props& props, const std::string& strPassword);

// Whether the receiving mailbox is read over IMAP (Receive_Protocol=IMAP); any other value
// reads it over POP3.
bool ReceivesOverImap(const Zendpost_Props& props);
// Security, CA file and log-on method of the receiving mailbox's client.
void ConfigureMailbox(MailClient& client, const Zendpost_Props& props, bool bImap);
// The port of the receiving mailbox; 0 for the default of its protocol and security.
int MailboxPort(const Zendpost_Props& props);

} // namespace zendpost
