#include "cli/CliSend.h"

#include "cli/CliPlaces.h"
#include "cli/CommandCheck.h"
#include "cli/CommandPlacement.h"
#include "commands/CommandFile.h"
#include "commands/ResultFile.h"

#include "StringUtil.h"
#include "h_IniFile.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

// Answered send folders go after the three days the agent keeps its own files.
constexpr auto kKeepAnswered = std::chrono::hours(72);
constexpr auto kPollEvery = std::chrono::milliseconds(100);

std::string Join(const std::vector<std::string>& values)
{
    std::string joined;
    for (const std::string& v : values) {
        if (!joined.empty()) joined += ";";
        joined += v;
    }
    return joined;
}

// A name no other send takes: the time, the process and a random part.
std::string NewSendId()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    std::random_device rd;
    char random[16];
    std::snprintf(random, sizeof random, "%04x", static_cast<unsigned>(rd() & 0xffff));
    return std::string("send-") + stamp + "-" + std::to_string(::getpid()) + "-" + random;
}

void PruneAnswered(const fs::path& sends)
{
    std::error_code ec;
    const auto cutoff = fs::file_time_type::clock::now() - kKeepAnswered;
    for (fs::directory_iterator it(sends, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const fs::path result = it->path() / "RESULT.INI";
        if (!it->is_directory(e) || it->is_symlink(e) || !fs::is_regular_file(result, e)) continue;
        if (fs::last_write_time(result, e) < cutoff && !e) fs::remove_all(it->path(), e);
    }
}

bool MakeOwnFolder(const fs::path& folder, std::string& why)
{
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        why = folder.string() + ": " + std::error_code(errno, std::generic_category()).message();
        return false;
    }
    return true;
}

// The attachment in the send's folder: a second name for the same file where the file system
// allows it, a copy elsewhere.
bool StageAttachment(const fs::path& from, const fs::path& to, std::string& why)
{
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) {
        why = from.string() + ": not a readable file";
        return false;
    }
    fs::create_hard_link(from, to, ec);
    if (!ec) return true;
    ec.clear();
    fs::copy_file(from, to, ec);
    if (ec) why = from.string() + ": " + ec.message();
    return !ec;
}

bool WriteFile(const fs::path& file, const std::string& bytes, std::string& why)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    if (!out) why = file.string() + ": cannot be written";
    return static_cast<bool>(out);
}

} // namespace

std::string SendCommandText(const SendOptions& o, const std::string& id, const fs::path& folder, bool hasBody,
                            bool hasAttachments)
{
    std::vector<std::string> lines = {
        "[OPDRACHT]",
        "OMSCHRIJVING=zendpost send: " + (o.subject.empty() ? std::string("(no subject)") : o.subject),
        "ID=" + id,
        "VAN=SEND",
        "AAN=ZENDPOST2",
        "TERUGMELDING=" + (folder / "RESULT.INI").string(),
        "[ITEMS]",
        "ITEM1=MAIL",
        "[MAIL]",
        "OPDRACHT=SEND_MAIL",
        "ADRES=" + Join(o.to),
    };
    if (!o.cc.empty()) lines.push_back("CC=" + Join(o.cc));
    if (!o.bcc.empty()) lines.push_back("BCC=" + Join(o.bcc));
    if (!o.subject.empty()) lines.push_back("ONDERWERP=" + o.subject);
    if (hasBody) lines.push_back("BODY=" + (folder / (o.html ? "body.html" : "body.txt")).string());
    lines.push_back(std::string("TYPE=") + (o.html ? "HTML" : "STANDAARD"));
    if (hasAttachments) lines.push_back("BESTAND=" + (folder / "att" / "*.*").string());
    if (o.zip) lines.push_back("ZIP=JA");
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::optional<SendResult> WaitForResult(const fs::path& resultFile, std::optional<std::chrono::seconds> limit)
{
    const auto until = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
    for (;;) {
        std::error_code ec;
        // The agent gives the result its final name only once it is complete.
        if (fs::is_regular_file(resultFile, ec)) {
            const veldar::IniContents ini = veldar::h_IniFile::ReadAll(resultFile.string());
            const char* section = ini.Find("ITEM1", "RESULTAAT") ? "ITEM1" : "OPDRACHT";
            SendResult result;
            result.resultaat = static_cast<int>(veldar::Val(ini.Find(section, "RESULTAAT").value_or("1")));
            result.melding = ini.Find(section, "MELDING").value_or("");
            return result;
        }
        if (until && std::chrono::steady_clock::now() >= *until) return std::nullopt;
        std::this_thread::sleep_for(kPollEvery);
    }
}

int RunSend(const SendOptions& options, const CliPlaces& places, std::istream& in, std::ostream& out,
            std::ostream& err)
{
    std::error_code ec;
    if (places.commandDir.empty() || !fs::is_directory(places.commandDir, ec)) {
        err << "zendpost send: the command folder " << places.props->strLocatie_Stuurfiles
            << " is not there; start Zendpost once to make it, or check Locatie_Stuurfiles in " << places.strIniFile
            << "\n";
        return 1;
    }

    // Everything is read before anything is made: a send that cannot be made leaves nothing.
    std::string body;
    if (options.body) {
        if (*options.body == "-") {
            body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            std::ifstream file(*options.body, std::ios::binary);
            if (!file) {
                err << "zendpost send: " << *options.body << ": cannot be read\n";
                return 1;
            }
            body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    std::set<std::string> names;
    for (const std::string& a : options.attach) {
        const std::string name = fs::path(a).filename().string();
        if (!fs::is_regular_file(a, ec)) {
            err << "zendpost send: " << a << ": not a readable file\n";
            return 1;
        }
        if (!names.insert(name).second) {
            err << "zendpost send: two attachments are named " << name << "\n";
            return 1;
        }
    }

    const fs::path sends = fs::path(places.strDataDir) / "SEND";
    PruneAnswered(sends);
    const std::string id = NewSendId();
    const fs::path folder = sends / id;
    std::string why;
    bool made = MakeOwnFolder(folder, why);
    if (made && options.body) made = WriteFile(folder / (options.html ? "body.html" : "body.txt"), body, why);
    if (made && !options.attach.empty()) {
        made = MakeOwnFolder(folder / "att", why);
        for (const std::string& a : options.attach)
            made = made && StageAttachment(a, folder / "att" / fs::path(a).filename(), why);
    }
    const std::string text = SendCommandText(options, id, folder, options.body.has_value(), !options.attach.empty());
    const CheckedCommand checked = made ? CheckCommandContent(text, id + ".ini", *places.props) : CheckedCommand{};
    if (made && !checked.ok()) {
        why = "the command file made for it does not read back:";
        for (const CommandProblem& p : checked.problems) why += " " + p.text + ";";
        made = false;
    }
    std::optional<fs::path> placed;
    if (made) placed = PlaceCommandFile(places.commandDir, id, text, why);
    if (!placed) {
        err << "zendpost send: " << why << "\n";
        fs::remove_all(folder, ec);
        return 1;
    }

    const auto result = ResultFileOf(*checked.header, *places.props);
    out << "placed: " << placed->string() << "\n";
    out << "result: " << result->string() << "\n";
    out.flush();
    if (!options.wait) return 0;

    if (!LockHolder(places.lockFile))
        err << "zendpost send: no agent runs on " << places.strDataDir << " now; the request waits for one\n";
    const auto answer = WaitForResult(*result, options.waitLimit);
    if (!answer) {
        err << "zendpost send: no result within " << options.waitLimit->count() << " s; the request stays queued\n";
        return kSendTimedOut;
    }
    out << "MELDING=" << answer->melding << "\n";
    return answer->resultaat == 0 ? 0 : kSendItemFailedBase + answer->resultaat;
}

} // namespace zendpost
