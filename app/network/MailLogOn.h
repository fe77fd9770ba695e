#pragma once
// The log-on settings of a mail client: a password (and the mechanism that carries it), or an
// OAuth2 token from a command; and the log-ons of the SMTP server and the receiving mailbox as the
// settings describe them, shared by the network machine and the connection test of the settings
// dialog.

#include <string>

namespace zendpost {

class MailClient;
class SmtpClient;
class Zendpost_Props;

// Sets how `client` logs on from the value of the setting `strKey` ("SMTP_Auth", "POP3_Auth")
// and the command that prints the token. An unknown value is logged and the password used.
void ApplyMailAuth(MailClient& client, const std::string& strKey, const std::string& strAuth,
                   const std::string& strTokenCommand);

// Sets the SASL mechanism of a password log-on from the setting `strKey` ("SMTP_AuthMech",
// "POP3_AuthMech"): empty for the password mechanisms the server lists. An unknown name is
// logged and the rule used.
void ApplyAuthMechanism(MailClient& client, const std::string& strKey, const std::string& strMechanism);

// Sets the command that prints the password of a password log-on of `client` ("" for the
// password its log-on is given). It runs on the client's worker thread at the log-on; the
// password it prints is masked in every log from then on.
void ApplyPasswordCommand(MailClient& client, const std::string& strCommand);

// Whether the setting asks for a token instead of a password (unknown values do not).
bool UsesToken(const std::string& strAuth);

// The command that prints the SMTP password ("" when the stored one serves): only with
// SMTP_Authorize=JA, and never beside a token.
std::string SmtpPasswordCommand(const Zendpost_Props& props);
// The same for the receiving mailbox (POP3 or IMAP).
std::string MailboxPasswordCommand(const Zendpost_Props& props);

// Security, CA file, log-on method and session limits of `smtp` from the settings.
void ConfigureSmtp(SmtpClient& smtp, const Zendpost_Props& props);
// Where and as whom the settings log on: port 0 for the one the host names or the standard one
// of the security; an account when SMTP_Authorize=JA or a token is used.
struct SmtpLogOnTarget {
    int port = 0;
    std::string account;
    std::string password;
};
SmtpLogOnTarget SmtpTarget(const Zendpost_Props& props, const std::string& strPassword);
// ConfigureSmtp, then the log-on to SmtpTarget.
void StartSmtpLogOn(SmtpClient& smtp, const Zendpost_Props& props, const std::string& strPassword);

// Whether the receiving mailbox is read over IMAP (Receive_Protocol=IMAP); any other value
// reads it over POP3.
bool ReceivesOverImap(const Zendpost_Props& props);
// Security, CA file, log-on method and mechanism of the receiving mailbox's client.
void ConfigureMailbox(MailClient& client, const Zendpost_Props& props, bool bImap);
// The port of the receiving mailbox; 0 for the default of its protocol and security.
int MailboxPort(const Zendpost_Props& props);

} // namespace zendpost
