#pragma once
// The few steps every file that must survive a crash is made of: whole writes and reads that
// carry on after signals and short transfers, data and names flushed to disk, a copy in
// blocks, and the numbered name a file takes when its own is in use. Each call that can fail
// leaves errno set as the system call that failed left it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace veldar {

// Writes all of `data` to the descriptor; false (errno set) when the system refuses.
bool WriteAll(int fd, std::string_view data);

// Reads the descriptor to its end, appending what it gives to `out`; false (errno set) on a
// read error, `out` then holding what came before it.
bool ReadAll(int fd, std::string& out);

// The outcome of a read handed on in blocks.
enum class CopyOutcome { Copied, ReadFailed, WriteFailed };

// Reads the descriptor to its end in blocks of at most `blockBytes`, handing each to `take`;
// WriteFailed as soon as `take` returns false (errno as `take` left it).
CopyOutcome ReadInBlocks(int fd, const std::function<bool(std::string_view)>& take,
                         std::size_t blockBytes = std::size_t{1} << 16);

// Copies everything `in` gives to `out` in blocks.
CopyOutcome CopyAll(int in, int out);

// Puts the file's data on disk; false (errno set) when the system could not.
bool SyncFile(int fd);

enum class SyncOutcome { Synced, NotOpened, Failed };

// Puts the data of the file at `path` on disk. NotOpened when the file could not be opened
// (gone, or a link when `followLinks` is false).
SyncOutcome SyncFile(const std::filesystem::path& file, bool followLinks = true);

// Puts a folder's entries on disk, so that a name just given in it survives a power cut.
// False (errno set) when the folder could not be opened or synced.
bool SyncFolder(const std::filesystem::path& folder);

// A bare file name with "(n)" before its extension: "a.txt", 2 → "a(2).txt";
// "data.tar.gz", 3 → "data.tar(3).gz"; "README", 1 → "README(1)". A leading dot starts a
// hidden name, not an extension: ".profile", 1 → ".profile(1)"; ".notes.txt", 1 →
// ".notes(1).txt".
std::string NumberedName(const std::string& name, int n);

} // namespace veldar
