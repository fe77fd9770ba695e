#pragma once
// Texts of this program are bytes in the locale's character set (UTF-8) or, when they come
// from older files, in windows-1252. Mail declares and decodes them by these rules.

#include "TextCharset.h"

#include <string>
#include <string_view>

namespace zendpost {

// The library's one rule for reading text as UTF-8.
using veldar::IsValidUtf8;
using veldar::TextToUtf8;
using veldar::Windows1252ToUtf8;

// A text pieced together from several sources (a decoded header): its valid UTF-8 sequences
// kept, every other byte read as windows-1252.
std::string MixedTextToUtf8(std::string_view text);

// The charset a mail part declares for this text: "utf-8" or "windows-1252".
const char* DeclaredCharset(std::string_view text);

// Bytes of a received part decoded by its declared charset into UTF-8. No charset, ASCII and
// the Latin-1 names are read as windows-1252 unless the bytes are valid UTF-8 (mailers often
// declare less than they send); an unknown charset or undecodable bytes fall back the same way.
std::string DecodeCharset(std::string_view bytes, std::string_view charset);

} // namespace zendpost
