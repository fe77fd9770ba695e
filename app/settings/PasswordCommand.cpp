#include "settings/PasswordCommand.h"

#include "log/LogMessages.h"

#include "StringUtil.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zendpost {

namespace {

std::string CommandName(const std::string& noun, const std::string& strCommand)
{
    const QStringList words = QProcess::splitCommand(QString::fromStdString(strCommand));
    return noun + " command '" + (words.isEmpty() ? std::string() : words.first().toStdString()) + "'";
}

// More than a secret can be: a command that prints this much is not printing one.
constexpr std::size_t kMaxSecretOutput = 64 * 1024;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The child and every process it started in its group; reaped, so no zombie is left.
void EndGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts the command in a process group of its own, its standard output on `out`, its input
// from /dev/null; its standard error stays the program's own. 0, or the errno.
int Spawn(const QStringList& words, int out, pid_t& pid)
{
    std::vector<std::string> args;
    for (const QString& word : words) args.push_back(word.toStdString());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attr, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Runs a command that prints a secret; `noun` names it in the errors ("Password", "Token").
// On success result.password holds all the command printed on standard output. At most
// 64 KB of output is read; at the time limit, or when the command prints more, its whole
// process group is ended, and so is what is left of it when the command itself ends.
PasswordCommandResult RunSecretCommand(const std::string& strCommand, const std::string& noun,
                                       std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    PasswordCommandResult result;
    const QStringList words = QProcess::splitCommand(QString::fromStdString(strCommand));
    if (words.isEmpty()) {
        result.error = noun + " command is empty";
        return result;
    }
    const std::string name = CommandName(noun, strCommand);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        result.error = name + " could not be started";
        return result;
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    pid_t pid = 0;
    if (Spawn(words, writeEnd.get(), pid) != 0) {
        result.error = name + " could not be started";
        return result;
    }
    writeEnd.reset();
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

    const auto deadline = Clock::now() + limit;
    std::string output;
    bool open = true;
    int status = 0;
    bool exited = false;
    const auto drain = [&] {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
                if (output.size() > kMaxSecretOutput) return;
                continue;
            }
            if (n == 0) open = false;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    };
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            EndGroup(pid);
            result.error = name + " did not finish within " + std::to_string(limit.count() / 1000) + " seconds";
            return result;
        }
        if (open) {
            // A short wait: a child the command left running may hold the pipe open after it ended.
            pollfd p{readEnd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
            drain();
            if (output.size() > kMaxSecretOutput) {
                EndGroup(pid);
                result.error = name + " printed more than " + std::to_string(kMaxSecretOutput / 1024) + " KB";
                return result;
            }
        } else {
            ::usleep(1000);
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        exited = done == pid;
    }
    drain();
    // Whatever the command left behind in its group ends with it.
    ::kill(-pid, SIGKILL);
    if (output.size() > kMaxSecretOutput) {
        result.error = name + " printed more than " + std::to_string(kMaxSecretOutput / 1024) + " KB";
        return result;
    }
    if (WIFSIGNALED(status)) {
        result.error = name + " was ended by a signal";
        return result;
    }
    if (WEXITSTATUS(status) != 0) {
        result.error = name + " ended with exit code " + std::to_string(WEXITSTATUS(status));
        return result;
    }
    result.ok = true;
    result.password = std::move(output);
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
