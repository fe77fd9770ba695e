#include "CommandScramble.h"

#include "settings/Zendpost_Props.h"

namespace zendpost {

std::string CodeerTekst(const std::string& Text, std::uint8_t Key)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size() * 2);
    for (const char c : Text) {
        const unsigned v = static_cast<unsigned char>(c) ^ Key;
        out += kHex[v >> 4];
        out += kHex[v & 0x0F];
    }
    return out;
}

std::string DecodeerTekst(const std::string& Text, std::uint8_t Key)
{
    auto digit = [](char c) -> unsigned {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        return 0;
    };
    std::string out;
    out.reserve(Text.size() / 2 + 1);
    for (std::size_t i = 0; i < Text.size(); i += 2) {
        const char first = Text[i];
        const char second = i + 1 < Text.size() ? Text[i + 1] : first;
        out += static_cast<char>(((digit(first) << 4) | digit(second)) ^ Key);
    }
    return out;
}

std::uint8_t ScrambleKey(const Zendpost_Props& props)
{
    return static_cast<std::uint8_t>(props.iScrambleKey & 0xFF);
}

} // namespace zendpost
