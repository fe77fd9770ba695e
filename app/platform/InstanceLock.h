#pragma once
// One Zendpost per desktop: a lock file in the runtime folder, keyed by user and display, held
// for the life of the process. It stands in for the window "ZENDPOST_APPLICATION_RUNNING" that
// other processes look for. The kernel drops the lock when the process ends, however it ends.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace zendpost {

class InstanceLock {
public:
    // Takes the lock of the current desktop (DesktopKey()); null when another instance holds
    // it or the runtime folder cannot be used.
    static std::unique_ptr<InstanceLock> Acquire();
    static std::unique_ptr<InstanceLock> Acquire(const std::string& desktopKey);
    // As above; `why` tells the two nulls apart: EWOULDBLOCK when another instance holds the
    // lock, another error when the lock file cannot be used at all.
    static std::unique_ptr<InstanceLock> Acquire(const std::string& desktopKey, std::error_code& why);

    // The lock of one working folder: the file `lockFile` (made owner-only when missing).
    // One agent per working folder whatever its display: two would both take up the requests
    // of one journal. The holder's process id is written into the file.
    static std::unique_ptr<InstanceLock> AcquireFile(const std::filesystem::path& lockFile, std::error_code& why);
    // The process id the holder of `lockFile` wrote; 0 when none can be read.
    static long HolderOf(const std::filesystem::path& lockFile);

    // "<uid>-<display>": $DISPLAY, else $WAYLAND_DISPLAY, else "headless"; characters that do
    // not belong in a file name become "_".
    static std::string DesktopKey();

    // The lock file of a desktop, in the runtime folder.
    static std::string LockFileName(const std::string& desktopKey);

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Takes over a descriptor that holds the lock; only Acquire makes one.
    InstanceLock(Key, int lockedFd) : fd_(lockedFd) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    int fd_;
};

// Start-up runs once per process: true for the first call in this process, false after, also
// when calls come from several threads. Stands in for the window "ZENDPOSTProcessWindow<pid>";
// keyed by the process id, so a forked child starts afresh.
bool EnterStartUpOnce();

} // namespace zendpost
