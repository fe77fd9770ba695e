#pragma once
// Where the subcommands of the command line find the agent's things, derived the way start-up
// derives them, without taking anything the agent holds: the working folder, the settings
// (read, never written), the command folder, the journal, and the agent that runs there.

#include "settings/Zendpost_Props.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zendpost {

struct CliPlaces {
    std::string strDataDir;
    std::string strIniFile;
    std::filesystem::path journalFile;
    std::filesystem::path lockFile;
    // The settings as the agent reads them; never saved (no file name is set).
    std::unique_ptr<Zendpost_Props> props;
    // The command folder of the settings as a folder of this machine; empty for a share.
    std::filesystem::path commandDir;

    // From $ZENDPOST_ROOT (else $HOME) and the settings file there. Sets the drive map and
    // the process-wide paths, as start-up would.
    static CliPlaces FromEnvironment();
};

// The process that holds the lock file of a working folder (an agent at work there); nullopt
// when none does. Looks at the kernel's lock table: the lock is never taken, not even for a
// moment.
std::optional<long> LockHolder(const std::filesystem::path& lockFile);

} // namespace zendpost
