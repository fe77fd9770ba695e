#pragma once
// `zendpost send`: one mail as a correct one-item command file, with a folder of its own for
// the body, the attachments and the result; with --wait, the result as the exit status.

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zendpost {

struct CliPlaces;

struct SendOptions {
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    std::optional<std::string> body; // a file, or "-" for standard input
    bool html = false;
    std::vector<std::string> attach;
    bool zip = false;
    bool wait = false;
    std::optional<std::chrono::seconds> waitLimit; // none: wait until the result comes
};

// Exit statuses of `send`.
inline constexpr int kSendTimedOut = 3;
inline constexpr int kSendItemFailedBase = 10;

// The command file of a send, whose own folder is `folder` (body and attachments are read
// from there, the result is written there).
std::string SendCommandText(const SendOptions& options, const std::string& id, const std::filesystem::path& folder,
                            bool hasBody, bool hasAttachments);

// Carries the send out; the exit status (0, 1, 3, 10 + RESULTAAT). `in` is the body for "-".
int RunSend(const SendOptions& options, const CliPlaces& places, std::istream& in, std::ostream& out,
            std::ostream& err);

// Waits for the result file of a request; its RESULTAAT and MELDING (of the first item, or of
// the header when the request was refused), or nullopt when `limit` ran out first.
struct SendResult {
    int resultaat = 0;
    std::string melding;
};
std::optional<SendResult> WaitForResult(const std::filesystem::path& resultFile,
                                        std::optional<std::chrono::seconds> limit);

} // namespace zendpost
