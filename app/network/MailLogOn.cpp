#include "network/MailLogOn.h"

#include "network/transfer/MailClient.h"
#include "settings/LogMessages.h"
#include "settings/PasswordCommand.h"

namespace zendpost {

bool UsesToken(const std::string& strAuth)
{
    const auto auth = ParseMailAuth(strAuth);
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
    if (*auth == MailAuth::Password) return client.SetAuth(MailAuth::Password, {});
    // Runs on the client's worker thread, once per log-on attempt.
    client.SetAuth(*auth, [strTokenCommand] {
        PasswordCommandResult result = RunTokenCommand(strTokenCommand);
        return TokenResult{result.ok, std::move(result.password), std::move(result.error)};
    });
}

void ApplyAuthMechanism(MailClient& client, const std::string& strKey, const std::string& strMechanism)
{
    auto mechanism = ParseAuthMechanism(strMechanism);
    if (!mechanism) {
        LogLine("Unknown " + strKey + " value '" + strMechanism +
                    "': logging on with the password mechanisms the server offers",
                lvlserious, false);
        mechanism = std::string();
    }
    client.SetAuthMechanism(*mechanism);
}

} // namespace zendpost
