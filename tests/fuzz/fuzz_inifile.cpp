// The INI reader and writer on a file whose starting text is arbitrary, through a few writes,
// removals and section listings. Every accepted write reads back as written, is idempotent and
// leaves every other entry as it was; a refused one leaves the file's bytes alone; a removed
// entry is gone; every key a listing names can be read. The file read once answers every
// lookup as the single read does.

#include "FuzzSupport.h"

#include "StringUtil.h"
#include "h_IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a read gives for a key that is absent: the reader's marker for "no value".
constexpr std::string_view kAbsentMarker = "$%&^*(";
constexpr std::size_t kMaxValue = 1999;

std::string TrimBlanks(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Names near the ones a file is likely to hold, so that writes meet existing entries.
std::string PickName(FuzzedDataProvider& in, bool section)
{
    static const char* const kSections[] = {"instellingen", "INSTELLINGEN", " Modem ", "SMS", "a", "[a", "", "a;b"};
    static const char* const kKeys[] = {"key", "KEY", " key\t", "k=v", "[k", ";k", "x y", ""};
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(40);
    return section ? kSections[in.ConsumeIntegralInRange<int>(0, 7)] : kKeys[in.ConsumeIntegralInRange<int>(0, 7)];
}

bool Writable(const std::string& section, const std::string& key)
{
    const std::string s = TrimBlanks(section), k = TrimBlanks(key);
    const auto bad = [](const std::string& t) { return t.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; };
    return !s.empty() && !bad(s) && s.find(']') == std::string::npos && !k.empty() && !bad(k)
        && k.find('=') == std::string::npos && k.front() != '[' && k.front() != ';';
}

bool SameName(const std::string& a, const std::string& b)
{
    return veldar::EqualsNoCase(TrimBlanks(a), TrimBlanks(b));
}

// Whether the key is there at all: a read with a default stores that default only when it
// is not, so the read is done on a copy and the copy compared.
bool Present(const std::filesystem::path& file, const std::string& section, const std::string& key)
{
    const auto probe = file.parent_path() / "probe.ini";
    const std::string before = fuzz::ReadAll(file);
    fuzz::WriteAll(probe, before);
    veldar::h_IniFile().GetIniEntry(section, key, probe.string(), std::string("probe"));
    return fuzz::ReadAll(probe) == before;
}

using Probe = std::pair<std::string, std::string>;

std::vector<std::string> ReadAllProbes(const std::vector<Probe>& probes, const std::string& file)
{
    std::vector<std::string> values;
    for (const auto& [s, k] : probes) values.push_back(veldar::h_IniFile().GetIniEntry(s, k, file));
    return values;
}

// ReadAll against GetIniEntry: the same value, and present exactly where GetIniEntry finds it.
void CheckReadAll(const std::filesystem::path& file, const std::vector<Probe>& probes)
{
    const veldar::IniContents contents = veldar::h_IniFile::ReadAll(file.string());
    const std::vector<std::string> single = ReadAllProbes(probes, file.string());
    const bool checkPresence = fuzz::ReadAll(file).size() < 1000;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const auto found = contents.Find(probes[i].first, probes[i].second);
        const std::string where = probes[i].first + "|" + probes[i].second;
        fuzz::Check(found.value_or("") == single[i], "the file read once gives another value", where);
        // Presence shows only where a read may store its default.
        if (checkPresence && Writable(probes[i].first, probes[i].second))
            fuzz::Check(found.has_value() == Present(file, probes[i].first, probes[i].second),
                        "the file read once finds another set of entries", where);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto dir = fuzz::FreshFolder("ini");
    const auto file = dir / "test.ini";
    const std::string path = file.string();
    fuzz::WriteAll(file, in.ConsumeRandomLengthString(4096));

    // The entries watched for side effects: the names a write may meet, in a few spellings.
    std::vector<Probe> probes;
    for (const char* s : {"instellingen", "Modem", "SMS", "a", "[a"})
        for (const char* k : {"key", "x y", "k", "email_adres"}) probes.emplace_back(s, k);

    veldar::h_IniFile ini;
    for (int step = 0; step < 6 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange<int>(0, 2);
        const std::string section = PickName(in, true);
        const std::string key = PickName(in, false);
        probes.emplace_back(section, key);
        CheckReadAll(file, probes);
        probes.pop_back();
        const std::string before = fuzz::ReadAll(file);

        if (op == 2) {
            std::vector<std::string> names;
            const std::int16_t count = ini.Get_IniSection(names, section, path);
            fuzz::Check(count >= 0 && static_cast<std::size_t>(count) == names.size(), "listing count and names differ");
            fuzz::Check(fuzz::ReadAll(file) == before, "a listing changed the file");
            // Zero-separated listings cannot carry a name with a zero byte in it; a long
            // listing is cut, which may cut its last name.
            const bool checkable = before.find('\0') == std::string::npos && before.size() < 1000;
            for (const auto& name : names) {
                fuzz::Check(!veldar::Trim(name).empty() && name.find('=') == std::string::npos, "listed name not a key", name);
                if (checkable) fuzz::Check(Present(file, section, name), "listed key cannot be read", name);
            }
            continue;
        }

        const std::vector<std::string> others = ReadAllProbes(probes, path);
        std::optional<std::string> value;
        if (op == 0) value = in.ConsumeBool() ? in.ConsumeRandomLengthString(2100) : std::string(" v\t");
        const bool valueOk = !value || value->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
        const std::int16_t rc = ini.WriteIniEntry(value, section, key, path);

        if (!Writable(section, key) || !valueOk) {
            fuzz::Check(rc == 0, "a write of an unreadable name or value was accepted", section + "|" + key);
            fuzz::Check(fuzz::ReadAll(file) == before, "a refused write changed the file");
            continue;
        }
        fuzz::Check(rc == 1, "a valid write failed", section + "|" + key);

        const std::string got = ini.GetIniEntry(section, key, path);
        if (value) {
            std::string expect = TrimBlanks(*value).substr(0, kMaxValue);
            if (expect == kAbsentMarker) expect.clear();
            fuzz::Check(got == expect, "value does not read back as written", got + "|" + expect);
            // Writing the same again changes nothing.
            const std::string after = fuzz::ReadAll(file);
            fuzz::Check(ini.WriteIniEntry(value, section, key, path) == 1, "a repeated write failed");
            fuzz::Check(fuzz::ReadAll(file) == after, "a repeated write changed the file");
        } else {
            fuzz::Check(got.empty(), "a removed entry still has a value", got);
            fuzz::Check(!Present(file, section, key), "a removed entry is still there", key);
        }

        const std::vector<std::string> now = ReadAllProbes(probes, path);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            if (SameName(probes[i].first, section) && SameName(probes[i].second, key)) continue;
            fuzz::Check(now[i] == others[i], "a write changed another entry", probes[i].first + "|" + probes[i].second);
        }
    }
    return 0;
}
