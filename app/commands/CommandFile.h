#pragma once
// Module OpdrachtFile: reading a command file into its records. The result file is written by
// ResultFile, the password fields are scrambled by CommandScramble.
//
// The read steps work on the command file's lines as the command directory machine holds
// them (split at CR, each trimmed). They throw veldar::RunError for a format error (a line
// in a section being read without "=": error 5) and for POGINGEN or SECURE numbers that do
// not fit 16 bits (error 6); the machine's error trap takes them. Everything else in this
// module traps and logs its own errors and never throws.

#include "OpdrachtRecords.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zendpost {

class Zendpost_Props;

// A command file's lines with the places of its sections found once, so that finding the
// section of each of many items does not read the whole file again.
class CommandLines {
public:
    CommandLines() = default;
    // Implicit: every reader takes plain lines too.
    CommandLines(std::vector<std::string> lines);

    const std::vector<std::string>& lines() const noexcept { return lines_; }
    bool empty() const noexcept { return lines_.empty(); }
    // The first line that opens the section `head` ("[NAME]"): its first characters, as many
    // as head has, upper-cased, are head.
    std::optional<std::size_t> FindSection(const std::string& head) const;

private:
    std::vector<std::string> lines_;
    // Upper-cased "[...]" up to a line's first "]" → the first line that starts so.
    std::unordered_map<std::string, std::size_t> sections_;
};

// The header section; std::nullopt when the file has none.
std::optional<OpdrachtHeader> LeesOpdrachtHeader(const CommandLines& astrLines, const Zendpost_Props& props);

// The item section names of [ITEMS] in file order; empty when the file has no items list.
std::vector<std::string> LeesOpdrachtItems(const CommandLines& astrLines);

// One item by its section name; std::nullopt when the file has no such section.
// strFileName is the command file's current name (its stem becomes `itemnaam`),
// iHeaderPogingen the header's attempts (the default for the item).
std::optional<OpdrachtItem> LeesOpdrachtItem(const CommandLines& astrLines,
                                             const std::string& strItemNaam,
                                             const std::string& strFileName,
                                             std::int16_t iHeaderPogingen,
                                             const Zendpost_Props& props);

// A path from a command file resolved against the command-file directory. The result stays
// a Windows-style text; file operations resolve it to a path of this machine.
std::string Maak_VastPad(const std::string& Path, const Zendpost_Props& props);
std::string Maak_VastPad(const std::string& Path, const std::string& strLocatie_Stuurfiles);

// A command file's bytes as lines: a UTF-8 byte-order mark dropped, CR LF, CR and LF all end
// a line, every line trimmed.
std::vector<std::string> CommandFileLines(const std::string& content);

// The bytes of a regular file, never read through a link unless `followLinks`, never waiting
// on a pipe or a device; nullopt with the reason in `why`.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::string& why,
                                           bool followLinks = false);

} // namespace zendpost
