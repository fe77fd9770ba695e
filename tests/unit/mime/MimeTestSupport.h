#pragma once
// Temporary folders, file helpers and a GMime parse of written messages for the mail tests.

#include "TestEnvVar.h"
#include "TestFiles.h"
#include "TestTempDir.h"
#include <gmime/gmime.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace mime_test {

using TempDir = zendpost_test::TempDir;

using EnvVar = zendpost_test::EnvVar;

using zendpost_test::ReadBytes;
using zendpost_test::WriteFile;

inline std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(ZENDPOST_SOURCE_DIR) / "tests/unit/mime/data" / name;
}

// Names of the entries of a folder, sorted.
inline std::vector<std::string> folderNames(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The header block of a written message, up to the first empty line.
inline std::string headerBlock(const std::string& message)
{
    auto end = message.find("\r\n\r\n");
    return end == std::string::npos ? message : message.substr(0, end + 2);
}

// True when every LF is preceded by CR.
inline bool allLinesCrLf(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return true;
}

struct Unref {
    void operator()(gpointer p) const
    {
        if (p) g_object_unref(p);
    }
};
using Message = std::unique_ptr<GMimeMessage, Unref>;

inline Message parseMessage(const std::string& bytes)
{
    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return Message(message);
}

// Decoded content of a leaf part, bytes as sent.
inline std::string partContent(GMimeObject* object)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, mem);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    std::string out(reinterpret_cast<const char*>(array->data), array->len);
    g_object_unref(mem);
    return out;
}

inline std::string contentType(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    char* mime = g_mime_content_type_get_mime_type(type);
    std::string out(mime);
    g_free(mime);
    return out;
}

inline std::string charsetOf(GMimeObject* object)
{
    const char* cs = g_mime_object_get_content_type_parameter(object, "charset");
    return cs ? cs : "";
}

} // namespace mime_test
