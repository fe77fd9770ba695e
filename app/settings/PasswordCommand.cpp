#include "settings/PasswordCommand.h"

#include "settings/LogMessages.h"

#include "StringUtil.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>

namespace zendpost {

namespace {

std::string CommandName(const std::string& noun, const std::string& strCommand)
{
    const QStringList words = QProcess::splitCommand(QString::fromStdString(strCommand));
    return noun + " command '" + (words.isEmpty() ? std::string() : words.first().toStdString()) + "'";
}

// Runs a command that prints a secret; `noun` names it in the errors ("Password", "Token").
// On success result.password holds all the command printed on standard output.
PasswordCommandResult RunSecretCommand(const std::string& strCommand, const std::string& noun,
                                       std::chrono::milliseconds limit)
{
    PasswordCommandResult result;
    QStringList words = QProcess::splitCommand(QString::fromStdString(strCommand));
    if (words.isEmpty()) {
        result.error = noun + " command is empty";
        return result;
    }
    const QString program = words.takeFirst();
    const std::string name = CommandName(noun, strCommand);

    QProcess process;
    // The secret is read from standard output only; what the command says on standard error
    // goes to the program's own, never into a log line that could carry a secret.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, words, QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(limit.count()))) {
        result.error = name + " could not be started";
        return result;
    }
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished(1000);
        result.error = name + " did not finish within " + std::to_string(limit.count() / 1000) + " seconds";
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        result.error = name + " was ended by a signal";
        return result;
    }
    if (process.exitCode() != 0) {
        result.error = name + " ended with exit code " + std::to_string(process.exitCode());
        return result;
    }
    result.ok = true;
    result.password = process.readAllStandardOutput().toStdString();
    return result;
}

} // namespace

PasswordCommandResult RunPasswordCommand(const std::string& strCommand, std::chrono::milliseconds limit)
{
    PasswordCommandResult result = RunSecretCommand(strCommand, "Password", limit);
    if (!result.ok) return result;
    std::string& out = result.password;
    if (const auto end = out.find('\n'); end != std::string::npos) out.erase(end);
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.empty()) {
        result.ok = false;
        result.error = CommandName("Password", strCommand) + " printed no password";
    }
    return result;
}

PasswordCommandResult RunTokenCommand(const std::string& strCommand, std::chrono::milliseconds limit)
{
    PasswordCommandResult result = RunSecretCommand(strCommand, "Token", limit);
    if (!result.ok) return result;
    const std::string name = CommandName("Token", strCommand);
    // Blanks and line ends around the token go; the library's Trim keeps line ends.
    std::string& token = result.password;
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    token.erase(token.begin(), std::find_if_not(token.begin(), token.end(), space));
    token.erase(std::find_if_not(token.rbegin(), token.rend(), space).base(), token.end());
    const bool oneWord = std::none_of(result.password.begin(), result.password.end(),
                                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; });
    if (result.password.empty() || !oneWord) {
        result.ok = false;
        result.error = name + (result.password.empty() ? " printed no token" : " printed more than one token");
        result.password.clear();
    }
    if (result.ok) AddSecret(result.password);
    return result;
}

std::optional<std::string> ResolvePassword(const std::string& strStored, const std::string& strCommand,
                                           std::string& strPassword)
{
    strPassword.clear();
    if (veldar::Trim(strCommand).empty()) {
        strPassword = strStored;
        return std::nullopt;
    }
    PasswordCommandResult result = RunPasswordCommand(strCommand);
    if (!result.ok) return result.error;
    AddSecret(result.password);
    strPassword = std::move(result.password);
    return std::nullopt;
}

} // namespace zendpost
