#pragma once
// Watches one folder through inotify: tells whether a file was seen being written and not
// yet closed, or closed after writing / moved in, and lets a caller wake on any change.
// Events are read when Poll() is called, and on the event loop's thread when a caller asked
// to be told of arrivals.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <cstdint>
#include <string>

class QSocketNotifier;

namespace zendpost {

class FolderWatch {
public:
    enum class FileState { Unknown, Writing, Complete };

    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching `folder` (again, when it is another one). False when inotify refuses;
    // every file then stays Unknown.
    bool Watch(const std::filesystem::path& folder);
    const std::filesystem::path& Folder() const noexcept { return folder_; }
    // The descriptor to wait on (readable when events are queued); -1 when not watching.
    int Descriptor() const noexcept { return fd_; }

    // Reads the queued events; true when any arrived.
    bool Poll();
    // From now on `arrived` runs on the event loop's thread whenever a file of the watched
    // folder is closed after writing or moved in (or events were lost), also for a folder
    // watched later. An empty function ends it.
    void NotifyOnArrival(std::function<void()> arrived);
    // What the events said of a file name in the folder since watching began.
    FileState State(const std::string& name) const;
    // Only names `counted` accepts count as changes below (all names when it is empty).
    void CountChangesOf(std::function<bool(const std::string&)> counted);
    // Grows whenever a counted name is created, written, moved in or has its attributes set,
    // when events were lost, and when another folder is watched: while it stays the same, no
    // such file came or changed that this watch can see.
    std::uint64_t Changes() const noexcept { return changes_; }

private:
    void Close();
    void Notify();

    std::filesystem::path folder_;
    int fd_ = -1;
    int wd_ = -1;
    std::map<std::string, FileState> states_;
    bool arrivedSincePoll_ = false; // a file became complete during the last Poll
    std::function<void()> arrived_;
    std::function<bool(const std::string&)> counted_;
    std::uint64_t changes_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace zendpost
