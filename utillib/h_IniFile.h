#pragma once
// INI-style profile files read and written over their text, with the semantics of the
// Windows profile functions. Holds no state: each call opens, reads or changes the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veldar {

#ifndef VELDAR_L01
// One reading of a whole INI file, for callers that look up many entries: each lookup
// answers what GetIniEntry would for the file as it was read.
class IniContents {
public:
    // The entry's value, or nothing where GetIniEntry would find the entry absent.
    std::optional<std::string> Find(const std::string& strSection, const std::string& strEntry) const;

private:
    friend class h_IniFile;
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections_;
};
#endif

class h_IniFile {
public:
    // A null default (std::nullopt) stores nothing and returns "".
    std::string GetIniEntry(const std::string& strSection, const std::string& strEntry,
                            const std::string& strIniFile,
                            const std::optional<std::string>& strDef_Value = std::nullopt);
    std::int16_t Get_IniSection(std::vector<std::string>& a_strEntry, const std::string& strSection,
                                const std::string& strIniFile);
    // A null value removes the entry.
    std::int16_t WriteIniEntry(const std::optional<std::string>& strValue, const std::string& strSection,
                               const std::string& strEntry, const std::string& strIniFile);
#ifndef VELDAR_L01
    // The whole file read once; a missing or unreadable file gives contents without entries.
    static IniContents ReadAll(const std::string& strIniFile);
    // On this platform: the serial ports of the machine, whatever the key.
    std::vector<std::string> GetKeys(std::int32_t rkc, const std::string& sKey);
    // The serial device nodes (ttyS*, ttyUSB*, ttyACM*) present in `devDir`, as full paths,
    // in natural order (ttyS2 before ttyS10).
    static std::vector<std::string> SerialPorts(const std::filesystem::path& devDir = "/dev");
#endif
};

} // namespace veldar
