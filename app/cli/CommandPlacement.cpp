/*
 * Puts a new command file into the command folder without the agent ever seeing it partly written.
 * PlaceCommandFile writes and flushes the bytes under a hidden temporary name. It then renames
 * that file to the first free "<stem>.ini" or "<stem>-n.ini". Taken decides which names are free,
 * and RenameNoReplace makes sure the rename never overwrites. CommandStem turns a source file name
 * into a stem for this.
 */
#include "cli/CommandPlacement.h"

#include "DurableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

bool Taken(const fs::path& folder, const std::string& stem)
{
    std::error_code ec;
    // A name is taken if its .ini, .ACT or .OUD exists, even as a dangling link, since
    // symlink_status does not follow links.
    for (const char* ext : {".ini", ".ACT", ".OUD"})
        if (fs::exists(fs::symlink_status(folder / (stem + ext), ec))) return true;
    return false;
}

// Renames without ever replacing a file that is there.
int RenameNoReplace(const fs::path& from, const fs::path& to)
{
    // With RENAME_NOREPLACE the call fails with EEXIST when the target exists, and the caller then
    // tries the next name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS mean the flag is not supported, and only then is the fallback used.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without it: a second name that cannot replace either, then the first goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::string CommandStem(const fs::path& file)
{
    std::string stem = file.stem().string();
    std::replace(stem.begin(), stem.end(), '\\', '_');
    // A hidden name would look like a file still being written.
    stem.erase(0, stem.find_first_not_of('.'));
    // For example, "..x" gives "x", and "..." is left empty, so the stem becomes "request".
    return stem.empty() ? std::string("request") : stem;
}

std::optional<fs::path> PlaceCommandFile(const fs::path& folder, const std::string& stem, const std::string& content,
                                         std::string& why)
{
    // The leading dot and the missing ".ini" keep the file out of the agent's view. The 4 below is
    // the length of ".tmp", which mkostemps keeps after the random part.
    std::string pattern = (folder / ("." + stem + ".XXXXXX.tmp")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps fills in the XXXXXX and creates the file exclusively, with owner-only permissions.
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        why = folder.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const fs::path temporary(name.data());
    const bool written = veldar::WriteAll(fd, content) && veldar::SyncFile(fd);
    // errno is saved here because close can overwrite it.
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        why = temporary.string() + ": " + std::strerror(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    // Tries stem, stem-2, and so on up to stem-9999.
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (Taken(folder, candidate)) continue;
        const fs::path target = folder / (candidate + ".ini");
        const int rc = RenameNoReplace(temporary, target);
        // EEXIST means another file took the name between Taken and the rename, so the next name
        // is tried.
        if (rc == EEXIST) continue;
        if (rc != 0) {
            why = target.string() + ": " + std::strerror(rc);
            break;
        }
        // The new name survives a power cut with the bytes.
        veldar::SyncFolder(folder);
        return target;
    }
    // An empty why means no error ended the loop, so every name was taken. The temporary file is
    // removed on every failure.
    if (why.empty()) why = folder.string() + ": no free name for " + stem;
    ::unlink(temporary.c_str());
    return std::nullopt;
}

} // namespace zendpost
