#include "PopClient.h"

#include "CurlSession.h"
#include "IncomingMessage.h"
#include "ServerAddress.h"
#include "StringUtil.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace zendpost {

namespace {

constexpr int kPop3Port = 110;
constexpr int kPop3sPort = 995;

// "+OK 3 426" → 3; -1 when the reply holds no count.
int CountFromStat(const std::string& reply)
{
    std::istringstream in(reply);
    std::string ok;
    long long count = -1;
    in >> ok >> count;
    return ok == "+OK" && in && count >= 0 ? static_cast<int>(count) : -1;
}

// The body of a LIST reply: "number size" per line.
std::vector<std::pair<int, std::int64_t>> ParseListing(const std::string& listing)
{
    std::vector<std::pair<int, std::int64_t>> entries;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long number = 0;
        long long size = 0;
        if (fields >> number >> size && number > 0) entries.emplace_back(static_cast<int>(number), size);
    }
    return entries;
}

// Whether a capability list (CAPA reply) names UIDL.
bool OffersUidl(const std::string& replies)
{
    std::istringstream in(replies);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        if (fields >> word && veldar::ToUpper(word) == "UIDL") return true;
    }
    return false;
}

// The body of a UIDL reply: "number id" per line. An id is kept only in the form servers
// must give it (1 to 70 printable ASCII characters), so it always fits on one line of a list.
std::map<int, std::string> ParseUidls(const std::string& listing)
{
    std::map<int, std::string> uidls;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long number = 0;
        std::string uidl;
        if (!(fields >> number >> uidl) || number <= 0 || number > std::numeric_limits<int>::max()) continue;
        const bool printable = std::all_of(uidl.begin(), uidl.end(), [](char c) { return c > 0x20 && c < 0x7f; });
        if (printable && uidl.size() <= 70) uidls[static_cast<int>(number)] = uidl;
    }
    return uidls;
}

} // namespace

PopClient::PopClient(QObject* parent) : ReceiveClient("pop3,pop3s", parent) {}

PopClient::~PopClient() { Shutdown(); }

void PopClient::LogOn(const std::string& host, const std::string& account, const std::string& password, int port)
{
    Post([this, options = CurrentOptions(), host, account, password, port] {
        RunLogOn(options, host, account, password, port);
    });
}

void PopClient::RunLogOn(const Options& options, const std::string& host, const std::string& account,
                         const std::string& password, int port)
{
    if (State() == mcsLoggedOn) return Fail(kClientBadArgument, "Already logged on");
    const auto opened = OpenSession(options, {"pop3", "pop3s", kPop3Port, kPop3sPort}, host, port, password);
    if (!opened) return;
    const std::string& server = opened->server;
    const std::string& secret = opened->password;
    offersUidl_ = false;
    CurlSession& session = Session();
    baseUrl_ = opened->url;
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    // Log-on and the message count in one exchange.
    const LogOnRequest stat = [](CURL* c) {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "STAT");
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    };
    session.AllowNewConnection(true);
    TokenLogOn logOn;
    if (options.auth == MailAuth::Password) {
        logOn = PerformPasswordLogOn(session, MailProtocol::Pop3, options.mechanism, account, secret, stat);
    } else {
        curl_easy_setopt(h, CURLOPT_USERNAME, account.c_str());
        stat(h);
        logOn = PerformTokenLogOn(session, options.auth, options.tokenSource);
    }
    const CurlOutcome& outcome = logOn.outcome;
    session.AllowNewConnection(false);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    const int count = outcome.Ok() ? CountFromStat(session.LastReply()) : -1;
    if (!outcome.Ok() || count < 0) {
        session.Abandon();
        SetState(mcsClosed);
        return Fail(outcome,
                    "Log-on to " + server + " failed: " +
                        (outcome.Ok() ? "unexpected reply " + session.LastReply() : outcome.message),
                    logOn.refused);
    }
    sessionMessages_ = count;
    messageCount_ = count;
    deleted_.clear();
    messages_.Clear();
    // From here on a refused command must not make libcurl end the session with QUIT.
    session.DropOnErrorReply(true);
    offersUidl_ = OffersUidl(session.RepliesBeforeLogOn());
    SetState(mcsLoggedOn);
    Succeed();
}

bool PopClient::RequireMessage(int number)
{
    if (number >= 1 && number <= sessionMessages_ && !deleted_.contains(number)) return true;
    // Asking the server would earn an error reply, which ends the session.
    Fail(kClientBadArgument, "No message " + std::to_string(number) + " on the server");
    return false;
}

void PopClient::RunFetchHeaders()
{
    if (!RequireSession()) return;
    CurlSession& session = Session();
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    std::string listing;
    session.BodyToString(listing);
    CurlOutcome outcome = session.Perform();
    if (!outcome.Ok()) {
        messages_.Clear();
        return Fail(outcome, "Listing the messages failed: " + outcome.message);
    }
    const auto entries = ParseListing(listing);
    // Unique ids are optional for a server: without them messages are known by Message-ID only.
    std::map<int, std::string> uidls;
    if (offersUidl_) {
        std::string uidlListing;
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "UIDL");
        session.BodyToString(uidlListing);
        outcome = session.Perform();
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        if (!outcome.Ok()) {
            messages_.Clear();
            return Fail(outcome, "Listing the unique ids failed: " + outcome.message);
        }
        uidls = ParseUidls(uidlListing);
    }
    std::vector<MailMessage> messages;
    std::vector<int> numbers;
    messages.reserve(entries.size());
    for (const auto& [number, size] : entries) {
        const std::string command = "TOP " + std::to_string(number) + " 0";
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.c_str());
        std::string headers;
        session.BodyToString(headers);
        outcome = session.Perform();
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        if (!outcome.Ok()) {
            messages_.Clear();
            return Fail(outcome, "Fetching the headers of message " + std::to_string(number) + " failed: " +
                                      outcome.message);
        }
        messages.push_back(MailMessage::FromHeaders(headers, number, size));
        if (auto uidl = uidls.find(number); uidl != uidls.end()) messages.back().SetUidl(uidl->second);
        numbers.push_back(number);
        Progress(kPopStatusHeader, number, static_cast<std::int64_t>(headers.size()));
    }
    session.DiscardBody();
    messages_.Assign(std::move(messages), numbers);
    messageCount_ = static_cast<int>(numbers.size());
    Succeed();
}

void PopClient::RunFetchMessage(int number, const std::string& attachmentDir, bool overwrite)
{
    if (!RequireSession() || !RequireMessage(number)) return;
    StreamMessage(number, baseUrl_ + std::to_string(number), "message " + std::to_string(number), attachmentDir,
                  overwrite);
}

void PopClient::RunDelete(int number)
{
    if (!RequireSession() || !RequireMessage(number)) return;
    CurlSession& session = Session();
    CURL* h = session.Handle();
    const std::string command = "DELE " + std::to_string(number);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const CurlOutcome outcome = session.Perform();
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (!outcome.Ok())
        return Fail(outcome, "Deleting message " + std::to_string(number) + " failed: " + outcome.message);
    deleted_.insert(number);
    Succeed();
}

void PopClient::RunLogOff()
{
    CurlSession& session = Session();
    const bool pendingDeletions = !deleted_.empty();
    deleted_.clear();
    if (!session.Connected()) {
        session.Abandon();
        SetState(mcsClosed);
        return Succeed();
    }
    // QUIT as a command of its own, so that its reply can be checked; libcurl's own QUIT at
    // clean-up is then kept from the server.
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "QUIT");
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const CurlOutcome outcome = session.Perform();
    const std::string reply = session.LastReply();
    session.Abandon();
    SetState(mcsClosed);
    if (outcome.Ok() && reply.starts_with("+OK")) return Succeed();
    std::string error = pendingDeletions ? "The server did not confirm the deletions at log-off: "
                                         : "Log-off failed: ";
    error += outcome.Ok() ? reply : outcome.message;
    Fail(outcome, error);
}

} // namespace zendpost
