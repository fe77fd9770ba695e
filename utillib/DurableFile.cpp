#include "DurableFile.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace veldar {

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A write that takes nothing would never end.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadAll(int fd, std::string& out)
{
    return ReadInBlocks(fd, [&out](std::string_view block) {
               out.append(block);
               return true;
           }) == CopyOutcome::Copied;
}

CopyOutcome ReadInBlocks(int fd, const std::function<bool(std::string_view)>& take, std::size_t blockBytes)
{
    std::vector<char> buffer(blockBytes > 0 ? blockBytes : 1);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CopyOutcome::ReadFailed;
        if (got == 0) return CopyOutcome::Copied;
        if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return CopyOutcome::WriteFailed;
    }
}

CopyOutcome CopyAll(int in, int out)
{
    return ReadInBlocks(in, [out](std::string_view block) { return WriteAll(out, block); });
}

bool SyncFile(int fd)
{
    return ::fsync(fd) == 0;
}

SyncOutcome SyncFile(const std::filesystem::path& file, bool followLinks)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return SyncOutcome::NotOpened;
    const bool synced = SyncFile(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return synced ? SyncOutcome::Synced : SyncOutcome::Failed;
}

bool SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = SyncFile(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return synced;
}

std::string NumberedName(const std::string& name, int n)
{
    const std::string number = "(" + std::to_string(n) + ")";
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

} // namespace veldar
