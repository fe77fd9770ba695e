#include "cli/CliStatus.h"

#include "cli/CliPlaces.h"
#include "cli/CommandCheck.h"
#include "commands/CommandFile.h"
#include "commands/JournalView.h"

#include "StringUtil.h"
#include "WinPath.h"
#include "h_IniFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

constexpr int kAnsweredShown = 20;

std::string Iso(const veldar::DateTime& dt)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", dt.year(), dt.month(), dt.day(), dt.hour(),
                  dt.minute(), dt.second());
    return text;
}

std::string IsoFromUnix(double seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool AddressedToUs(const std::optional<std::string>& value)
{
    if (!value) return false;
    const std::string v = veldar::ToUpper(veldar::Trim(*value));
    return v == "ZENDPOST2" || v == "ZENDPOST3";
}

// A request's bytes as the agent reads them.
CheckedCommand Read(const std::string& file, const std::string& content, const CliPlaces& places)
{
    return CheckCommandContent(content, fs::path(file).filename().string(), *places.props);
}

RequestStatus Describe(const std::string& file, const CheckedCommand& read)
{
    RequestStatus status;
    status.file = file;
    if (read.header) {
        status.description = read.header->omschrijving;
        if (read.header->limiet > veldar::DateTime{}) status.deadline = Iso(read.header->limiet);
    }
    status.items_total = static_cast<int>(read.items.size());
    if (!read.items.empty()) status.attempts_left = read.items.front().pogingen;
    for (const auto& item : read.items) status.results.push_back({item.name, std::nullopt, std::nullopt});
    return status;
}

// Applies what the journal knows of a request taken by the agent.
void AddOutcomes(RequestStatus& status, const JournalSnapshot::Request& r, const CheckedCommand& read)
{
    status.attempts_left = 0;
    for (std::size_t i = 0; i < status.results.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i + 1);
        if (const auto it = r.decided.find(position); it != r.decided.end()) {
            ++status.items_done;
            status.results[i].resultaat = it->second.resultaat;
            status.results[i].melding = it->second.melding;
        } else if (!r.closed && status.attempts_left == 0 && i < read.items.size()) {
            // The first item without an outcome is the one at work.
            const auto failed = r.failed.find(position);
            status.attempts_left =
                std::max(0, read.items[i].pogingen - (failed == r.failed.end() ? 0 : failed->second));
        }
    }
}

// The command files the agent will take, oldest first as it takes them.
std::vector<RequestStatus> Waiting(const CliPlaces& places)
{
    struct Found {
        fs::path file;
        fs::file_time_type written;
    };
    std::vector<Found> found;
    std::error_code ec;
    if (places.commandDir.empty() || !fs::is_directory(places.commandDir, ec)) return {};
    for (fs::directory_iterator it(places.commandDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e;
        if (!veldar::WinPath::matchPattern("*.ini", name) || name.find('\\') != std::string::npos) continue;
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        const veldar::IniContents ini = veldar::h_IniFile::ReadAll(it->path().string());
        if (!AddressedToUs(ini.Find("OPDRACHT", "AAN")) || AddressedToUs(ini.Find("OPDRACHT", "VAN"))) continue;
        const auto written = it->last_write_time(e);
        if (!e) found.push_back({it->path(), written});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.written != b.written ? a.written < b.written : a.file < b.file;
    });
    std::vector<RequestStatus> waiting;
    for (const Found& f : found) {
        std::string why;
        const auto content = ReadRegularFile(f.file, why);
        if (!content) continue; // gone meanwhile
        RequestStatus status = Describe(f.file.string(), Read(f.file.string(), *content, places));
        status.results.clear();
        waiting.push_back(std::move(status));
    }
    return waiting;
}

QJsonValue Text(const std::string& text) { return QJsonValue(QString::fromStdString(text)); }

QJsonObject ToJson(const RequestStatus& r, bool answered)
{
    QJsonObject o;
    o.insert(QStringLiteral("file"), Text(r.file));
    o.insert(QStringLiteral("description"), Text(r.description));
    o.insert(QStringLiteral("items_done"), r.items_done);
    o.insert(QStringLiteral("items_total"), r.items_total);
    o.insert(QStringLiteral("attempts_left"), r.attempts_left);
    o.insert(QStringLiteral("deadline"), r.deadline.empty() ? QJsonValue() : Text(r.deadline));
    if (answered) {
        o.insert(QStringLiteral("answered_at"), Text(r.answered_at));
        o.insert(QStringLiteral("closed_as"), Text(r.closed_as));
        QJsonArray results;
        for (const RequestStatus::Result& item : r.results) {
            QJsonObject one;
            one.insert(QStringLiteral("name"), Text(item.name));
            one.insert(QStringLiteral("RESULTAAT"), item.resultaat ? QJsonValue(*item.resultaat) : QJsonValue());
            one.insert(QStringLiteral("MELDING"), item.melding ? Text(*item.melding) : QJsonValue());
            results.append(one);
        }
        o.insert(QStringLiteral("results"), results);
    }
    return o;
}

void PrintRequest(const RequestStatus& r, std::ostream& out)
{
    out << "  " << r.file << "\n    \"" << r.description << "\", items " << r.items_done << "/" << r.items_total;
    if (r.answered_at.empty()) out << ", " << r.attempts_left << (r.attempts_left == 1 ? " attempt" : " attempts") << " left";
    out << ", deadline " << (r.deadline.empty() ? std::string("none") : r.deadline) << "\n";
    if (!r.answered_at.empty()) {
        out << "    answered " << r.answered_at << " (" << r.closed_as << ")\n";
        for (const RequestStatus::Result& item : r.results) {
            out << "      " << item.name << ": ";
            if (item.resultaat)
                out << "RESULTAAT " << *item.resultaat << ", " << item.melding.value_or("") << "\n";
            else
                out << "no result\n";
        }
    }
}

} // namespace

std::optional<StatusReport> CollectStatus(const CliPlaces& places, std::string& why)
{
    StatusReport report;
    report.agentPid = LockHolder(places.lockFile);
    const auto journal = ReadJournal(places.journalFile, kAnsweredShown, why);
    if (!journal) return std::nullopt;
    report.waiting = Waiting(places);
    for (const JournalSnapshot::Request& r : journal->open) {
        const CheckedCommand read = Read(r.file, r.content, places);
        RequestStatus status = Describe(r.file, read);
        AddOutcomes(status, r, read);
        status.results.clear();
        report.in_progress.push_back(std::move(status));
    }
    for (const JournalSnapshot::Request& r : journal->answered) {
        const CheckedCommand read = Read(r.file, r.content, places);
        RequestStatus status = Describe(r.file, read);
        AddOutcomes(status, r, read);
        status.answered_at = IsoFromUnix(r.closed.value_or(0));
        status.closed_as = r.how;
        report.answered.push_back(std::move(status));
    }
    return report;
}

void PrintStatusJson(const StatusReport& report, std::ostream& out)
{
    QJsonObject top;
    top.insert(QStringLiteral("agent_pid"), report.agentPid ? QJsonValue(static_cast<qint64>(*report.agentPid)) : QJsonValue());
    const std::pair<const char*, const std::vector<RequestStatus>*> lists[] = {
        {"waiting", &report.waiting}, {"in_progress", &report.in_progress}, {"answered", &report.answered}};
    for (const auto& [key, list] : lists) {
        QJsonArray array;
        for (const RequestStatus& r : *list) array.append(ToJson(r, list == &report.answered));
        top.insert(QString::fromLatin1(key), array);
    }
    out << QJsonDocument(top).toJson(QJsonDocument::Indented).toStdString();
}

void PrintStatusText(const StatusReport& report, std::ostream& out)
{
    if (report.agentPid)
        out << "Agent: running (process " << *report.agentPid << ")\n";
    else
        out << "Agent: not running\n";
    out << "Waiting: " << report.waiting.size() << "\n";
    for (const RequestStatus& r : report.waiting) PrintRequest(r, out);
    out << "In progress: " << report.in_progress.size() << "\n";
    for (const RequestStatus& r : report.in_progress) PrintRequest(r, out);
    out << "Answered (last " << kAnsweredShown << "): " << report.answered.size() << "\n";
    for (const RequestStatus& r : report.answered) PrintRequest(r, out);
}

} // namespace zendpost
