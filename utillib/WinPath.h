#pragma once
// Paths from command files and settings are Windows paths. This turns them into paths of
// this machine: "\" is a separator, "X:" is the drive root, and a component or pattern
// that has no exact match is matched without regard to case, as Windows would.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace veldar {

class WinPath {
public:
    // $ZENDPOST_ROOT, else $HOME, else "/".
    static std::filesystem::path driveRoot();
    // Letters mapped elsewhere than the drive root (the [Drives] setting); set at start-up.
    static void setDriveMap(std::map<char, std::filesystem::path> map);
    static std::filesystem::path driveFor(char letter);
    // The letters the map sets, upper case and sorted.
    static std::vector<char> mappedLetters();

    // A Windows-style or native path as a native path. Each existing component is taken
    // exactly when it exists so, otherwise case-insensitively; the rest is kept as given.
    // "\\server\share\..." is left as it is. "." and ".." are read by the text and ".."
    // never climbs above the drive's root (or "/", or the start of a relative path).
    static std::filesystem::path resolve(const std::string& path);
    static std::string resolveText(const std::string& path) { return resolve(path).string(); }
    // "\\server\share\...": a share this machine cannot reach by that name.
    static bool isUnc(const std::string& path);

    // Windows pattern match of one name, without regard to case: "*" and "?"; "*.*"
    // matches every name, also names without a dot.
    static bool matchPattern(const std::string& pattern, const std::string& name);
    // Names of the files in folder `dir` (already native) that match `pattern`, sorted.
    static std::vector<std::string> listMatches(const std::filesystem::path& dir, const std::string& pattern);

    // A name from outside (mail attachment, FTP listing, zip member) as a bare file name:
    // no folders, no "..", no absolute path, no device name. "" when nothing usable is left.
    static std::string bareFileName(const std::string& name);
};

} // namespace veldar
