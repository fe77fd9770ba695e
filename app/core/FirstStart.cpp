#include "core/FirstStart.h"

#include "engine/Taal.h"
#include "settings/Zendpost_Props.h"

#include "WinPath.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zendpost {

std::optional<fs::path> CreateCommandFolder(const Zendpost_Props& props, std::string& why)
{
    const std::string& strDir = props.strLocatie_Stuurfiles;
    if (veldar::WinPath::isUnc(strDir)) {
        why = "a network share is not made here";
        return std::nullopt;
    }
    const fs::path dir = veldar::WinPath::resolve(strDir);
    if (dir.empty()) {
        why = "no command folder is set";
        return std::nullopt;
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return std::nullopt;

    // Whoever can write there can have any file this program reads sent anywhere.
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.root_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            why = it->string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    if (!fs::is_directory(dir, ec)) {
        why = dir.string() + ": not a folder";
        return std::nullopt;
    }
    return dir;
}

std::string FirstStartNote()
{
    return TaalText("first_start",
                    "Zendpost is not set up yet: fill in the mail server and the sender's address (Account), "
                    "check the command folder (Actions), then press OK.");
}

} // namespace zendpost
