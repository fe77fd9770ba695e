#pragma once
// Start-up of the program: one run per process, one instance per desktop, the working
// directory and the paths of every working file, the settings file, the auto-run event, log
// rotation and the work folders. What the caller does next comes back as a StartUpResult.

#include "engine/ProcessValues.h"

#include <filesystem>
#include <memory>
#include <string>

namespace veldar { class h_IniFile; }

namespace zendpost {

class AutoRunEvent;
class InstanceLock;

inline constexpr const char* kAutoRunEventName = "ZENDPOST_AFSLUIT_EVENT";

// What a start does to the auto-run event when no other instance runs.
enum class AutoRunChange { Unchanged, Set, Reset };

// The command-line argument string read as the one word it is.
struct CommandLineWord {
    bool bDebug = false;     // exactly "/DEBUG": case-sensitive, not trimmed
    bool bAuto = false;      // "AUTO" or "FORCEAUTO", trimmed and upper-cased
    bool bForceAuto = false; // "FORCEAUTO": a second start signals the running instance
    AutoRunChange eFirstInstance = AutoRunChange::Unchanged;
};
CommandLineWord ReadCommandLineWord(const std::string& strCommandLine);

// Where start-up finds things; every value can be given by a test.
struct StartUpEnvironment {
    std::filesystem::path root; // the drive root
    std::string strAppPath;     // folder of the program file, no trailing separator
    std::string desktopKey;     // which desktop's one-instance lock applies

    // Root from $ZENDPOST_ROOT (else $HOME), program folder from /proc/self/exe, the desktop
    // of $DISPLAY / $WAYLAND_DISPLAY.
    static StartUpEnvironment FromProcess();
};

// The working directory: <root>/VELDAR32/ZENDPOST, or the program folder itself when that is
// a share ("\\server\share\..."), which has no drive whose root could hold VELDAR32.
std::string DataDirFor(const std::string& strAppPath, const std::filesystem::path& root);

// The suite's computer.ini under <root>/VELDAR32.
std::filesystem::path ComputerIniFor(const std::filesystem::path& root);

// The lock file beside the journal that one agent holds for the life of its process.
std::filesystem::path WorkingFolderLockFile(const std::string& strDataDir);

// Renames a file over 2,097,152 bytes to its base name with the extension "OLD" in its own
// folder, replacing an older one. A refusal of the file system raises RunError.
void RotateLogFile(const std::string& strPath);

// Section [Drives] of the settings file maps drive letters of Windows paths elsewhere than the
// drive root ("D=/mnt/data"); read once at start-up.
void ReadDriveMap(veldar::h_IniFile& ini, const std::string& strIniFile);

enum class StartUpAction {
    OpenWindows,    // the first instance: hand over to the windows with the command line
    Quit,           // a second instance: end now with exitCode
    StayAlive,      // a second instance started with "/DEBUG": run the event loop, no windows
    AlreadyStarted, // start-up had run in this process before: nothing more to do
};

// Whether the working folder had its settings file when the program started.
enum class SettingsAtStart {
    Found,   // there already
    Copied,  // copied from beside the program at this start
    Created, // none anywhere: made at this start, its defaults filled in
};

struct StartUpResult {
    StartUpAction action = StartUpAction::OpenWindows;
    int exitCode = 0;
    std::string strCommandLine;
    SettingsAtStart settings = SettingsAtStart::Found;
};

// The part of start-up that works on files and shared objects, from the derivation of the
// working directory to the work folders. Holds the desktop lock and the auto-run event for as
// long as it lives.
class StartUp {
public:
    explicit StartUp(StartUpEnvironment env);
    ~StartUp();
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    // Fills `values` and decides. A failure to create a folder or copy the settings file
    // raises (RunError or filesystem_error): start-up has no way to go on without them.
    StartUpResult Run(const std::string& strCommandLine, ProcessValues& values);

    AutoRunEvent* autoRunEvent() const { return event_.get(); }
    // True when this start holds the desktop and its working folder, i.e. it is the first
    // instance.
    bool holdsDesktop() const { return desktop_ != nullptr; }

private:
    StartUpEnvironment env_;
    std::unique_ptr<AutoRunEvent> event_;
    std::unique_ptr<InstanceLock> desktop_;
    std::unique_ptr<InstanceLock> workingFolder_;
};

// The entry point of the program, run once with the argument string (argv[1..] joined with
// blanks). Needs the application object on the calling thread; without it raises RunError
// 0x80040600 "Internal error starting thread". Fills Process() and the log file paths of
// LogConfig(); what it holds stays until the process ends.
StartUpResult Main(const std::string& strCommandLine);

// No window system to show anything on: no $DISPLAY and no $WAYLAND_DISPLAY, or
// $ZENDPOST_HEADLESS is "1".
bool HeadlessSession();

} // namespace zendpost
