// Arbitrary bytes as a command file, through the three read steps of the command directory
// machine. The only way out besides records is one of the two read errors.

#include "commands/CommandFile.h"
#include "commands/CommandScramble.h"
#include "FuzzProps.h"

#include "RunError.h"
#include "StringUtil.h"
#include "h_fileio.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& props = fuzz::CommandProps();
    std::vector<std::string> lines;
    veldar::h_fileio().ALines(std::string(reinterpret_cast<const char*>(data), size), lines);
    for (auto& line : lines) line = veldar::Trim(line);

    // The sections found by the index are the ones a look at every line finds.
    const zendpost::CommandLines indexed(lines);
    const auto scan = [&](const std::string& head) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].size() >= head.size() && veldar::ToUpper(std::string_view(lines[i]).substr(0, head.size())) == head)
                return i;
        return std::nullopt;
    };
    for (const auto& line : lines) {
        if (line.empty() || line[0] != '[') continue;
        for (std::size_t end = 1; end <= line.size(); ++end) {
            const std::string head = veldar::ToUpper(std::string_view(line).substr(0, end));
            if (head.back() == ']' && indexed.FindSection(head) != scan(head)) std::abort();
        }
    }

    try {
        const auto header = zendpost::LeesOpdrachtHeader(indexed, props);
        for (const auto& name : zendpost::LeesOpdrachtItems(indexed)) {
            const auto item = zendpost::LeesOpdrachtItem(indexed, name, "c:\\veldar32\\scheduler\\zendpost\\FUZZ.ACT",
                                                         header ? header->pogingen : 0, props);
            if (!item) continue;
            // What was read must survive the way back into a result file.
            for (const auto* secret : {&item->Password, &item->zip_pass})
                if (*secret && zendpost::DecodeerTekst(zendpost::CodeerTekst(**secret, 77), 77) != **secret) std::abort();
            if (item->pogingen < 1) std::abort();
        }
    } catch (const veldar::RunError& e) {
        if (e.number() != veldar::kErrInvalidCall && e.number() != 6) std::abort();
    }
    return 0;
}
