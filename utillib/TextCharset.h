#pragma once
// Texts reach the library as bytes: UTF-8, or windows-1252 from the suite's older programs
// and files. Whatever must be UTF-8 (XML, mail headers) is read by one rule: valid UTF-8 stays
// as it is, anything else is windows-1252.

#include <string>
#include <string_view>

namespace veldar {

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view text);

// windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined become the
// control characters of the same number, as Windows converts them.
std::string Windows1252ToUtf8(std::string_view text);

// A text as UTF-8 unchanged when it is valid UTF-8, else read as windows-1252.
std::string TextToUtf8(std::string_view text);

// Appends one code point (up to U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Calls `each(codePoint, bytes)` for every character of valid UTF-8 text.
template <class Each>
void ForEachCodePoint(std::string_view utf8, Each each)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        each(cp, utf8.substr(i, length));
        i += length;
    }
}

// Whether XML 1.0 can carry the character at all (as text or as a reference).
constexpr bool IsXmlChar(char32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

} // namespace veldar
