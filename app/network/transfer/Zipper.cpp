#include "network/transfer/Zipper.h"

#include "network/transfer/StagedFile.h"

#include "DurableFile.h"
#include "StringUtil.h"
#include "WinPath.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

#ifdef ZIP_LENGTH_TO_END
constexpr zip_int64_t kWholeFile = ZIP_LENGTH_TO_END;
#else
constexpr zip_int64_t kWholeFile = -1;
#endif

// An archive left without zip_close() is dropped unwritten.
struct ZipDiscard {
    void operator()(zip_t* archive) const
    {
        if (archive) zip_discard(archive);
    }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* file) const
    {
        if (file) zip_fclose(file);
    }
};

std::string openError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// "C:\DATA\*.TXT" → ("C:\DATA", "*.TXT"); "\*.TXT" keeps the root as its folder.
std::pair<std::string, std::string> splitPattern(const std::string& pattern)
{
    auto sep = pattern.find_last_of("\\/");
    if (sep == std::string::npos) {
        // "C:*.TXT": the drive's root, as this program maps drives.
        if (pattern.size() >= 2 && pattern[1] == ':') return {pattern.substr(0, 2), pattern.substr(2)};
        return {std::string(), pattern};
    }
    return {pattern.substr(0, sep == 0 ? 1 : sep), pattern.substr(sep + 1)};
}

} // namespace

Zipper::Zipper(const std::string& encryptionSetting)
{
    SetEncryption(encryptionSetting);
}

void Zipper::SetEncryption(const std::string& encryptionSetting)
{
    encryption_ = veldar::EqualsNoCase(veldar::Trim(encryptionSetting), "TRADITIONAL") ? Encryption::Traditional
                                                                                       : Encryption::Aes256;
}

bool Zipper::fail(std::string text)
{
    lastError_ = std::move(text);
    return false;
}

bool Zipper::Compress(const std::string& pattern, const std::string& zipPath, bool /*recurse*/,
                      bool /*keepFolders*/, const std::string& password, int /*encrypt*/)
{
    lastError_.clear();
    files_.clear();

    auto [folderText, filePattern] = splitPattern(pattern);
    if (filePattern.empty()) return fail("no file pattern in " + pattern);
    std::error_code ec;
    fs::path folder = folderText.empty() ? fs::current_path(ec) : veldar::WinPath::resolve(folderText);
    fs::path zipFile = veldar::WinPath::resolve(zipPath);

    std::vector<std::string> names;
    for (auto& name : veldar::WinPath::listMatches(folder, filePattern)) {
        if (fs::equivalent(folder / name, zipFile, ec)) continue;
        names.push_back(std::move(name));
    }
    if (names.empty()) return fail("no file matches " + pattern);

    int code = 0;
    ZipArchive archive(zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) return fail("cannot create " + zipFile.string() + ": " + openError(code));

    const zip_uint16_t method = encryption_ == Encryption::Traditional ? ZIP_EM_TRAD_PKWARE : ZIP_EM_AES_256;
    for (const auto& name : names) {
        fs::path file = folder / name;
        // Only the path is kept here: libzip reads the file while it writes the archive.
        zip_source_t* source = zip_source_file(archive.get(), file.c_str(), 0, kWholeFile);
        if (!source) return fail("cannot read " + file.string() + ": " + zip_strerror(archive.get()));
        zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return fail("cannot add " + name + ": " + zip_strerror(archive.get()));
        }
        if (!password.empty() &&
            zip_file_set_encryption(archive.get(), static_cast<zip_uint64_t>(index), method, password.c_str()) < 0)
            return fail("cannot encrypt " + name + ": " + zip_strerror(archive.get()));
        files_.push_back(name);
    }

    if (zip_close(archive.get()) < 0) {
        std::string text = zip_strerror(archive.get());
        files_.clear();
        return fail("cannot write " + zipFile.string() + ": " + text);
    }
    archive.release(); // closed
    return true;
}

bool Zipper::Uncompress(const std::string& zipPath, const std::string& targetDir, bool /*useFolders*/,
                        const std::string& password, bool overwrite)
{
    lastError_.clear();
    files_.clear();

    fs::path zipFile = veldar::WinPath::resolve(zipPath);
    fs::path target = veldar::WinPath::resolve(targetDir);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) return fail("folder does not exist: " + target.string());

    int code = 0;
    ZipArchive archive(zip_open(zipFile.c_str(), ZIP_RDONLY, &code));
    if (!archive) return fail("cannot open " + zipFile.string() + ": " + openError(code));
    if (!password.empty() && zip_set_default_password(archive.get(), password.c_str()) < 0)
        return fail(zip_strerror(archive.get()));

    // A small archive can expand without bound: stop at the limit, and short of a full disk.
    std::uint64_t limit = unpackLimit_;
    if (const auto space = fs::space(target, ec); !ec) {
        const std::uint64_t reserve = 16ull * 1024 * 1024;
        limit = std::min(limit, space.available > reserve ? space.available - reserve : 0);
    }
    std::uint64_t written = 0;
    std::array<char, 64 * 1024> buffer{};
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* member = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!member) return fail(zip_strerror(archive.get()));
        std::string memberName(member);
        if (memberName.ends_with('/') || memberName.ends_with('\\')) continue; // a folder entry
        std::string bare = veldar::WinPath::bareFileName(memberName);
        if (bare.empty()) continue;

        std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(archive.get(), index, 0));
        if (!in) return fail("cannot read " + memberName + ": " + zip_strerror(archive.get()));

        StagedFile out(target);
        if (!out.ok()) return fail(out.error());
        for (;;) {
            zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
            if (n < 0) return fail("cannot read " + memberName + ": " + zip_file_strerror(in.get()));
            if (n == 0) break;
            written += static_cast<std::uint64_t>(n);
            if (written > limit)
                return fail("unpacking " + zipFile.filename().string() + " stopped: it expands beyond " +
                            std::to_string(limit / (1024 * 1024)) + " MB");
            if (!veldar::WriteAll(out.fd(), std::string_view(buffer.data(), static_cast<std::size_t>(n))))
                return fail("cannot write " + (target / bare).string() + ": " + std::strerror(errno));
        }
        // A checksum mismatch (a traditional password that passed the quick check) shows here.
        if (int rc = zip_fclose(in.release()); rc != 0) return fail("cannot read " + memberName + ": " + openError(rc));

        std::string stored = out.publish(bare, overwrite);
        if (stored.empty()) return fail(out.error());
        files_.push_back(std::move(stored));
    }
    return true;
}

} // namespace zendpost
