#pragma once
// The scrambling of the two password fields (PASSWORD, ZIP_PASS) of command and result files.

#include <cstdint>
#include <string>

namespace zendpost {

class Zendpost_Props;

std::string CodeerTekst(const std::string& Text, std::uint8_t Key);
std::string DecodeerTekst(const std::string& Text, std::uint8_t Key);
// The key K of the settings, as the one byte the scrambling uses.
std::uint8_t ScrambleKey(const Zendpost_Props& props);

} // namespace zendpost
