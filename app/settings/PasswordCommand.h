#pragma once
// Passwords that live in a keyring instead of the settings file: a setting may name a command
// that prints the secret (SMTP_PassCommand=secret-tool lookup service zendpost user smtp).

#include <chrono>
#include <optional>
#include <string>

namespace zendpost {

inline constexpr std::chrono::milliseconds kPasswordCommandLimit{10000};

struct PasswordCommandResult {
    bool ok = false;
    std::string password; // the first line the command printed, without its line end
    std::string error;    // why there is no password
};

// Runs the command without a shell (blanks separate the words, double quotes group them)
// and waits at most `limit`. A command that cannot start, ends with another exit code than 0,
// is ended by a signal, runs out of time or prints an empty first line gives no password.
PasswordCommandResult RunPasswordCommand(const std::string& strCommand,
                                         std::chrono::milliseconds limit = kPasswordCommandLimit);

// An OAuth2 access token: what the command prints on standard output, trimmed, which must be
// one word. Errors as above ("Token command ..."). A token is masked in every log from then on.
PasswordCommandResult RunTokenCommand(const std::string& strCommand,
                                      std::chrono::milliseconds limit = kPasswordCommandLimit);

// The password of a log-on: the command's when one is named, else the stored one. On
// success fills strPassword and returns nothing; a command's password is masked in every log
// from then on. On failure returns the log-on error text and leaves strPassword empty, so
// that no empty or stale password is ever sent.
std::optional<std::string> ResolvePassword(const std::string& strStored, const std::string& strCommand,
                                           std::string& strPassword);

} // namespace zendpost
