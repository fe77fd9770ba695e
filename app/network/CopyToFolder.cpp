#include "network/CopyToFolder.h"

#include "network/transfer/StagedFile.h"

#include "DurableFile.h"
#include "RunError.h"
#include "WinPath.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

constexpr int kMaxNumbered = 999;
constexpr const char* kSource = "Kopieer_Naar_Map";

[[noreturn]] void fail(std::int32_t number, const std::string& what)
{
    throw veldar::RunError(number, kSource, what);
}

// A folder given the Windows way gets "\", a native one "/": either resolves the same, and
// the result reads as the requester wrote the folder.
std::string joinName(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '\\' || last == '/') return folder + name;
    bool native = folder.front() == '/' && folder.find('\\') == std::string::npos;
    return folder + (native ? "/" : "\\") + name;
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Whether a file of this name is in the folder, also under another case as Windows would see it.
bool nameTaken(const fs::path& folder, const std::string& name, std::string& existing)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / name, ec))) {
        existing = name;
        return true;
    }
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string other = entry.path().filename().string();
        if (sameIgnoringCase(other, name)) {
            existing = other;
            return true;
        }
    }
    return false;
}

void copyInto(const fs::path& source, StagedFile& staged)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(veldar::kErrPathFileAccess, "cannot read " + source.string() + ": " + std::strerror(errno));
    const veldar::CopyOutcome copied = veldar::CopyAll(in, staged.fd());
    const int err = errno;
    ::close(in);
    if (copied == veldar::CopyOutcome::ReadFailed)
        fail(veldar::kErrPathFileAccess, "cannot read " + source.string() + ": " + std::strerror(err));
    if (copied == veldar::CopyOutcome::WriteFailed || !veldar::SyncFile(staged.fd()))
        fail(veldar::kErrPathFileAccess, "cannot write a copy of " + source.string() + ": " +
                                             std::strerror(copied == veldar::CopyOutcome::WriteFailed ? err : errno));
}

// Where a file goes in the folder a request names: the source, the folder, the name to use.
struct Destination {
    fs::path source;
    fs::path folder;
    std::string target;
};

// Nothing (an empty source) when the file is not there.
std::optional<Destination> DestinationOf(const std::string& strPad, const std::string& strMap, bool bOverschrijven)
{
    std::error_code ec;
    fs::path source = veldar::WinPath::resolve(strPad);
    if (strPad.empty() || !fs::is_regular_file(source, ec)) return std::nullopt;

    std::string name = veldar::WinPath::bareFileName(source.filename().string());
    if (name.empty()) fail(veldar::kErrPathFileAccess, "no usable file name in " + strPad);

    fs::path folder = veldar::WinPath::resolve(strMap);
    if (strMap.empty() || !fs::is_directory(folder, ec)) fail(veldar::kErrPathNotFound, "Path not found: " + strMap);

    std::string target;
    std::string existing;
    if (!nameTaken(folder, name, existing)) {
        target = name;
    } else if (bOverschrijven) {
        target = existing; // replaces the file that is there, whatever its case
    } else {
        for (int n = 1; n <= kMaxNumbered && target.empty(); ++n) {
            std::string candidate = veldar::NumberedName(name, n);
            if (!nameTaken(folder, candidate, existing)) target = candidate;
        }
        // Taking the last name anyway would replace a stored file: better to fail the item.
        if (target.empty()) fail(veldar::kErrPathFileAccess, "no free file name for " + name + " in " + strMap);
    }
    return Destination{std::move(source), std::move(folder), std::move(target)};
}

std::string CopyTo(const Destination& to, const std::string& strMap, bool bOverschrijven)
{
    StagedFile staged(to.folder);
    if (!staged.ok()) fail(veldar::kErrPermissionDenied, staged.error());
    copyInto(to.source, staged);
    std::string used = staged.publish(to.target, bOverschrijven);
    if (used.empty()) fail(veldar::kErrPermissionDenied, staged.error());
    veldar::SyncFolder(to.folder);
    return joinName(strMap, used);
}

void syncFile(const fs::path& file)
{
    switch (veldar::SyncFile(file)) {
    case veldar::SyncOutcome::Synced:
        return;
    case veldar::SyncOutcome::NotOpened:
        fail(veldar::kErrPathFileAccess, "cannot read " + file.string() + ": " + std::strerror(errno));
    case veldar::SyncOutcome::Failed:
        fail(veldar::kErrPathFileAccess, "cannot write " + file.string() + ": " + std::strerror(errno));
    }
}

} // namespace

std::string Kopieer_Naar_Map(const std::string& strPad, const std::string& strMap, bool bOverschrijven)
{
    const auto to = DestinationOf(strPad, strMap, bOverschrijven);
    return to ? CopyTo(*to, strMap, bOverschrijven) : std::string();
}

std::string Verplaats_Naar_Map(const std::string& strPad, const std::string& strMap, bool bOverschrijven)
{
    const auto to = DestinationOf(strPad, strMap, bOverschrijven);
    if (!to) return {};
    const auto copyAndRemove = [&] {
        std::string written = CopyTo(*to, strMap, bOverschrijven);
        std::error_code ec;
        fs::remove(to->source, ec);
        return written;
    };
    struct stat file {};
    struct stat folder {};
    if (::stat(to->source.c_str(), &file) != 0 || ::stat(to->folder.c_str(), &folder) != 0 ||
        file.st_dev != folder.st_dev)
        return copyAndRemove();
    // On disk before it has its name, as a copy would be.
    syncFile(to->source);
    std::string error;
    bool crossDevice = false;
    const std::string used = StagedFile::moveInto(to->source, to->folder, to->target, bOverschrijven, error, crossDevice);
    if (used.empty()) {
        // Two mounts of one file system do not rename into each other either.
        if (crossDevice) return copyAndRemove();
        fail(veldar::kErrPermissionDenied, error);
    }
    veldar::SyncFolder(to->folder);
    return joinName(strMap, used);
}

} // namespace zendpost
