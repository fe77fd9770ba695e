#include "ProtocolTrace.h"

#include "StringUtil.h"
#include "log/LogMessages.h"

#include <algorithm>
#include <cctype>

#include <fcntl.h>
#include <unistd.h>

namespace zendpost {

namespace {

std::string_view FirstWord(std::string_view line)
{
    const auto end = line.find(' ');
    return end == std::string_view::npos ? line : line.substr(0, end);
}

// libcurl tags IMAP commands with a letter and digits ("A001").
bool IsImapTag(std::string_view word)
{
    return word.size() >= 2 && std::isalpha(static_cast<unsigned char>(word[0])) &&
           std::all_of(word.begin() + 1, word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

template <typename Each>
void ForEachLine(std::string_view text, Each each)
{
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        each(line);
    }
}

} // namespace

std::string_view CommandWord(std::string_view line)
{
    const std::string_view first = FirstWord(line);
    if (!IsImapTag(first) || first.size() >= line.size()) return first;
    return FirstWord(line.substr(first.size() + 1));
}

void ProtocolTrace::On(const std::string& path, bool traceSent, bool traceReceived, const std::string& sendPrefix,
                       const std::string& receivePrefix)
{
    std::lock_guard lock(mutex_);
    path_ = path;
    traceSent_ = traceSent;
    traceReceived_ = traceReceived;
    sendPrefix_ = sendPrefix;
    receivePrefix_ = receivePrefix;
    on_ = !path.empty();
}

void ProtocolTrace::Off()
{
    std::lock_guard lock(mutex_);
    on_ = false;
}

bool ProtocolTrace::IsOn() const
{
    std::lock_guard lock(mutex_);
    return on_;
}

void ProtocolTrace::NewConnection()
{
    std::lock_guard lock(mutex_);
    inAuth_ = false;
}

std::string ProtocolTrace::MaskSent(std::string_view line)
{
    const std::string command = veldar::ToUpper(FirstWord(line));
    if (inAuth_) return std::string(kMask);
    if (command == "PASS") return "PASS " + std::string(kMask);
    if (command == "AUTH") {
        // "AUTH mechanism [initial response]": the mechanism may show, nothing after it.
        inAuth_ = true;
        std::string_view rest = line.size() > 5 ? line.substr(5) : std::string_view{};
        const auto space = rest.find(' ');
        if (space == std::string_view::npos) return std::string(line);
        return "AUTH " + std::string(rest.substr(0, space)) + " " + std::string(kMask);
    }
    // IMAP: "tag LOGIN user password", "tag AUTHENTICATE mechanism [initial response]".
    if (const std::string_view tag = FirstWord(line); IsImapTag(tag) && tag.size() < line.size()) {
        const std::string_view rest = line.substr(tag.size() + 1);
        const std::string verb = veldar::ToUpper(FirstWord(rest));
        const std::string_view args = rest.size() > verb.size() ? rest.substr(verb.size() + 1) : std::string_view{};
        if (verb == "LOGIN") return std::string(tag) + " LOGIN " + std::string(FirstWord(args)) + " " + std::string(kMask);
        if (verb == "AUTHENTICATE") {
            inAuth_ = true;
            const std::string_view mechanism = FirstWord(args);
            return std::string(tag) + " AUTHENTICATE " + std::string(mechanism) +
                   (args.size() > mechanism.size() ? " " + std::string(kMask) : std::string());
        }
    }
    if (command == "APOP") {
        std::string_view rest = line.size() > 5 ? line.substr(5) : std::string_view{};
        return "APOP " + std::string(FirstWord(rest)) + " " + std::string(kMask);
    }
    return std::string(line);
}

std::string ProtocolTrace::MaskReceived(std::string_view line)
{
    if (!inAuth_) return std::string(line);
    // Challenges ("+ ..." in POP3, "334 ..." in SMTP) carry encoded names and may echo secrets.
    const bool popChallenge = line == "+" || line.starts_with("+ ");
    const bool smtpChallenge = line.starts_with("334");
    if (popChallenge || smtpChallenge) {
        const std::string code = popChallenge ? "+" : "334";
        const std::string payload = veldar::Trim(line.substr(code.size()));
        return payload.empty() ? code : code + " " + std::string(kMask);
    }
    inAuth_ = false;
    return std::string(line);
}

void ProtocolTrace::Sent(std::string_view text)
{
    std::lock_guard lock(mutex_);
    ForEachLine(text, [this](std::string_view line) {
        const std::string masked = MaskSent(line);
        if (on_ && traceSent_) Write(sendPrefix_, masked);
    });
}

void ProtocolTrace::Received(std::string_view text)
{
    std::lock_guard lock(mutex_);
    ForEachLine(text, [this](std::string_view line) {
        const std::string masked = MaskReceived(line);
        if (on_ && traceReceived_) Write(receivePrefix_, masked);
    });
}

void ProtocolTrace::Write(const std::string& prefix, std::string_view line) const
{
    // One write per line on an append-only descriptor: lines of two clients never interleave.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string record = prefix;
    // A server may repeat a password in its reply: the configured ones never reach the file.
    record.append(MaskSecrets(std::string(line)));
    record.append("\r\n");
    const ssize_t written = ::write(fd, record.data(), record.size());
    (void)written;
    ::close(fd);
}

} // namespace zendpost
