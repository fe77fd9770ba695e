#pragma once
// Files as the tests write and read them: lines joined with CR LF, bytes as given.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zendpost_test {

inline std::string CrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// As WriteBytes, making the folders on the way first.
inline void WriteFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    WriteBytes(file, bytes);
}

// The whole file; "" when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace zendpost_test
