#include "platform/InstanceLock.h"

#include "platform/RuntimeFolder.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zendpost {

namespace {

int OpenLockFile(const std::string& file)
{
    if (file.empty()) {
        errno = ENOENT; // no runtime folder
        return -1;
    }
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// 0 when taken, else the errno (EWOULDBLOCK: held elsewhere).
int TryExclusive(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

std::string Sanitized(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_' || c == ':';
        if (!plain) c = '_';
    }
    return out;
}

} // namespace

std::string InstanceLock::DesktopKey()
{
    std::string display = "headless";
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            display = v;
            break;
        }
    }
    return std::to_string(::getuid()) + "-" + Sanitized(display);
}

std::string InstanceLock::LockFileName(const std::string& desktopKey)
{
    const auto folder = RuntimeFolder();
    if (folder.empty()) return {};
    return (folder / ("ZENDPOST_APPLICATION_RUNNING-" + Sanitized(desktopKey) + ".lock")).string();
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire() { return Acquire(DesktopKey()); }

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& desktopKey)
{
    std::error_code why;
    return Acquire(desktopKey, why);
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& desktopKey, std::error_code& why)
{
    return AcquireFile(LockFileName(desktopKey), why);
}

std::unique_ptr<InstanceLock> InstanceLock::AcquireFile(const std::filesystem::path& lockFile, std::error_code& why)
{
    why.clear();
    const int fd = OpenLockFile(lockFile.string());
    if (fd < 0) {
        why = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    if (const int err = TryExclusive(fd); err != 0) {
        ::close(fd);
        why = std::error_code(err, std::generic_category());
        return nullptr;
    }
    // Who holds it, for the start that is turned away; the lock itself is what counts.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return std::make_unique<InstanceLock>(Key{}, fd);
}

long InstanceLock::HolderOf(const std::filesystem::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0) ::close(fd_);
}

bool EnterStartUpOnce()
{
    static std::atomic<pid_t> enteredBy{0};
    const pid_t self = ::getpid();
    pid_t seen = enteredBy.load();
    while (seen != self) {
        if (enteredBy.compare_exchange_weak(seen, self)) return true;
    }
    return false;
}

} // namespace zendpost
