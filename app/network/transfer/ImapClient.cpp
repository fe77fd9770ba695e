#include "ImapClient.h"

#include "CurlSession.h"
#include "IncomingMessage.h"
#include "ServerAddress.h"
#include "StringUtil.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace zendpost {

namespace {

constexpr int kImapPort = 143;
constexpr int kImapsPort = 993;

std::vector<std::string> ReplyLines(const std::string& replies)
{
    std::vector<std::string> lines;
    std::istringstream in(replies);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The number behind `key` in `line` ("UID 17" → 17); nullopt when absent.
std::optional<long long> NumberAfter(const std::string& line, const std::string& key)
{
    const std::string upper = veldar::ToUpper(line);
    for (auto at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
        // Only a whole word: "UID" must not match inside "UIDVALIDITY".
        if (at > 0 && std::isalnum(static_cast<unsigned char>(upper[at - 1]))) continue;
        std::size_t pos = at + key.size();
        if (pos >= upper.size() || upper[pos] != ' ') continue;
        ++pos;
        std::size_t end = pos;
        while (end < upper.size() && std::isdigit(static_cast<unsigned char>(upper[end]))) ++end;
        if (end == pos || end - pos > 18) continue;
        return std::stoll(upper.substr(pos, end - pos));
    }
    return std::nullopt;
}

// A folder name goes into commands and URLs: plain printable ASCII only.
bool IsUsableFolder(const std::string& folder)
{
    return !folder.empty() && std::all_of(folder.begin(), folder.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 32 && u < 127;
    });
}

std::string UidSet(const std::set<int>& uids)
{
    std::string set;
    for (int uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
    return set;
}

} // namespace

std::string ImapQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string ImapUrlPath(const std::string& folder)
{
    static const char* hex = "0123456789ABCDEF";
    std::string path;
    for (char c : folder) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            path += c;
        } else {
            path += '%';
            path += hex[u >> 4];
            path += hex[u & 15];
        }
    }
    return path;
}

int ImapExists(const std::string& replies)
{
    for (const std::string& line : ReplyLines(replies)) {
        std::istringstream words(line);
        std::string star, word;
        long long count = -1;
        if (words >> star >> count >> word && star == "*" && veldar::ToUpper(word) == "EXISTS" && count >= 0 &&
            count <= std::numeric_limits<int>::max())
            return static_cast<int>(count);
    }
    return -1;
}

std::string ImapUidValidity(const std::string& replies)
{
    for (const std::string& line : ReplyLines(replies)) {
        if (!line.starts_with("* ") || veldar::ToUpper(line).find("[UIDVALIDITY ") == std::string::npos) continue;
        if (const auto value = NumberAfter(line, "[UIDVALIDITY")) return std::to_string(*value);
    }
    return {};
}

std::vector<std::pair<std::uint32_t, std::int64_t>> ImapFetchSizes(const std::string& replies)
{
    std::vector<std::pair<std::uint32_t, std::int64_t>> entries;
    for (const std::string& line : ReplyLines(replies)) {
        if (!line.starts_with("* ") || veldar::ToUpper(line).find(" FETCH (") == std::string::npos) continue;
        const auto uid = NumberAfter(line, "UID");
        const auto size = NumberAfter(line, "RFC822.SIZE");
        if (uid && *uid > 0 && *uid <= std::numeric_limits<std::uint32_t>::max())
            entries.emplace_back(static_cast<std::uint32_t>(*uid), size.value_or(0));
    }
    return entries;
}

std::set<std::string> ImapCapabilities(const std::string& replies)
{
    std::set<std::string> capabilities;
    for (const std::string& line : ReplyLines(replies)) {
        const std::string upper = veldar::ToUpper(line);
        const auto at = upper.find("CAPABILITY ");
        if (!line.starts_with("* ") || at == std::string::npos) continue;
        std::istringstream words(upper.substr(at + 11));
        for (std::string word; words >> word;) {
            if (word.ends_with(']')) {
                word.pop_back();
                capabilities.insert(word);
                break;
            }
            capabilities.insert(word);
        }
    }
    return capabilities;
}

std::set<std::uint32_t> ImapSearch(const std::string& replies)
{
    std::set<std::uint32_t> uids;
    for (const std::string& line : ReplyLines(replies)) {
        std::istringstream words(line);
        std::string star, word;
        if (!(words >> star >> word) || star != "*" || veldar::ToUpper(word) != "SEARCH") continue;
        for (long long uid = 0; words >> uid;)
            if (uid > 0 && uid <= std::numeric_limits<std::uint32_t>::max()) uids.insert(static_cast<std::uint32_t>(uid));
    }
    return uids;
}

ImapClient::ImapClient(QObject* parent) : ReceiveClient("imap,imaps", parent) {}

ImapClient::~ImapClient() { Shutdown(); }

void ImapClient::SetFolder(const std::string& folder)
{
    std::lock_guard lock(settingsMutex_);
    folderSetting_ = folder;
}

void ImapClient::SetMoveTo(const std::string& folder)
{
    std::lock_guard lock(settingsMutex_);
    moveToSetting_ = folder;
}

void ImapClient::LogOn(const std::string& host, const std::string& account, const std::string& password, int port)
{
    std::lock_guard lock(settingsMutex_);
    Post([this, options = CurrentOptions(), host, account, password, port, folder = folderSetting_,
          moveTo = moveToSetting_] { RunLogOn(options, folder, moveTo, host, account, password, port); });
}

std::string ImapClient::MessageUrl(std::uint32_t uid, const std::string& section) const
{
    std::string url = baseUrl_ + ImapUrlPath(folder_) + ";UIDVALIDITY=" + uidValidity_;
    if (uid != 0) url += "/;UID=" + std::to_string(uid);
    if (!section.empty()) url += "/;SECTION=" + section;
    return url;
}

CurlOutcome ImapClient::Command(const std::string& command, std::string* replies)
{
    CurlSession& session = Session();
    CURL* h = session.Handle();
    const std::string url = MessageUrl(0);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.c_str());
    std::string ignored;
    session.BodyToString(replies ? *replies : ignored);
    const CurlOutcome outcome = session.Perform();
    if (session.Handle()) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        session.DiscardBody();
    }
    return outcome;
}

void ImapClient::RunLogOn(const Options& options, const std::string& folderSetting, const std::string& moveToSetting,
                          const std::string& host, const std::string& account, const std::string& password, int port)
{
    if (State() == mcsLoggedOn) return Fail(kClientBadArgument, "Already logged on");
    const std::string folder = veldar::Trim(folderSetting).empty() ? "INBOX" : veldar::Trim(folderSetting);
    const std::string moveTo = veldar::Trim(moveToSetting);
    const auto opening = OpenSession(options, {"imap", "imaps", kImapPort, kImapsPort}, host, port, password, [&] {
        for (const std::string& name : {folder, moveTo}) {
            if (!name.empty() && !IsUsableFolder(name)) return "IMAP folder names must be printable ASCII: " + name;
        }
        return std::string();
    });
    if (!opening) return;
    const std::string& server = opening->server;
    const std::string& secret = opening->password;
    CurlSession& session = Session();
    baseUrl_ = opening->url;
    folder_ = folder;
    moveTo_ = moveTo;
    uidValidity_.clear();
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    // Log-on, and what the server can do once logged on.
    std::string capabilities;
    const LogOnRequest capability = [&](CURL* c) {
        capabilities.clear();
        curl_easy_setopt(c, CURLOPT_URL, baseUrl_.c_str());
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "CAPABILITY");
        session.BodyToString(capabilities);
    };
    session.AllowNewConnection(true);
    TokenLogOn logOn;
    if (options.auth == MailAuth::Password) {
        logOn = PerformPasswordLogOn(session, MailProtocol::Imap, options.mechanism, account, secret, capability);
    } else {
        curl_easy_setopt(h, CURLOPT_USERNAME, account.c_str());
        capability(h);
        logOn = PerformTokenLogOn(session, options.auth, options.tokenSource);
    }
    session.AllowNewConnection(false);
    const auto fail = [&](const CurlOutcome& outcome, const std::string& message, bool refused) {
        session.Abandon();
        SetState(mcsClosed);
        Fail(outcome, message, refused);
    };
    if (!logOn.outcome.Ok())
        return fail(logOn.outcome, "Log-on to " + server + " failed: " + logOn.outcome.message, logOn.refused);
    const std::set<std::string> caps = ImapCapabilities(capabilities);
    uidPlus_ = caps.contains("UIDPLUS");
    move_ = caps.contains("MOVE");

    // libcurl selects the folder first (and notes its UIDVALIDITY); EXAMINE then leaves it
    // open read-only, so that fetching sets no \Seen flag.
    std::string replies;
    const std::string examine = "EXAMINE " + ImapQuoted(folder_);
    const std::string folderUrl = baseUrl_ + ImapUrlPath(folder_);
    curl_easy_setopt(h, CURLOPT_URL, folderUrl.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, examine.c_str());
    session.BodyToString(replies);
    const CurlOutcome opened = session.Perform();
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    session.DiscardBody();
    if (!opened.Ok())
        return fail(opened, "The IMAP folder '" + folder_ + "' could not be opened: " + opened.message, false);
    uidValidity_ = ImapUidValidity(replies);
    const int count = ImapExists(replies);
    if (uidValidity_.empty() || count < 0)
        return fail(opened,
                    "The IMAP folder '" + folder_ + "' could not be opened: unexpected reply " + session.LastReply(),
                    false);
    writable_ = false;
    uids_.clear();
    marked_.clear();
    messages_.Clear();
    messageCount_ = count;
    SetState(mcsLoggedOn);
    Succeed();
}

bool ImapClient::RequireMessage(int number)
{
    if (uids_.contains(number)) return true;
    Fail(kClientBadArgument, "No message with UID " + std::to_string(number) + " in the folder");
    return false;
}

void ImapClient::RunFetchHeaders()
{
    if (!RequireSession()) return;
    std::string replies;
    CurlOutcome outcome = Command("UID FETCH 1:* (UID RFC822.SIZE)", &replies);
    if (!outcome.Ok()) {
        messages_.Clear();
        return Fail(outcome, "Listing the messages failed: " + outcome.message);
    }
    CurlSession& session = Session();
    CURL* h = session.Handle();
    std::vector<MailMessage> messages;
    std::vector<int> numbers;
    std::set<int> uids;
    for (const auto& [uid, size] : ImapFetchSizes(replies)) {
        // Numbers are ints; a UID beyond them cannot be addressed and is left out.
        if (uid > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) || uids.contains(static_cast<int>(uid)))
            continue;
        const std::string url = MessageUrl(uid, "HEADER");
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        std::string headers;
        session.BodyToString(headers);
        outcome = session.Perform();
        if (!outcome.Ok()) {
            session.DiscardBody();
            messages_.Clear();
            return Fail(outcome, "Fetching the headers of message UID " + std::to_string(uid) + " failed: " +
                                      outcome.message);
        }
        const int number = static_cast<int>(uid);
        messages.push_back(MailMessage::FromHeaders(headers, number, size));
        messages.back().SetUidl("IMAP " + uidValidity_ + "/" + std::to_string(uid));
        numbers.push_back(number);
        uids.insert(number);
        Progress(kPopStatusHeader, number, static_cast<std::int64_t>(headers.size()));
    }
    session.DiscardBody();
    messages_.Assign(std::move(messages), numbers);
    uids_ = std::move(uids);
    messageCount_ = static_cast<int>(numbers.size());
    Succeed();
}

void ImapClient::RunFetchMessage(int number, const std::string& attachmentDir, bool overwrite)
{
    if (!RequireSession() || !RequireMessage(number)) return;
    StreamMessage(number, MessageUrl(static_cast<std::uint32_t>(number)), "message UID " + std::to_string(number),
                  attachmentDir, overwrite);
}

void ImapClient::RunDelete(int number)
{
    if (!RequireSession() || !RequireMessage(number)) return;
    const std::string uid = std::to_string(number);
    if (!writable_) {
        // Changes need the folder opened for them; it must still be the folder that was read.
        std::string replies;
        const CurlOutcome outcome = Command("SELECT " + ImapQuoted(folder_), &replies);
        if (!outcome.Ok()) return Fail(outcome, "The IMAP folder '" + folder_ + "' could not be opened: " + outcome.message);
        if (ImapUidValidity(replies) != uidValidity_)
            return Fail(kClientUnexpectedReply,
                        "The IMAP folder '" + folder_ + "' changed its UIDVALIDITY: nothing was deleted");
        writable_ = true;
    }
    const std::string markDeleted = "UID STORE " + uid + " +FLAGS.SILENT (\\Deleted)";
    CurlOutcome outcome;
    if (!moveTo_.empty()) {
        if (move_) {
            outcome = Command("UID MOVE " + uid + " " + ImapQuoted(moveTo_));
            if (!outcome.Ok()) return Fail(outcome, "Moving message UID " + uid + " to '" + moveTo_ + "' failed: " + outcome.message);
            uids_.erase(number);
            return Succeed();
        }
        outcome = Command("UID COPY " + uid + " " + ImapQuoted(moveTo_));
        if (!outcome.Ok()) return Fail(outcome, "Copying message UID " + uid + " to '" + moveTo_ + "' failed: " + outcome.message);
    }
    outcome = Command(markDeleted);
    if (!outcome.Ok()) return Fail(outcome, "Deleting message UID " + uid + " failed: " + outcome.message);
    uids_.erase(number);
    marked_.insert(number);
    Succeed();
}

void ImapClient::RunLogOff()
{
    CurlSession& session = Session();
    ClientResult result;
    if (!marked_.empty() && !session.Connected()) {
        result = {kClientConnectionLost, "The connection was lost before the deleted messages were expunged"};
    } else if (!marked_.empty()) {
        if (uidPlus_) {
            const CurlOutcome outcome = Command("UID EXPUNGE " + UidSet(marked_));
            if (!outcome.Ok()) result = {outcome.code, "Expunging the deleted messages failed: " + outcome.message};
        } else {
            // A plain EXPUNGE removes every message marked \Deleted: only when those are ours.
            std::string replies;
            CurlOutcome outcome = Command("UID SEARCH DELETED", &replies);
            const std::set<std::uint32_t> deleted = ImapSearch(replies);
            const bool onlyOurs = std::all_of(deleted.begin(), deleted.end(),
                                              [&](std::uint32_t uid) { return marked_.contains(static_cast<int>(uid)); });
            if (outcome.Ok() && onlyOurs) outcome = Command("EXPUNGE");
            if (!outcome.Ok())
                result = {outcome.code, "Expunging the deleted messages failed: " + outcome.message};
            else if (!onlyOurs)
                result = {kClientUnexpectedReply,
                          "The server cannot expunge single messages and other messages are marked deleted: the "
                          "deleted messages stay marked \\Deleted"};
        }
    }
    marked_.clear();
    if (session.Connected()) Command("LOGOUT");
    session.Abandon();
    SetState(mcsClosed);
    Finish(result);
}

} // namespace zendpost
