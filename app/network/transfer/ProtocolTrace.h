#pragma once
// The protocol trace of a mail client: every command line sent and every reply line received
// is appended to a file behind the prefix of its direction. Passwords and the whole of an
// AUTH exchange are masked before anything is written, whether or not the trace is on, so
// that switching it on halfway never lets a secret through.

#include <mutex>
#include <string>
#include <string_view>

namespace zendpost {

// The command word of a line a client sent: the first word, or for an IMAP command the word
// behind its tag ("A001 LOGIN ..." gives "LOGIN").
std::string_view CommandWord(std::string_view line);

class ProtocolTrace {
public:
    static constexpr std::string_view kMask = "********";

    // Appends to `path` from now on: sent lines when `traceSent`, received ones when
    // `traceReceived`, each as prefix + line + CR LF.
    void On(const std::string& path, bool traceSent, bool traceReceived, const std::string& sendPrefix,
            const std::string& receivePrefix);
    void Off();
    bool IsOn() const;

    // A block of protocol text as it went out or came in; may hold several lines.
    void Sent(std::string_view text);
    void Received(std::string_view text);
    // A new connection: no AUTH exchange is under way.
    void NewConnection();

private:
    std::string MaskSent(std::string_view line);
    std::string MaskReceived(std::string_view line);
    void Write(const std::string& prefix, std::string_view line) const;

    mutable std::mutex mutex_;
    std::string path_;
    std::string sendPrefix_;
    std::string receivePrefix_;
    bool on_ = false;
    bool traceSent_ = false;
    bool traceReceived_ = false;
    bool inAuth_ = false;
};

} // namespace zendpost
