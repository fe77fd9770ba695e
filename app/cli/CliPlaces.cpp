#include "cli/CliPlaces.h"

#include "core/StartUp.h"
#include "engine/ProcessValues.h"
#include "platform/InstanceLock.h"

#include "WinPath.h"
#include "h_IniFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace zendpost {

CliPlaces CliPlaces::FromEnvironment()
{
    const StartUpEnvironment env = StartUpEnvironment::FromProcess();
    CliPlaces places;
    places.strDataDir = DataDirFor(env.strAppPath, env.root);
    Process().setDataDir(places.strDataDir);
    places.strIniFile = Process().strIniFile;
    places.journalFile = fs::path(places.strDataDir) / "Zendpost_Journal.db";
    places.lockFile = WorkingFolderLockFile(places.strDataDir);

    std::error_code ec;
    if (fs::exists(places.strIniFile, ec)) {
        veldar::h_IniFile ini;
        ReadDriveMap(ini, places.strIniFile);
    }
    places.props = std::make_unique<Zendpost_Props>();
    places.props->ReadIniEntries(places.strIniFile);
    if (!veldar::WinPath::isUnc(places.props->strLocatie_Stuurfiles))
        places.commandDir = veldar::WinPath::resolve(places.props->strLocatie_Stuurfiles);
    return places;
}

std::optional<long> LockHolder(const fs::path& lockFile)
{
    struct stat st {};
    if (::stat(lockFile.c_str(), &st) != 0) return std::nullopt;
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", ::major(st.st_dev), ::minor(st.st_dev));
    const std::string wanted = device + std::to_string(st.st_ino);

    const std::string inode = ":" + std::to_string(st.st_ino);

    // "1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234567 0 EOF"; waiters carry "->" and hold nothing.
    std::ifstream locks("/proc/locks");
    std::string line;
    std::optional<long> sameInode;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->") continue;
        if (!(fields >> advisory >> mode >> pid >> where) || pid <= 0) continue;
        if (where == wanted) return pid;
        if (where.size() > inode.size() && where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
            sameInode = pid;
    }
    // Some file systems show another device number there than stat gives: the inode and the
    // process the file names must then agree.
    if (sameInode && *sameInode == InstanceLock::HolderOf(lockFile)) return sameInode;
    return std::nullopt;
}

} // namespace zendpost
