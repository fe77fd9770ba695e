#pragma once
// A command file checked the way the agent would read it: with the program's own reader, every
// problem with the line it is on, and the reasons the agent would pass the file over.

#include "commands/OpdrachtRecords.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendpost {

class Zendpost_Props;

struct CommandProblem {
    std::size_t line = 0; // from 1; 0 for the file as a whole
    bool error = true;    // false: worth knowing, but the request runs
    std::string text;
};

struct CheckedCommand {
    std::string content; // the bytes that were checked
    std::vector<CommandProblem> problems; // in line order
    std::optional<OpdrachtHeader> header;
    // The items the agent would queue, in order: what a summary needs of each (a request may
    // hold very many).
    struct Item {
        std::string name; // its section
        OpdrTypes opdracht{};
        std::int16_t pogingen = 0;
    };
    std::vector<Item> items;

    bool ok() const;
};

// How the agent's addressing reads the file: AAN and VAN of [OPDRACHT] as its INI access
// finds them (nullopt: no such entry).
struct Addressing {
    std::optional<std::string> aan;
    std::optional<std::string> van;
};

// Checks the bytes of a command file named `fileName`. Without `addressing`, AAN and VAN are
// taken from the header as the command-file reader reads it.
CheckedCommand CheckCommandContent(const std::string& content, const std::string& fileName,
                                   const Zendpost_Props& props, const std::optional<Addressing>& addressing = {});

// Reads the file and checks it. A file inside `commandDir` is looked at as the agent meets it
// there (a link, anything but a regular file, a name with "\" or without ".ini" is passed
// over); elsewhere its content is what counts, as submit copies it.
CheckedCommand CheckCommandFile(const std::filesystem::path& file, const Zendpost_Props& props,
                                const std::filesystem::path& commandDir);

} // namespace zendpost
