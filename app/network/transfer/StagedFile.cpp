#include "network/transfer/StagedFile.h"

#include "DurableFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

// Numbered names are tried up to this count; a folder with more copies of one name is
// treated as a failure rather than searched for ever.
constexpr int kMaxNumbered = 99999;

std::string systemError(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

enum class NoReplace { Done, Exists, Failed };

// Moves `from` to `to` unless `to` exists; atomic where the file system allows it.
NoReplace renameNoReplace(const fs::path& from, const fs::path& to, int& err)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return NoReplace::Done;
    err = errno;
    if (err == EEXIST) return NoReplace::Exists;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return NoReplace::Failed;

    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return NoReplace::Done;
    }
    err = errno;
    if (err == EEXIST) return NoReplace::Exists;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP) return NoReplace::Failed;

    // Neither: check and rename, which a concurrent writer could race.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return NoReplace::Exists;
    if (::rename(from.c_str(), to.c_str()) == 0) return NoReplace::Done;
    err = errno;
    return NoReplace::Failed;
}

} // namespace

StagedFile::StagedFile(const fs::path& folder) : folder_(folder)
{
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = folder_ / (".zendpost-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                                        "-" + std::to_string(rd()) + ".part");
        // 0666 lets the umask decide, as for any other file the program creates.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(candidate);
            return;
        }
        if (errno != EEXIST) {
            errno_ = errno;
            error_ = systemError("cannot create a file in " + folder_.string(), errno_);
            return;
        }
    }
    error_ = "cannot create a temporary file in " + folder_.string();
}

StagedFile::~StagedFile()
{
    closeFile();
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool StagedFile::closeFile()
{
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        errno_ = errno;
        error_ = systemError("cannot write " + temp_.string(), errno_);
        return false;
    }
    return true;
}

std::string StagedFile::publish(const std::string& name, bool overwrite)
{
    if (temp_.empty()) {
        if (error_.empty()) error_ = "nothing to publish";
        return {};
    }
    if (!closeFile()) return {};
    std::string used = renameInto(temp_, folder_, name, overwrite, error_, errno_);
    if (!used.empty()) temp_.clear();
    return used;
}

std::string StagedFile::moveInto(const fs::path& file, const fs::path& folder, const std::string& name, bool overwrite,
                                 std::string& error, bool& crossDevice)
{
    int err = 0;
    std::string used = renameInto(file, folder, name, overwrite, error, err);
    crossDevice = used.empty() && err == EXDEV;
    return used;
}

std::string StagedFile::renameInto(const fs::path& from, const fs::path& folder, const std::string& name,
                                   bool overwrite, std::string& error, int& lastErrno)
{
    if (overwrite) {
        // rename() replaces a link itself, never the file it points to.
        fs::path target = folder / name;
        if (::rename(from.c_str(), target.c_str()) != 0) {
            lastErrno = errno;
            error = systemError("cannot store " + target.string(), lastErrno);
            return {};
        }
        return name;
    }

    for (int n = 0; n <= kMaxNumbered; ++n) {
        std::string candidate = n == 0 ? name : veldar::NumberedName(name, n);
        int err = 0;
        switch (renameNoReplace(from, folder / candidate, err)) {
        case NoReplace::Done:
            return candidate;
        case NoReplace::Exists:
            continue;
        case NoReplace::Failed:
            lastErrno = err;
            error = systemError("cannot store " + (folder / candidate).string(), err);
            return {};
        }
    }
    error = "no free file name for " + name + " in " + folder.string();
    return {};
}

} // namespace zendpost
