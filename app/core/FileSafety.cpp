#include "core/FileSafety.h"

#include "engine/ProcessValues.h"
#include "log/LogMessages.h"
#include "settings/Zendpost_Props.h"

#include "WinPath.h"

#include <sys/stat.h>

namespace zendpost {

void CheckFileSafety(const Zendpost_Props& props, const ProcessValues& values) noexcept
{
    try {
        struct stat st {};
        if (!values.strIniFile.empty() && ::lstat(values.strIniFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 077) != 0) {
            // It holds the mail passwords.
            if (::chmod(values.strIniFile.c_str(), 0600) == 0)
                LogLine("Settings file was readable by others, made owner-only: " + values.strIniFile, lvlserious, false);
            else
                LogLine("Settings file is readable by others and cannot be made owner-only: " + values.strIniFile,
                        lvlserious, false);
        }

        const std::string& strDir = props.strLocatie_Stuurfiles;
        if (veldar::WinPath::isUnc(strDir)) return;
        const auto dir = veldar::WinPath::resolve(strDir);
        if (!dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            LogLine("Warning: the command folder " + dir.string() +
                        " can be written by other users; whoever can write there can have any file this program "
                        "can read sent anywhere",
                    lvlserious, false);
        }
    } catch (...) {
    }
}

} // namespace zendpost
