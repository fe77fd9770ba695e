#pragma once
// The result file a request is answered with: written first as ".ACT", then renamed to ".INI"
// once complete and on disk. Failures are logged, never thrown.

#include "OpdrachtRecords.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendpost {

class LinkedList;
class Zendpost_Props;

// Writes the result file of the request whose header node is at slot Index of the request
// list. False when it failed. A result that would land on one of the program's own files is
// refused.
bool SchrijfResult(std::int32_t Index, const Zendpost_Props& props);
bool SchrijfResult(LinkedList& list, std::int32_t Index, const Zendpost_Props& props);

// The answer to a command file that could not be read: its header as far as it reads, with
// MELDING and RESULTAAT 1 in [OPDRACHT]. False when no result file name can be read.
bool SchrijfFoutResult(const std::vector<std::string>& astrLines, const std::string& strMelding,
                       const Zendpost_Props& props);

// Where the result file of a request lands (its final ".INI" name, native); nullopt when the
// request asks for none.
std::optional<std::filesystem::path> ResultFileOf(const OpdrachtHeader& header, const Zendpost_Props& props);

} // namespace zendpost
