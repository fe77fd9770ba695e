#include "cli/Cli.h"

#include "cli/CliPlaces.h"
#include "cli/CliSend.h"
#include "cli/CliStatus.h"
#include "cli/CommandCheck.h"
#include "cli/CommandPlacement.h"
#include "commands/CommandFile.h"
#include "commands/ResultFile.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: zendpost check FILE...\n"
    "       zendpost submit FILE...\n"
    "       zendpost send --to ADDR... [--cc ADDR...] [--bcc ADDR...] [--subject TEXT]\n"
    "                     [--body FILE|-] [--html] [--attach FILE]... [--zip] [--wait[=SECONDS]]\n"
    "       zendpost status [--json]\n";

constexpr const char* kDetails =
    "\n"
    "  check    read command files as the agent would; list every problem with its line\n"
    "           (exit 0: all fine, 1: problems)\n"
    "  submit   check, then place each file into the command folder (nothing is placed when a\n"
    "           file has a problem); prints where each result file will appear\n"
    "  send     one mail as a command file; --wait waits for its result: exit 0 when sent,\n"
    "           3 when the wait ran out, 10 + RESULTAAT otherwise (MELDING is printed)\n"
    "  status   requests waiting, in progress and the last 20 answered (--json: one object)\n"
    "\n"
    "None of them starts the agent or needs it to run.\n";

int Usage(std::ostream& err, const std::string& problem)
{
    if (!problem.empty()) err << "zendpost: " << problem << "\n";
    err << kUsage;
    return kUsageError;
}

bool WantsHelp(const std::vector<std::string>& args)
{
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--help" || args[i] == "-h") return true;
    return false;
}

void PrintProblems(const std::string& file, const CheckedCommand& checked, std::ostream& out)
{
    for (const CommandProblem& p : checked.problems) {
        out << file << ":";
        if (p.line > 0) out << p.line << ":";
        out << (p.error ? " error: " : " warning: ") << p.text << "\n";
    }
}

std::string ItemCount(const CheckedCommand& c)
{
    return std::to_string(c.items.size()) + (c.items.size() == 1 ? " item" : " items");
}

// check and submit: the files named, each checked.
struct Checked {
    std::string name;
    CheckedCommand command;
};

std::vector<Checked> CheckAll(const std::vector<std::string>& files, const CliPlaces& places, std::ostream& out,
                              bool& allOk)
{
    std::vector<Checked> checked;
    allOk = true;
    for (const std::string& file : files) {
        Checked c{file, CheckCommandFile(file, *places.props, places.commandDir)};
        PrintProblems(file, c.command, out);
        if (c.command.ok()) out << file << ": ok (" << ItemCount(c.command) << ")\n";
        allOk = allOk && c.command.ok();
        checked.push_back(std::move(c));
    }
    return checked;
}

int RunCheck(const std::vector<std::string>& files, std::ostream& out)
{
    bool allOk = false;
    CheckAll(files, CliPlaces::FromEnvironment(), out, allOk);
    return allOk ? 0 : 1;
}

void PrintWhereTheResultGoes(const CheckedCommand& c, const Zendpost_Props& props, std::ostream& out)
{
    const auto result = c.header ? ResultFileOf(*c.header, props) : std::nullopt;
    out << "result: " << (result ? result->string() : std::string("none (the request names no TERUGMELDING)")) << "\n";
}

int RunSubmit(const std::vector<std::string>& files, std::ostream& out, std::ostream& err)
{
    const CliPlaces places = CliPlaces::FromEnvironment();
    std::error_code ec;
    if (places.commandDir.empty() || !fs::is_directory(places.commandDir, ec)) {
        err << "zendpost submit: the command folder " << places.props->strLocatie_Stuurfiles << " is not there\n";
        return 1;
    }
    bool allOk = false;
    const std::vector<Checked> checked = CheckAll(files, places, out, allOk);
    for (const std::string& file : files) {
        // The agent takes such a file as it is; a copy beside it would run the request twice.
        const fs::path folder = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
        if (!ec && folder == fs::weakly_canonical(places.commandDir, ec)) {
            out << file << ": error: already in the command folder: the agent takes it as it is\n";
            allOk = false;
        }
    }
    if (!allOk) {
        err << "zendpost submit: nothing placed\n";
        return 1;
    }
    for (const Checked& c : checked) {
        std::string why;
        // The bytes that were checked, not what the file holds by now.
        const auto placed = PlaceCommandFile(places.commandDir, CommandStem(c.name), c.command.content, why);
        if (!placed) {
            err << "zendpost submit: " << c.name << ": " << why << "\n";
            return 1;
        }
        out << "placed: " << placed->string() << "\n";
        PrintWhereTheResultGoes(c.command, *places.props, out);
    }
    return 0;
}

bool HasLineBreak(const std::string& value)
{
    return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Parses the options of send; a usage problem in `problem`.
std::optional<SendOptions> ParseSend(const std::vector<std::string>& args, std::string& problem)
{
    SendOptions o;
    std::vector<std::string>* list = nullptr; // the option that takes the values that follow
    auto single = [&](std::size_t& i, const std::string& arg, const std::string& name) -> std::optional<std::string> {
        if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
        if (i + 1 >= args.size()) {
            problem = name + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-') {
            if (!list) {
                problem = "unexpected argument '" + arg + "'";
                return std::nullopt;
            }
            list->push_back(arg);
            continue;
        }
        list = nullptr;
        const std::string name = arg.substr(0, arg.find('='));
        std::vector<std::string>* target = name == "--to" ? &o.to : name == "--cc" ? &o.cc : name == "--bcc" ? &o.bcc
                                         : name == "--attach" ? &o.attach : nullptr;
        if (target) {
            list = target;
            if (arg.size() > name.size()) target->push_back(arg.substr(name.size() + 1));
        } else if (name == "--subject") {
            const auto v = single(i, arg, name);
            if (!v) return std::nullopt;
            o.subject = *v;
        } else if (name == "--body") {
            const auto v = single(i, arg, name);
            if (!v) return std::nullopt;
            o.body = *v;
        } else if (arg == "--html") {
            o.html = true;
        } else if (arg == "--zip") {
            o.zip = true;
        } else if (arg == "--wait") {
            o.wait = true;
        } else if (name == "--wait") {
            const std::string v = arg.substr(name.size() + 1);
            long seconds = -1;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
            if (ec != std::errc() || end != v.data() + v.size() || seconds < 0) {
                problem = "--wait takes a number of seconds, not '" + v + "'";
                return std::nullopt;
            }
            o.wait = true;
            o.waitLimit = std::chrono::seconds(seconds);
        } else {
            problem = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    if (o.to.empty()) {
        problem = "send needs --to ADDR";
        return std::nullopt;
    }
    for (const auto* values : {&o.to, &o.cc, &o.bcc})
        for (const std::string& v : *values)
            if (v.empty() || HasLineBreak(v)) {
                problem = "an address may not be empty or hold a line break";
                return std::nullopt;
            }
    if (HasLineBreak(o.subject)) {
        problem = "the subject may not hold a line break";
        return std::nullopt;
    }
    return o;
}

} // namespace

bool IsSubcommand(const char* word)
{
    for (const char* name : {"check", "submit", "send", "status"})
        if (std::strcmp(word, name) == 0) return true;
    return false;
}

void PrintSubcommandUsage(std::ostream& out) { out << kUsage; }

int RunSubcommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    const std::string& command = args.at(0);
    if (WantsHelp(args)) {
        out << kUsage << kDetails;
        return 0;
    }
    if (command == "check" || command == "submit") {
        std::vector<std::string> files;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!args[i].empty() && args[i][0] == '-')
                return Usage(err, "unknown option '" + args[i] + "'");
            files.push_back(args[i]);
        }
        if (files.empty()) return Usage(err, command + " needs at least one FILE");
        return command == "check" ? RunCheck(files, out) : RunSubmit(files, out, err);
    }
    if (command == "send") {
        std::string problem;
        const auto options = ParseSend(args, problem);
        if (!options) return Usage(err, problem);
        return RunSend(*options, CliPlaces::FromEnvironment(), in, out, err);
    }
    if (command == "status") {
        bool json = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] != "--json") return Usage(err, "unknown argument '" + args[i] + "'");
            json = true;
        }
        std::string why;
        const auto report = CollectStatus(CliPlaces::FromEnvironment(), why);
        if (!report) {
            err << "zendpost status: the request journal cannot be read: " << why << "\n";
            return 1;
        }
        if (json)
            PrintStatusJson(*report, out);
        else
            PrintStatusText(*report, out);
        return 0;
    }
    return Usage(err, "unknown subcommand '" + command + "'");
}

} // namespace zendpost
