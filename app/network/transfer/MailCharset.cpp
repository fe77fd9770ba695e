#include "network/transfer/MailCharset.h"

#include "StringUtil.h"

#include <glib.h>

namespace zendpost {

namespace {

bool readsAsWindows1252(std::string_view charset)
{
    std::string cs = veldar::ToLower(veldar::Trim(charset));
    return cs.empty() || cs == "us-ascii" || cs == "ascii" || cs == "iso-8859-1" || cs == "iso_8859-1" ||
           cs == "latin1" || cs == "latin-1" || cs == "windows-1252" || cs == "cp1252" || cs == "x-unknown";
}

} // namespace

std::string MixedTextToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (i + length <= text.size() && IsValidUtf8(text.substr(i, length))) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += Windows1252ToUtf8(text.substr(i, 1));
            ++i;
        }
    }
    return out;
}

const char* DeclaredCharset(std::string_view text)
{
    return IsValidUtf8(text) ? "utf-8" : "windows-1252";
}

std::string DecodeCharset(std::string_view bytes, std::string_view charset)
{
    std::string cs = veldar::ToLower(veldar::Trim(charset));
    if (readsAsWindows1252(cs) || cs == "utf-8" || cs == "utf8") return TextToUtf8(bytes);

    gsize written = 0;
    GError* error = nullptr;
    gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", cs.c_str(), nullptr,
                                 &written, &error);
    if (!converted) {
        g_clear_error(&error);
        return TextToUtf8(bytes);
    }
    std::string out(converted, written);
    g_free(converted);
    return out;
}

} // namespace zendpost
