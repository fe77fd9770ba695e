#include "h_fileio.h"

#include "RunError.h"
#include "StringUtil.h"
#include "WinPath.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace veldar {

namespace {

constexpr const char* kSource = "h_fileio";

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close (the last chance for a write error) went well.
    bool close()
    {
        int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

enum class LockResult { Locked, Busy, Unsupported };

// A holder of the other kind of lock only keeps it for one read or write, so a short wait
// spares a log line; a holder that keeps it longer wins.
LockResult takeLock(int fd, int operation, int attempts)
{
    for (int i = 0;; ++i) {
        if (::flock(fd, operation | LOCK_NB) == 0) return LockResult::Locked;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return LockResult::Unsupported;
        if (i + 1 >= attempts) return LockResult::Busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

[[noreturn]] void raise(std::int32_t number, const char* text) { throw RunError(number, kSource, text); }

[[noreturn]] void raiseFor(const std::error_code& ec, const fs::path& path)
{
    switch (ec.value()) {
    case EACCES:
    case EPERM:
    case EROFS:
        raise(kErrPermissionDenied, "Permission denied");
    case ENOENT:
    case ENOTDIR: {
        std::error_code pec;
        fs::path parent = path.parent_path();
        if (ec.value() == ENOENT && (parent.empty() || fs::is_directory(parent, pec)))
            raise(kErrFileNotFound, "File not found");
        raise(kErrPathNotFound, "Path not found");
    }
    default:
        raise(kErrPathFileAccess, "Path/File access error");
    }
}

bool isFile(const fs::path& p)
{
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::size_t lastSeparator(const std::string& s) { return s.find_last_of("\\/"); }

// Where a file moved to this name goes, once nothing of that name is left: the folders
// resolved, the name itself as the caller spells it (as on Windows).
// `p` is WinPath::resolve(text).
fs::path moveTarget(fs::path p, const std::string& text)
{
    auto sep = lastSeparator(text);
    std::string leaf = sep == std::string::npos ? text : text.substr(sep + 1);
    if (!leaf.empty() && p.filename() != leaf) p.replace_filename(leaf);
    return p;
}

// Removes the file at `p` if there is one (not a folder); raises when it stays.
void deleteResolved(const fs::path& p)
{
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return;
    // On Linux a read-only file goes like any other: the folder's rights decide.
    fs::remove(p, ec);
    if (ec) raiseFor(ec, p);
}

bool readWhole(int fd, std::string& out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break; // shrunk meanwhile: what is there is the file
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

bool writeWhole(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool removableDevice(dev_t dev)
{
    std::error_code ec;
    fs::path sys = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    fs::path real = fs::canonical(sys, ec);
    if (ec) return false;
    if (fs::exists(real / "partition", ec)) real = real.parent_path();
    std::ifstream in(real / "removable");
    char flag = '0';
    return in >> flag && flag == '1';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TextStream

TextStream::SharedLock& TextStream::SharedLock::operator=(SharedLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TextStream::SharedLock::release()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TextStream::TextStream(const fs::path& path, bool forReading) : reading_(forReading)
{
    stream_.open(path, forReading ? std::ios::in | std::ios::binary : std::ios::out | std::ios::app | std::ios::binary);
    if (!stream_.is_open()) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    switch (takeLock(fd, LOCK_SH, 50)) {
    case LockResult::Locked:
        lock_ = SharedLock(fd);
        break;
    case LockResult::Busy:
        // Someone has the file to itself: as with a share violation, the stream does not open.
        ::close(fd);
        stream_.close();
        break;
    case LockResult::Unsupported:
        ::close(fd);
        break;
    }
}

bool TextStream::Write(const std::string& text)
{
    if (!stream_.is_open() || reading_) return false;
    stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_.flush();
    return !stream_.fail();
}

std::string TextStream::ReadLine()
{
    std::string line;
    if (!stream_.is_open() || !reading_) return line;
    for (int c = stream_.get(); c != std::char_traits<char>::eof(); c = stream_.get()) {
        if (c == '\n') break;
        if (c == '\r') {
            if (stream_.peek() == '\n') stream_.get();
            break;
        }
        line += static_cast<char>(c);
    }
    return line;
}

std::string TextStream::ReadAll()
{
    if (!stream_.is_open() || !reading_) return {};
    return std::string(std::istreambuf_iterator<char>(stream_), std::istreambuf_iterator<char>());
}

bool TextStream::AtEndOfStream()
{
    if (!stream_.is_open() || !reading_) return true;
    return stream_.peek() == std::char_traits<char>::eof();
}

void TextStream::Close()
{
    if (stream_.is_open()) stream_.close();
    lock_.release();
}

// ---------------------------------------------------------------------------------------------
// h_fileio

std::string h_fileio::FileToString(const std::string& strFileName)
{
    if (strFileName.empty() || WinPath::isUnc(strFileName)) return {};
    fs::path p = WinPath::resolve(strFileName);
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return {};
    struct stat st{};
    // Only regular files: a pipe or device could block or never end.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (takeLock(fd.get(), LOCK_EX, 1) == LockResult::Busy) return {};
    if (st.st_size <= 0) return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!readWhole(fd.get(), text)) return {};
    return text;
}

std::int32_t h_fileio::FileToArray(const std::string& strFileName, std::vector<std::string>& aFileContents)
{
    std::string text = FileToString(strFileName);
    if (text.empty()) return 0;
    return ALines(text, aFileContents);
}

std::int32_t h_fileio::ALines(const std::string& Expression, std::vector<std::string>& asValues)
{
    asValues.clear();
    if (Expression.empty()) {
        asValues.emplace_back();
        return 0;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t cr = Expression.find('\r', start);
        std::size_t end = cr == std::string::npos ? Expression.size() : cr;
        std::size_t b = start, e = end;
        while (b < e && Expression[b] == '\n') ++b;
        while (e > b && Expression[e - 1] == '\n') --e;
        asValues.emplace_back(Expression, b, e - b);
        if (cr == std::string::npos) break;
        start = cr + 1;
    }
    return static_cast<std::int32_t>(asValues.size());
}

std::int16_t h_fileio::Schrijf_String(const std::string& strString, const std::string& strBestand,
                                      TextStream* oExt_Handle)
{
    if (oExt_Handle && oExt_Handle->isOpen()) return oExt_Handle->Write(strString) ? 1 : 0;
    if (strBestand.empty() || WinPath::isUnc(strBestand)) return 0;
    fs::path p = WinPath::resolve(strBestand);
    UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.valid()) return 0;
    if (takeLock(fd.get(), LOCK_SH, 50) == LockResult::Busy) return 0;
    if (!writeWhole(fd.get(), strString)) return 0;
    return fd.close() ? 1 : 0;
}

bool h_fileio::Rename_File(const std::string& strFrom, const std::string& strTo)
{
    if (strFrom.empty() || WinPath::isUnc(strFrom)) return false;
    fs::path from = WinPath::resolve(strFrom);
    if (!isFile(from)) return false;
    if (strTo.empty()) raise(kErrPathFileAccess, "Path/File access error");
    if (WinPath::isUnc(strTo)) raise(kErrPathNotFound, "Path not found");

    // Looked up once: each look at a name that is not there lists its folder.
    const fs::path resolvedTo = WinPath::resolve(strTo);
    // Renaming a file onto its own name (another case, the same extension) must not delete it.
    std::error_code ec;
    bool sameFile = fs::equivalent(from, resolvedTo, ec) && !ec;
    if (!sameFile) deleteResolved(resolvedTo);

    fs::path to = moveTarget(resolvedTo, strTo);
    fs::rename(from, to, ec);
    if (ec.value() == EXDEV) {
        // Another file system: copy, then remove the original, as a move across drives does.
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(from, ec);
    }
    if (ec) raiseFor(ec, ec.value() == ENOENT && !isFile(from) ? from : to);
    return isFile(to);
}

bool h_fileio::Delete_File(const std::optional<std::string>& strFile)
{
    if (!strFile || strFile->empty()) return false;
    if (WinPath::isUnc(*strFile)) return true;
    deleteResolved(WinPath::resolve(*strFile));
    return true;
}

std::int16_t h_fileio::Dir_File(std::vector<std::string>& a_strArray, const std::string& strFile)
{
    std::string dirText = strFile;
    std::string pattern = "*";
    auto sep = lastSeparator(strFile);
    std::string last = sep == std::string::npos ? strFile : strFile.substr(sep + 1);
    // A pattern with wildcards but no dot ('C:\X\*') still names files in a folder.
    if (strFile.find('.') != std::string::npos || last.find_first_of("*?") != std::string::npos) {
        dirText = sep == std::string::npos ? std::string() : strFile.substr(0, sep == 0 ? 1 : sep);
        if (!last.empty()) pattern = last;
    }
    if (dirText.empty() || WinPath::isUnc(dirText)) return 0;
    fs::path dir = WinPath::resolve(dirText);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return 0;

    auto names = WinPath::listMatches(dir, pattern);
    constexpr std::size_t kMax = std::numeric_limits<std::int16_t>::max();
    if (names.size() > kMax) names.resize(kMax);
    a_strArray = std::move(names);
    return static_cast<std::int16_t>(a_strArray.size());
}

bool h_fileio::Exists_File(const std::optional<std::string>& strFile)
{
    if (!strFile || strFile->empty() || WinPath::isUnc(*strFile)) return false;
    return isFile(WinPath::resolve(*strFile));
}

TextFile h_fileio::Open_TextFile(const std::string& strFileName)
{
    if (strFileName.empty() || WinPath::isUnc(strFileName)) return TextFile{fs::path(strFileName)};
    fs::path p = WinPath::resolve(strFileName);
    if (!isFile(p)) {
        UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    }
    return TextFile{p};
}

TextStream h_fileio::Open_Text(const TextFile& obj_TextFile, bool bLezen)
{
    // The file object already carries a native path.
    if (obj_TextFile.path.empty() || WinPath::isUnc(obj_TextFile.path.string())) return TextStream();
    return TextStream(obj_TextFile.path, bLezen);
}

std::string h_fileio::DriveType(const std::string& strPath)
{
    if (strPath.empty() || WinPath::isUnc(strPath)) return {};
    fs::path p = WinPath::resolve(strPath);
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return {};

    struct statfs fsInfo{};
    if (::statfs(p.c_str(), &fsInfo) != 0) return "U";
    switch (static_cast<std::uint32_t>(fsInfo.f_type)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x564Cu:     // NCP
    case 0x5346414Fu: // AFS
    case 0x73757245u: // Coda
    case 0x00C36400u: // Ceph
        return "N";
    case 0x9660u:     // ISO 9660
    case 0x15013346u: // UDF
        return "C";
    case 0x01021994u: // tmpfs
    case 0x858458F6u: // ramfs
        return "M";
    default:
        break;
    }
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0 && removableDevice(st.st_dev)) return "R";
    return "H";
}

bool h_fileio::Exists_Folder(const std::string& strPad)
{
    if (strPad.empty() || WinPath::isUnc(strPad)) return false;
    std::error_code ec;
    return fs::is_directory(WinPath::resolve(strPad), ec);
}

std::string h_fileio::JustPath(const std::string& strBestandPlaats_Naam)
{
    std::string t = Trim(strBestandPlaats_Naam);
    if (strBestandPlaats_Naam.find('.') != std::string::npos) {
        auto sep = lastSeparator(t);
        return sep == std::string::npos ? std::string() : t.substr(0, sep);
    }
    if (!t.empty() && (t.back() == '\\' || t.back() == '/')) t.pop_back();
    return t;
}

DateTime h_fileio::File_DateTime(const std::string& strFile)
{
    if (strFile.empty() || WinPath::isUnc(strFile)) return DateTime::farFuture();
    fs::path p = WinPath::resolve(strFile);
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return DateTime::farFuture();
    return DateTime::fromSystemTime(std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec));
}

std::string h_fileio::JustStem(const std::string& strBestandPlaats_Naam)
{
    const std::string& s = strBestandPlaats_Naam;
    std::string path = JustPath(s);
    std::string rest = s;
    if (!path.empty()) {
        // JustPath trimmed the text: step over the blanks it dropped, the folders and the separator.
        std::size_t lead = s.find_first_not_of(' ');
        std::size_t from = (lead == std::string::npos ? 0 : lead) + path.size() + 1;
        rest = from < s.size() ? s.substr(from) : std::string();
    }
    auto dot = rest.find('.');
    return dot == std::string::npos ? std::string() : rest.substr(0, dot);
}

std::string h_fileio::JustExt(const std::string& strBestandPlaats_Naam)
{
    auto dot = strBestandPlaats_Naam.find('.');
    return dot == std::string::npos ? std::string() : Trim(strBestandPlaats_Naam.substr(dot + 1));
}

double h_fileio::File_Size(const std::string& strFile)
{
    if (strFile.empty() || WinPath::isUnc(strFile)) return 0.0;
    fs::path p = WinPath::resolve(strFile);
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0.0;
    return static_cast<double>(st.st_size);
}

bool h_fileio::Make_Folder(const std::string& strPad)
{
    if (strPad.empty()) return false;
    if (WinPath::isUnc(strPad)) raise(kErrPathNotFound, "Path not found");
    fs::path p = WinPath::resolve(strPad);
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) raiseFor(ec, p);
    return fs::is_directory(p, ec);
}

#ifndef VELDAR_L01
std::string h_fileio::SetFileExt(const std::string& strFileName, const std::string& strNewExt)
{
    std::string t = Trim(strFileName);
    auto sep = lastSeparator(t);
    // A bare name stays bare: no separator is put before it.
    std::string folder = sep == std::string::npos ? std::string() : t.substr(0, sep + 1);
    std::string name = sep == std::string::npos ? t : t.substr(sep + 1);
    auto dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    std::string newName = folder + name + "." + strNewExt;
    Rename_File(t, newName);
    return newName;
}
#endif

} // namespace veldar
