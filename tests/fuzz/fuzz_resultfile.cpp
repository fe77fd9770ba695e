// The result writer: a request with arbitrary field texts written by SchrijfResult, and an
// arbitrary unreadable command file answered by SchrijfFoutResult. Every result file must read
// back through the command-file reader as what was written (no line of it planted by a value,
// passwords exact, configured secrets nowhere), sit under its own name with no work file left,
// and the answer to a broken file must carry its header and the error.

#include "FuzzProps.h"
#include "FuzzSupport.h"

#include "commands/CommandFile.h"
#include "commands/ResultFile.h"
#include "commands/LinkedList.h"
#include "commands/ResultCodes.h"
#include "log/LogMessages.h"
#include "settings/Zendpost_Props.h"

#include "RunError.h"
#include "StringUtil.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zendpost;

// Without a configured secret every field must come back; with one, a mask may also hit a
// number or a coded word (a password "2024" hides a year), so only texts are compared then.
bool g_exact = true;

const Zendpost_Props& Props() { return fuzz::CommandProps(); }

// What the writer makes of a value: one line, secrets masked; the reader trims it.
std::string AsRead(const std::string& value)
{
    std::string v = value;
    std::replace_if(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return veldar::Trim(MaskSecrets(v));
}

std::optional<std::string> AsReadOpt(const std::optional<std::string>& value)
{
    if (!value) return std::nullopt;
    std::string v = AsRead(*value);
    if (v.empty()) return std::nullopt; // "KEY=" carries no value
    return v;
}

// A text field: absent, empty, a word the reader knows, or anything.
std::optional<std::string> Text(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return std::nullopt;
    case 1: return std::string();
    case 2: return std::string(" JA ");
    default: return in.ConsumeRandomLengthString(80);
    }
}

std::string LoginReq(const std::string& v)
{
    const std::string u = veldar::ToUpper(v);
    if (u == "JA" || u == "AAN" || u == "1") return "1";
    if (u == "NEE" || u == "UIT" || u == "0") return "0";
    return v;
}

// The entries of one section of a written result, keys upper-cased, in file order.
std::multimap<std::string, std::string> Section(const std::vector<std::string>& lines, const std::string& name)
{
    std::multimap<std::string, std::string> entries;
    bool inside = false;
    for (const auto& line : lines) {
        if (!line.empty() && line[0] == '[') {
            inside = veldar::ToUpper(line) == "[" + name + "]";
            continue;
        }
        if (!inside) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) fuzz::Fail("result line without =", line);
        entries.emplace(veldar::ToUpper(veldar::Trim(line.substr(0, eq))), veldar::Trim(line.substr(eq + 1)));
    }
    return entries;
}

std::vector<std::string> SectionNames(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    for (const auto& line : lines)
        if (!line.empty() && line[0] == '[') names.push_back(line);
    return names;
}

void CheckNoSecret(const std::string& text, const std::string& secret)
{
    if (secret.empty()) return;
    for (const auto& line : CommandFileLines(text)) {
        const std::string upper = veldar::ToUpper(line);
        // The scrambled passwords are the requester's own and pass unmasked.
        if (upper.starts_with("PASSWORD=") || upper.starts_with("ZIP_PASS=")) continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos && line.find(secret, eq + 1) != std::string::npos)
            fuzz::Fail("a configured secret reached the result", line);
    }
}

// Only these result files exist in the folder: no work file is left behind.
void CheckFolder(const std::filesystem::path& dir, const std::vector<std::string>& expected)
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    std::string list;
    for (const auto& f : found) list += f + " ";
    fuzz::Check(found == expected, "unexpected files beside the result", list);
}

OpdrachtItem MakeItem(FuzzedDataProvider& in)
{
    OpdrachtItem item;
    item.actie = static_cast<RecvAct>(in.PickValueInArray({0, 1, 2, 4, 8, 16, 32}));
    item.adres = Text(in);
    item.applicatie = Text(in);
    item.bestand = Text(in);
    item.bestanden = Text(in);
    item.bestandsnaam = Text(in);
    item.criterium = in.ConsumeBool() ? RecvCriterium::cOr : RecvCriterium::cAnd;
    item.email_adres = Text(in);
    item.herhaal_actie = static_cast<OpdrHerhaal>(in.ConsumeIntegralInRange<int>(0, 2));
    item.ID = Text(in);
    item.lan = static_cast<std::int16_t>(in.ConsumeIntegralInRange<int>(-1, 1));
    item.locatie = Text(in);
    item.login_req = Text(in);
    item.melding = Text(in);
    item.nieuwste = in.ConsumeBool() ? RecvNieuwste::Ja : RecvNieuwste::Nee;
    item.onderwerp = Text(in);
    item.opdracht = static_cast<OpdrTypes>(in.PickValueInArray({0, 1, 8, 32, 64, 128, 256, 1024}));
    item.overschrijven = static_cast<OpdrOverschrijven>(in.ConsumeIntegralInRange<int>(0, 2));
    item.Password = Text(in);
    item.pogingen = in.ConsumeIntegral<std::int16_t>();
    item.result_pog = in.ConsumeIntegral<std::int16_t>();
    item.resultaat = static_cast<AllErrors>(in.ConsumeIntegralInRange<int>(0, 30));
    item.ServerName = Text(in);
    item.terugmelding = Text(in);
    item.type = static_cast<SendMailType>(in.ConsumeIntegralInRange<int>(0, 2));
    item.UserName = Text(in);
    item.verwijder = in.ConsumeBool() ? SendRecvVerwijder::verwijder : SendRecvVerwijder::Bewaar;
    item.zip = in.ConsumeBool() ? MailZip::Ja : MailZip::Nee;
    item.unzip = in.ConsumeBool() ? MailZip::Ja : MailZip::Nee;
    item.zip_pass = Text(in);
    item.vanaf_datum = std::to_string(in.ConsumeIntegralInRange<int>(1901, 9999)) +
                       std::to_string(in.ConsumeIntegralInRange<int>(10, 12)) +
                       std::to_string(in.ConsumeIntegralInRange<int>(10, 31));
    item.email_apart = in.ConsumeBool();
    item.ftp_pasv = static_cast<std::int16_t>(in.ConsumeIntegralInRange<int>(0, 1));
    item.secure = in.ConsumeIntegral<std::int16_t>();
    item.BCC = Text(in);
    item.CC = Text(in);
    return item;
}

#define SAME_TEXT(field) fuzz::Check(got.field == AsReadOpt(sent.field), "field differs: " #field, got.field.value_or("<none>"))

void CompareItem(const OpdrachtItem& sent, const OpdrachtItem& got, const std::multimap<std::string, std::string>& raw)
{
    SAME_TEXT(adres);
    SAME_TEXT(applicatie);
    SAME_TEXT(bestandsnaam);
    SAME_TEXT(email_adres);
    SAME_TEXT(ID);
    SAME_TEXT(melding);
    SAME_TEXT(onderwerp);
    SAME_TEXT(ServerName);
    SAME_TEXT(terugmelding);
    SAME_TEXT(UserName);
    SAME_TEXT(BCC);
    SAME_TEXT(CC);
    // Paths are resolved again on reading, as in any command file.
    const auto bestand = AsReadOpt(sent.bestand);
    fuzz::Check(got.bestand == (bestand ? std::optional(Maak_VastPad(*bestand, Props())) : std::nullopt), "field differs: bestand");
    const auto locatie = AsReadOpt(sent.locatie);
    fuzz::Check(got.locatie == (locatie ? std::optional(Maak_VastPad(*locatie, Props())) : std::nullopt), "field differs: locatie");
    const auto login = AsReadOpt(sent.login_req);
    fuzz::Check(got.login_req == (login ? std::optional(LoginReq(*login)) : std::nullopt), "field differs: login_req");

    // Passwords travel scrambled and come back byte for byte.
    const auto secret = [](const std::optional<std::string>& v) { return v && !v->empty() ? v : std::nullopt; };
    fuzz::Check(got.Password == secret(sent.Password), "password differs");
    fuzz::Check(got.zip_pass == secret(sent.zip_pass), "zip password differs");

    if (!g_exact) return;
    fuzz::Check(got.actie == sent.actie && got.criterium == sent.criterium && got.herhaal_actie == sent.herhaal_actie
                    && got.lan == sent.lan && got.nieuwste == sent.nieuwste && got.opdracht == sent.opdracht
                    && got.overschrijven == sent.overschrijven && got.type == sent.type && got.verwijder == sent.verwijder
                    && got.zip == sent.zip && got.unzip == sent.unzip && got.email_apart == sent.email_apart
                    && got.ftp_pasv == sent.ftp_pasv,
                "a coded field differs");
    fuzz::Check(got.secure == sent.secure, "secure differs");
    fuzz::Check(got.pogingen == (sent.pogingen > 0 ? sent.pogingen : 3), "attempts differ");
    fuzz::Check(got.vanaf_datum == sent.vanaf_datum, "date differs", got.vanaf_datum);

    const auto one = [&](const char* key) {
        fuzz::Check(raw.count(key) == 1, "key not written once", key);
        return raw.find(key)->second;
    };
    fuzz::Check(veldar::Val(one("RESULTAAT")) == static_cast<double>(sent.resultaat), "result code differs");
    fuzz::Check(veldar::Val(one("RESULT_POG")) == sent.result_pog, "attempts made differ");

    // The files produced: one BESTANDn per name before the last ";".
    std::vector<std::string> names;
    if (sent.bestanden) {
        const auto last = sent.bestanden->rfind(';');
        if (last != std::string::npos && last > 0) {
            std::string list = sent.bestanden->substr(0, last);
            std::size_t from = 0;
            for (;;) {
                const auto sep = list.find(';', from);
                names.push_back(list.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
                if (sep == std::string::npos) break;
                from = sep + 1;
            }
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        fuzz::Check(one(("BESTAND" + std::to_string(i + 1)).c_str()) == AsRead(names[i]), "file name differs", names[i]);
    fuzz::Check(raw.count("BESTAND" + std::to_string(names.size() + 1)) == 0, "a file name too many");
}

void FuzzSchrijfResult(FuzzedDataProvider& in, const std::filesystem::path& dir, const std::string& secret)
{
    const std::string resultPath = (dir / "RESULT.INI").string();
    LinkedList list;
    OpdrachtHeader header;
    header.omschrijving = in.ConsumeRandomLengthString(60);
    header.ID = in.ConsumeRandomLengthString(30);
    header.van = in.ConsumeRandomLengthString(30);
    header.aan = in.ConsumeRandomLengthString(30);
    header.terugmelding = resultPath;
    header.pogingen = in.ConsumeIntegral<std::int16_t>();
    const LinkedListItem top = list.Add({}, false, "", std::any(header));
    std::vector<OpdrachtItem> items;
    const int count = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count; ++i) {
        items.push_back(MakeItem(in));
        list.Add(top, true, "", std::any(items.back()));
    }

    fuzz::Check(SchrijfResult(list, top.NodeIndex(), Props()), "SchrijfResult failed");
    CheckFolder(dir, {"RESULT.INI"});
    const std::string text = fuzz::ReadAll(dir / "RESULT.INI");
    CheckNoSecret(text, secret);

    const auto lines = CommandFileLines(text);
    std::vector<std::string> expectSections = {"[OPDRACHT]"};
    if (count > 0) expectSections.push_back("[ITEMS]");
    for (int i = 1; i <= count; ++i) expectSections.push_back("[ITEM" + std::to_string(i) + "]");
    fuzz::Check(SectionNames(lines) == expectSections, "the result's sections differ from the request's");

    try {
        const auto got = LeesOpdrachtHeader(lines, Props());
        fuzz::Check(got.has_value(), "result without header");
        // Addressee and sender change places in an answer.
        fuzz::Check(got->omschrijving == AsRead(header.omschrijving) && got->ID == AsRead(header.ID)
                        && got->van == AsRead(header.aan) && got->aan == AsRead(header.van),
                    "header differs");
        fuzz::Check(got->terugmelding == AsRead(resultPath), "result address differs", got->terugmelding);
        fuzz::Check(!g_exact || got->pogingen == header.pogingen, "header attempts differ");

        const auto names = LeesOpdrachtItems(lines);
        fuzz::Check(names.size() == items.size(), "item count differs");
        for (std::size_t i = 0; i < names.size(); ++i) {
            fuzz::Check(names[i] == "ITEM" + std::to_string(i + 1), "item name differs", names[i]);
            const auto item = LeesOpdrachtItem(lines, names[i], resultPath, got->pogingen, Props());
            fuzz::Check(item.has_value(), "item section missing", names[i]);
            CompareItem(items[i], *item, Section(lines, names[i]));
        }
    } catch (const veldar::RunError& e) {
        fuzz::Fail("a result file does not read as a command file", e.what());
    }
}

// Lines that name a result file are taken out, so that no input can send the answer outside
// the scratch folder; one naming the scratch folder goes in where the fuzzer says.
void FuzzSchrijfFoutResult(FuzzedDataProvider& in, const std::filesystem::path& dir, const std::string& secret)
{
    const std::string resultPath = (dir / "FOUT.INI").string();
    const std::string melding = in.ConsumeRandomLengthString(100);
    const auto at = in.ConsumeIntegral<std::uint8_t>();
    std::vector<std::string> lines = CommandFileLines(in.ConsumeRemainingBytesAsString());
    std::erase_if(lines, [](const std::string& l) { return veldar::ToUpper(l).find("TERUGMELDING") != std::string::npos; });
    lines.insert(lines.begin() + std::min<std::size_t>(at, lines.size()), "TERUGMELDING=" + resultPath);

    // Where the reader would find the header: the first line opening it.
    std::optional<std::size_t> header;
    for (std::size_t i = 0; i < lines.size() && !header; ++i)
        if (veldar::ToUpper(lines[i]).starts_with("[OPDRACHT]")) header = i;
    bool named = false;
    if (header)
        for (std::size_t i = *header + 1; i < lines.size() && !(lines[i].size() && lines[i][0] == '['); ++i)
            named = named || lines[i] == "TERUGMELDING=" + resultPath;

    const bool written = SchrijfFoutResult(lines, melding, Props());
    fuzz::Check(written == named, "an answer was written without an address, or not with one");
    if (!written) {
        CheckFolder(dir, {});
        return;
    }
    CheckFolder(dir, {"FOUT.INI"});
    const std::string text = fuzz::ReadAll(dir / "FOUT.INI");
    CheckNoSecret(text, secret);
    const auto out = CommandFileLines(text);
    fuzz::Check(SectionNames(out) == std::vector<std::string>{"[OPDRACHT]"}, "the answer has other sections");
    const auto entries = Section(out, "OPDRACHT");
    const auto one = [&](const char* key) {
        fuzz::Check(entries.count(key) == 1, "key not written once", key);
        return entries.find(key)->second;
    };
    fuzz::Check(one("MELDING") == AsRead(melding), "message differs", one("MELDING"));
    fuzz::Check(!g_exact || veldar::Val(one("RESULTAAT")) == static_cast<double>(AllErrors::GeneralError),
                "result code differs");
    fuzz::Check(one("TERUGMELDING") == AsRead(resultPath), "result address differs");
    try {
        fuzz::Check(LeesOpdrachtHeader(out, Props()).has_value(), "the answer has no header");
    } catch (const veldar::RunError& e) {
        fuzz::Fail("an answer does not read as a command file", e.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto dir = fuzz::FreshFolder("result");
    // A configured password must not reach a result: one of three characters or more (shorter
    // ones are not masked, they would blank out words) without "*" (the mask could spell it).
    std::string secret = in.ConsumeRandomLengthString(12);
    if (secret.size() < 3 || secret.find('*') != std::string::npos) secret.clear();
    g_exact = secret.empty();
    SetSecrets(secret.empty() ? std::vector<std::string>{} : std::vector<std::string>{secret});

    if (in.ConsumeBool()) FuzzSchrijfResult(in, dir, secret);
    else FuzzSchrijfFoutResult(in, dir, secret);
    return 0;
}
