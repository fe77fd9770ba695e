#include "platform/FolderWatch.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace zendpost {

FolderWatch::FolderWatch() = default;

FolderWatch::~FolderWatch() { Close(); }

void FolderWatch::Close()
{
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    wd_ = -1;
    states_.clear();
}

bool FolderWatch::Watch(const std::filesystem::path& folder)
{
    if (fd_ >= 0 && folder == folder_) return true;
    Close();
    ++changes_;
    folder_ = folder;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    wd_ = ::inotify_add_watch(fd_, folder.c_str(),
                              IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                  IN_ATTRIB | IN_ONLYDIR);
    if (wd_ < 0) {
        Close();
        return false;
    }
    Notify();
    return true;
}

void FolderWatch::CountChangesOf(std::function<bool(const std::string&)> counted)
{
    counted_ = std::move(counted);
    ++changes_;
}

void FolderWatch::NotifyOnArrival(std::function<void()> arrived)
{
    arrived_ = std::move(arrived);
    Notify();
}

void FolderWatch::Notify()
{
    notifier_.reset();
    if (!arrived_ || fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    // The events are read here, so that a readable descriptor does not keep firing.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        if (Poll() && arrivedSincePoll_ && arrived_) arrived_();
    });
}

bool FolderWatch::Poll()
{
    arrivedSincePoll_ = false;
    if (fd_ < 0) return false;
    bool any = false;
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: nothing known is trusted any more.
                states_.clear();
                arrivedSincePoll_ = true;
                ++changes_;
                continue;
            }
            if (event->len == 0) continue;
            const std::string name(event->name);
            if (!(event->mask & (IN_DELETE | IN_MOVED_FROM)) && (!counted_ || counted_(name))) ++changes_;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) states_.erase(name);
            else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                states_[name] = FileState::Complete;
                arrivedSincePoll_ = true;
            }
            else if (event->mask & (IN_CREATE | IN_MODIFY)) states_[name] = FileState::Writing;
        }
    }
    return any;
}

FolderWatch::FileState FolderWatch::State(const std::string& name) const
{
    const auto it = states_.find(name);
    return it == states_.end() ? FileState::Unknown : it->second;
}

} // namespace zendpost
