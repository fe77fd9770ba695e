#pragma once
// The words of a command file's choice fields and the codes they stand for, shared by the
// reader and the result file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zendpost::command_words {

struct Word {
    const char* text;
    std::int32_t code;
};

inline constexpr Word kActieWords[] = {{"OPSLAAN", 1}, {"EML_OPSLAAN", 2}, {"AFDRUKKEN", 4},
                                       {"MELDING", 8}, {"EXECUTE", 16},    {"ONDERWERP", 32}};
inline constexpr Word kCriteriumWords[] = {{"AND", 0}, {"OR", 1}};
inline constexpr Word kHerhaalWords[] = {{"START", 0}, {"EDIT", 1}, {"STOP", 2}};
inline constexpr Word kOpdrachtWords[] = {{"CHECK", 1},      {"OOGSTWEB", 2},   {"OPHALEN", 4},    {"RECV_FTP", 8},
                                          {"RECV_HTTP", 16}, {"RECV_MAIL", 32}, {"SEND_FTP", 64},  {"SEND_MAIL", 128},
                                          {"SEND_SMS", 256}, {"VERSTUREN", 512}, {"SMS", 1024}};
inline constexpr Word kTypeWords[] = {{"STANDAARD", 0}, {"EAB", 1}, {"HTML", 2}};

template <std::size_t N>
std::optional<std::int32_t> CodeOf(const Word (&words)[N], const std::string& upper)
{
    for (const Word& w : words)
        if (upper == w.text) return w.code;
    return std::nullopt;
}

template <std::size_t N>
std::string WordOf(const Word (&words)[N], std::int32_t code)
{
    for (const Word& w : words)
        if (w.code == code) return w.text;
    return "";
}

} // namespace zendpost::command_words
