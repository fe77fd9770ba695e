/*
 * Turns the mail settings into the set-up of an SMTP client and a receiving-mailbox client.
 * ApplyMailAuth chooses a password or token log-on and falls back on the password for an unknown
 * value, while ApplyPasswordCommand and ApplyAuthMechanism add the password command and the SASL
 * mechanism. ConfigureSmtp and ConfigureMailbox call these with the settings of their own side.
 * SmtpTarget and MailboxPort pick the port and account, where port 0 stands for the default.
 */
#include "network/MailLogOn.h"

#include "network/transfer/MailClient.h"
#include "network/transfer/SmtpClient.h"
#include "log/LogMessages.h"
#include "settings/PasswordCommand.h"
#include "settings/Zendpost_Props.h"

#include "StringUtil.h"

namespace zendpost {

namespace {

// Without a log-on, a set port equal to this value is passed on as 0 instead.
constexpr int kDefaultSmtpPort = 25;

} // namespace

bool UsesToken(const std::string& strAuth)
{
    const auto auth = ParseMailAuth(strAuth);
    // A value that does not parse counts as no token, matching ApplyMailAuth's fallback to the
    // password.
    return auth && *auth != MailAuth::Password;
}

void ApplyMailAuth(MailClient& client, const std::string& strKey, const std::string& strAuth,
                   const std::string& strTokenCommand)
{
    auto auth = ParseMailAuth(strAuth);
    if (!auth) {
        LogLine("Unknown " + strKey + " value '" + strAuth + "': logging on with the password", lvlserious, false);
        auth = MailAuth::Password;
    }
    // A password log-on gets an empty token provider; returning the void call only ends the
    // function early.
    if (*auth == MailAuth::Password) return client.SetAuth(MailAuth::Password, {});
    // Runs on the client's worker thread, once per log-on attempt.
    client.SetAuth(*auth, [strTokenCommand] {
        // The command is captured by value, so the provider does not depend on the settings object
        // still existing when it runs.
        PasswordCommandResult result = RunTokenCommand(strTokenCommand);
        return TokenResult{result.ok, std::move(result.password), std::move(result.error)};
    });
}

void ApplyPasswordCommand(MailClient& client, const std::string& strCommand)
{
    // A command of only whitespace becomes "", meaning the password handed to the log-on is used;
    // the provider is set either way.
    const std::string command = veldar::Trim(strCommand).empty() ? std::string() : strCommand;
    client.SetPasswordCommand(command, [command] {
        std::string password;
        if (auto fout = ResolvePassword({}, command, password)) return TokenResult{false, {}, std::move(*fout)};
        return TokenResult{true, std::move(password), {}};
    });
}

void ApplyAuthMechanism(MailClient& client, const std::string& strKey, const std::string& strMechanism)
{
    auto mechanism = ParseAuthMechanism(strMechanism);
    if (!mechanism) {
        LogLine("Unknown " + strKey + " value '" + strMechanism +
                    "': logging on with the password mechanisms the server offers",
                lvlserious, false);
        // An empty mechanism leaves the choice to the password mechanisms the server lists.
        mechanism = std::string();
    }
    client.SetAuthMechanism(*mechanism);
}

} // namespace zendpost

namespace zendpost {

std::string SmtpPasswordCommand(const Zendpost_Props& props)
{
    // Example: SMTP_Authorize on with a token SMTP_Auth gives "", and so does SMTP_Authorize off.
    return props.bSMTP_authorize && !UsesToken(props.strSMTP_Auth) ? props.strSMTP_PassCommand : std::string();
}

std::string MailboxPasswordCommand(const Zendpost_Props& props)
{
    return UsesToken(props.strPOP3_Auth) ? std::string() : props.strPOP3_PassCommand;
}

void ConfigureSmtp(SmtpClient& smtp, const Zendpost_Props& props)
{
    smtp.SetSecurity(props.strSMTP_Security);
    smtp.SetCAFile(props.strCAFile);
    ApplyMailAuth(smtp, "SMTP_Auth", props.strSMTP_Auth, props.strSMTP_TokenCommand);
    ApplyAuthMechanism(smtp, "SMTP_AuthMech", props.strSMTP_AuthMech);
    smtp.SetSessionLimits(props.iSMTP_MaxPerSession, props.iSMTP_KeepOpenMs);
}

SmtpLogOnTarget SmtpTarget(const Zendpost_Props& props, const std::string& strPassword)
{
    SmtpLogOnTarget target;
    // Example: the port flag on with iSMTPPort 0 still counts as no port set.
    const bool bPortSet = props.bSMTPport && props.iSMTPPort >= 1;
    // A token log-on is a log-on, whatever SMTP_Authorize says.
    if (props.bSMTP_authorize || UsesToken(props.strSMTP_Auth)) {
        target.port = bPortSet ? props.iSMTPPort : 0;
        target.account = props.strSMTP_Account;
        target.password = strPassword;
    } else if (bPortSet && props.iSMTPPort != kDefaultSmtpPort) {
        // Example: no log-on with port 587 targets 587, while port 25 leaves the target at 0.
        target.port = props.iSMTPPort;
    }
    return target;
}

void StartSmtpLogOn(SmtpClient& smtp, const Zendpost_Props& props, const std::string& strPassword)
{
    ConfigureSmtp(smtp, props);
    const SmtpLogOnTarget target = SmtpTarget(props, strPassword);
    smtp.LogOn(props.strSMTP_Host, target.port, target.account, target.password);
}

bool ReceivesOverImap(const Zendpost_Props& props)
{
    // " imap " also counts, since spaces and case are ignored.
    return veldar::ToUpper(veldar::Trim(props.strReceive_Protocol)) == "IMAP";
}

void ConfigureMailbox(MailClient& client, const Zendpost_Props& props, bool bImap)
{
    client.SetSecurity(bImap ? props.strIMAP_Security : props.strPOP3_Security);
    client.SetCAFile(props.strCAFile);
    // The POP3_ keys set the log-on method over IMAP too; only the security setting differs per
    // protocol.
    ApplyMailAuth(client, "POP3_Auth", props.strPOP3_Auth, props.strPOP3_TokenCommand);
    ApplyAuthMechanism(client, "POP3_AuthMech", props.strPOP3_AuthMech);
}

int MailboxPort(const Zendpost_Props& props)
{
    // Example: flag on with 995 gives 995; flag off or a port below 1 gives 0.
    return props.bPop3port && props.iPop3Port >= 1 ? props.iPop3Port : 0;
}

} // namespace zendpost
