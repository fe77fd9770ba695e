#include "core/StartUp.h"

#include "platform/AutoRunEvent.h"
#include "platform/InstanceLock.h"
#include "platform/ShutdownInhibitor.h"
#include "log/LogMessages.h"

#include "RunError.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "h_IniFile.h"
#include "h_fileio.h"

#include <QCoreApplication>
#include <QThread>

#include <cctype>
#include <cerrno>
#include <map>
#include <vector>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

constexpr std::uintmax_t kMaxLogSize = 2'097'152;
constexpr const char* kIniFileName = "QLX_MAIL.Ini";

[[noreturn]] void RaiseFileError(const std::error_code& ec)
{
    const bool missing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    if (missing) throw veldar::RunError(veldar::kErrPathNotFound, "ZENDPOST", "Path not found");
    throw veldar::RunError(veldar::kErrPathFileAccess, "ZENDPOST", "Path/File access error");
}

void MakeFolderIfMissing(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    fs::create_directories(folder, ec);
    if (ec) RaiseFileError(ec);
}

void CopySettingsFile(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) RaiseFileError(ec);
    // The settings hold passwords in plain text.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
}

std::string ProgramFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path(ec).string();
    return exe.parent_path().string();
}

bool NonEmptyEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

CommandLineWord ReadCommandLineWord(const std::string& strCommandLine)
{
    CommandLineWord word;
    word.bDebug = strCommandLine == "/DEBUG";
    const std::string trimmed = veldar::Trim(strCommandLine);
    const std::string upper = veldar::ToUpper(trimmed);
    word.bForceAuto = upper == "FORCEAUTO";
    word.bAuto = upper == "AUTO" || word.bForceAuto;
    if (word.bAuto)
        word.eFirstInstance = AutoRunChange::Set;
    else if (trimmed == "HIDDEN" || trimmed.empty())
        word.eFirstInstance = AutoRunChange::Reset;
    return word;
}

StartUpEnvironment StartUpEnvironment::FromProcess()
{
    return StartUpEnvironment{veldar::WinPath::driveRoot(), ProgramFolder(), InstanceLock::DesktopKey()};
}

std::string DataDirFor(const std::string& strAppPath, const fs::path& root)
{
    if (veldar::WinPath::isUnc(strAppPath)) return strAppPath;
    return (root / "VELDAR32" / "ZENDPOST").string();
}

fs::path ComputerIniFor(const fs::path& root) { return root / "VELDAR32" / "computer.ini"; }

fs::path WorkingFolderLockFile(const std::string& strDataDir) { return fs::path(strDataDir) / "Zendpost_Journal.lock"; }

void RotateLogFile(const std::string& strPath)
{
    std::error_code ec;
    if (!fs::is_regular_file(strPath, ec)) return;
    const auto size = fs::file_size(strPath, ec);
    if (ec || size <= kMaxLogSize) return;
    veldar::h_fileio().SetFileExt(strPath, "OLD");
}

void ReadDriveMap(veldar::h_IniFile& ini, const std::string& strIniFile)
{
    std::vector<std::string> keys;
    if (ini.Get_IniSection(keys, "Drives", strIniFile) <= 0) return;
    std::map<char, fs::path> letters;
    for (const auto& key : keys) {
        const std::string letter = veldar::Trim(key);
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) continue;
        const std::string folder = veldar::Trim(ini.GetIniEntry("Drives", letter, strIniFile, std::string()));
        if (!folder.empty()) letters[letter[0]] = folder;
    }
    veldar::WinPath::setDriveMap(std::move(letters));
}

StartUp::StartUp(StartUpEnvironment env) : env_(std::move(env)) {}

StartUp::~StartUp() = default;

StartUpResult StartUp::Run(const std::string& strCommandLine, ProcessValues& values)
{
    const CommandLineWord word = ReadCommandLineWord(strCommandLine);
    values.bDebug = word.bDebug;
    values.strCommandLine = strCommandLine;

    // Working directory, created on the drive; a share is used as it is.
    values.strAppPath = env_.strAppPath;
    const std::string dataDir = DataDirFor(env_.strAppPath, env_.root);
    if (!veldar::WinPath::isUnc(env_.strAppPath)) {
        MakeFolderIfMissing(env_.root / "VELDAR32");
        MakeFolderIfMissing(dataDir);
    }
    values.setDataDir(dataDir);

    // A settings file beside the program seeds the working directory once; later edits there
    // are never overwritten.
    const fs::path besideProgram = fs::path(env_.strAppPath) / kIniFileName;
    std::error_code ec;
    SettingsAtStart settings = SettingsAtStart::Found;
    if (!fs::exists(values.strIniFile, ec)) {
        settings = SettingsAtStart::Created;
        if (fs::exists(besideProgram, ec)) {
            CopySettingsFile(besideProgram, values.strIniFile);
            settings = SettingsAtStart::Copied;
        }
    }

    veldar::h_IniFile ini;
    values.bZel = veldar::ToUpper(ini.GetIniEntry("System", "ZEL", values.strIniFile, "NEE")) == "JA";
    ReadDriveMap(ini, values.strIniFile);

    // Tells the other programs of the suite where Zendpost is installed.
    if (fs::is_directory(env_.root / "VELDAR32", ec))
        ini.WriteIniEntry(env_.strAppPath, "ALGEMEEN", "Drive+Map Zendpost.exe", ComputerIniFor(env_.root).string());

    event_ = AutoRunEvent::Open(kAutoRunEventName);
    values.hAutoRunEvent = event_.get();

    std::error_code why;
    desktop_ = InstanceLock::Acquire(env_.desktopKey, why);
    // Without a usable runtime folder the rule cannot be checked: run rather than refuse.
    bool otherInstance = !desktop_ && why == std::errc::operation_would_block;
    // One agent per working folder, whatever its display: a user service and a desktop start
    // on one account would otherwise both take up the requests of one journal.
    if (!otherInstance) {
        const fs::path lockFile = WorkingFolderLockFile(dataDir);
        workingFolder_ = InstanceLock::AcquireFile(lockFile, why);
        if (!workingFolder_ && why == std::errc::operation_would_block) {
            otherInstance = true;
            desktop_.reset();
            const long holder = InstanceLock::HolderOf(lockFile);
            const std::string note = "Zendpost already runs on " + dataDir +
                                     (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                                     "; this start ends.\n";
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, note.data(), note.size());
        }
        // A folder where no lock can be made holds no journal either: run rather than refuse.
    }
    if (otherInstance) {
        if (word.bForceAuto && event_) event_->Set();
        if (word.bDebug) return {StartUpAction::StayAlive, 0, strCommandLine};
        return {StartUpAction::Quit, 0, strCommandLine};
    }
    if (event_) {
        if (word.eFirstInstance == AutoRunChange::Set)
            event_->Set();
        else if (word.eFirstInstance == AutoRunChange::Reset)
            event_->Reset();
    }

    for (const std::string* log : {&values.strLogFile, &values.strErrorLogFile, &values.strTraceFile, &values.strProcFile})
        RotateLogFile(*log);

    for (const fs::path& folder : {fs::path(values.strFtpTmpDir), fs::path(values.strDebugDir),
                                  fs::path(values.strMailTmpDir), fs::path(values.strMailTmpDir) / "UNPACK"})
        MakeFolderIfMissing(folder);

    return {StartUpAction::OpenWindows, 0, strCommandLine, settings};
}

StartUpResult Main(const std::string& strCommandLine)
{
    ProcessValues& values = Process();
    values.bDebug = ReadCommandLineWord(strCommandLine).bDebug;
    RegisterShutdownReason(true);
    values.strCommandLine = strCommandLine;

    // Start-up belongs on the thread that runs the event loop.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        throw veldar::RunError(static_cast<std::int32_t>(0x80040600u), "ZENDPOST", "Internal error starting thread");

    if (!EnterStartUpOnce()) return {StartUpAction::AlreadyStarted, 0, strCommandLine};

    // Holds the desktop lock and the auto-run event until the process ends.
    static StartUp startUp(StartUpEnvironment::FromProcess());
    StartUpResult result = startUp.Run(strCommandLine, values);
    LogConfig().strLogFile = values.strLogFile;
    LogConfig().strErrorLogFile = values.strErrorLogFile;
    return result;
}

bool HeadlessSession()
{
    if (const char* v = std::getenv("ZENDPOST_HEADLESS"); v && std::string(v) == "1") return true;
    return !NonEmptyEnv("DISPLAY") && !NonEmptyEnv("WAYLAND_DISPLAY");
}

} // namespace zendpost
