#include "settings/Zendpost_Props.h"

#include "log/LogMessages.h"

#include "StringUtil.h"
#include "h_IniFile.h"
#include "h_fileio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <variant>

namespace zendpost {

namespace {

constexpr const char* kInstellingen = "instellingen";
constexpr const char* kModem = "Modem";
constexpr const char* kSMS = "SMS";

// Numbers beyond the 16-bit range are pinned to its ends rather than wrapped, so a port of
// 70000 reads as 32767 (an obviously wrong port) instead of some other valid-looking one.
std::int16_t ToInt16(double value)
{
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max();
    // Halves go to the even neighbour, as the integer conversion of the settings always did.
    const double rounded = std::nearbyint(value);
    return static_cast<std::int16_t>(std::clamp(rounded, lo, hi));
}

} // namespace

struct Zendpost_Props::Key {
    const char* section;
    const char* key;
    const char* readDefault;
    std::variant<std::string Zendpost_Props::*, std::int16_t Zendpost_Props::*, bool Zendpost_Props::*,
                 std::uint16_t Zendpost_Props::*>
        field;
    bool written = true;
};

std::span<const Zendpost_Props::Key> Zendpost_Props::Keys()
{
    using P = Zendpost_Props;
    // The order of the file; read and written in this order.
    static const Key keys[] = {
        {kInstellingen, "email_adres", "", &P::strEmail_Adres},
        {kInstellingen, "Email_Afzender", "", &P::m_strEmail_Afzender},
        {kInstellingen, "email_reply", "", &P::strEmail_Reply},
        {kInstellingen, "SMTP_Host", "", &P::strSMTP_Host},
        {kInstellingen, "POP3_Host", "", &P::strPOP3_Host},
        {kInstellingen, "POP3_Account", "", &P::strPOP3_Account},
        {kInstellingen, "POP3_Pass", "", &P::strPOP3_Pass},
        {kInstellingen, "SMTP_Account", "", &P::strSMTP_Account},
        {kInstellingen, "SMTP_Pass", "", &P::strSMTP_Pass},
        {kInstellingen, "SMTP_Authorize", "NEE", &P::bSMTP_authorize},
        {kInstellingen, "Versturen_Aan", "", &P::bVersturen_Aan},
        {kInstellingen, "Locatie_Stuurfiles", "c:\\veldar32\\scheduler\\zendpost\\", &P::strLocatie_Stuurfiles},
        {kInstellingen, "Controleren_Aan", "", &P::bControleren_Aan},
        {kInstellingen, "Lan", "", &P::bLan},
        {kInstellingen, "Controleren_Minuten", "", &P::iControleren_Minuten},
        {kInstellingen, "Controleren_Actie", "", &P::iControleren_Actie},
        {kInstellingen, "Controleren_Run", "", &P::strControleren_Run},
        {kInstellingen, "Verbinding", "", &P::strVerbinding},
        {kInstellingen, "MaxTimeOutSecs", "600", &P::iMaxTimeOutSecs, false},
        {kInstellingen, "TimeOutUserSetting", "1", &P::iTimeOutUserSetting},
        {kModem, "Modem_Poort", "COM1", &P::strModem_Poort},
        {kModem, "ResetString", "ATZ", &P::strResetString},
        {kModem, "InitString", "AT&F", &P::strInitString},
        {kModem, "DialString", "ATDT", &P::strDialString},
        {kSMS, "SMS_Centrale", kDefaultSMS_Centrale, &P::strSMS_Centrale},
        {kSMS, "SMS_Type", "0", &P::iSMSType},
        {kInstellingen, "ExtraLog", "NEE", &P::bLogging},
        {kInstellingen, "SMTP_Separte", "NEE", &P::bSeparateMail},
        {kInstellingen, "POP3_ALT", "NEE", &P::bPop3port},
        {kInstellingen, "SMTP_ALT", "NEE", &P::bSMTPport},
        {kInstellingen, "POP3_Port", "110", &P::iPop3Port},
        {kInstellingen, "SMTP_Port", "25", &P::iSMTPPort},
        {kInstellingen, "ScrambleKey", "77", &P::iScrambleKey},
        {kInstellingen, "SMTP_Security", "NONE", &P::strSMTP_Security},
        {kInstellingen, "POP3_Security", "NONE", &P::strPOP3_Security},
        {kInstellingen, "CAFile", "", &P::strCAFile},
        {kInstellingen, "ZipEncryption", "AES256", &P::strZipEncryption},
        {kInstellingen, "MaxUnpackMB", "1024", &P::iMaxUnpackMB},
        {kInstellingen, "SMTP_MaxPerSession", "100", &P::iSMTP_MaxPerSession},
        {kInstellingen, "SMTP_KeepOpenMs", "2000", &P::iSMTP_KeepOpenMs},
        {kInstellingen, "FTP_KeepOpenMs", "2000", &P::iFTP_KeepOpenMs},
        {kInstellingen, "SMTP_PassCommand", "", &P::strSMTP_PassCommand},
        {kInstellingen, "POP3_PassCommand", "", &P::strPOP3_PassCommand},
        {kInstellingen, "SFTP_HostKey", "", &P::strSFTP_HostKey},
        {kInstellingen, "SFTP_KeyFile", "", &P::strSFTP_KeyFile},
        // OAuth2 log-on and the IMAP mailbox.
        {kInstellingen, "SMTP_Auth", "PASSWORD", &P::strSMTP_Auth},
        {kInstellingen, "POP3_Auth", "PASSWORD", &P::strPOP3_Auth},
        {kInstellingen, "SMTP_TokenCommand", "", &P::strSMTP_TokenCommand},
        {kInstellingen, "POP3_TokenCommand", "", &P::strPOP3_TokenCommand},
        {kInstellingen, "SMTP_AuthMech", "", &P::strSMTP_AuthMech},
        {kInstellingen, "POP3_AuthMech", "", &P::strPOP3_AuthMech},
        {kInstellingen, "Receive_Protocol", "POP3", &P::strReceive_Protocol},
        {kInstellingen, "IMAP_Folder", "INBOX", &P::strIMAP_Folder},
        {kInstellingen, "IMAP_Security", "NONE", &P::strIMAP_Security},
        {kInstellingen, "IMAP_MoveTo", "", &P::strIMAP_MoveTo},
        {kInstellingen, "AgentName", "", &P::strAgentName},
        // A GSM modem's SIM.
        {kSMS, "SMS_Pin", "", &P::strSMS_Pin},
        {kSMS, "SMS_MaxParts", "6", &P::iSMS_MaxParts},
        {kInstellingen, "FailureNotice", "DESKTOP", &P::strFailureNotice},
    };
    return keys;
}

Zendpost_Props::~Zendpost_Props()
{
    if (strIniFileName.empty()) return;
    try {
        WriteIniEntries();
    } catch (...) {
        // A settings object going away must not take its owner with it.
    }
}

std::string Zendpost_Props::strEmail_Afzender() const
{
    std::string shown = m_strEmail_Afzender;
    std::replace(shown.begin(), shown.end(), '@', ' ');
    return shown;
}

void Zendpost_Props::setEmail_Afzender(std::string value) { m_strEmail_Afzender = std::move(value); }

void Zendpost_Props::GetIniEntries()
{
    // Without a file the values of a new object stay: the read defaults would otherwise
    // create the file here.
    if (strIniFileName.empty() || !veldar::h_fileio().Exists_File(strIniFileName)) return;

    // One reading serves every key: the file only changes below where a key is missing, and
    // then only by that key.
    ReadKeys(veldar::h_IniFile::ReadAll(strIniFileName));
}

void Zendpost_Props::ReadIniEntries(const std::string& strFile)
{
    m_bReadOnly = true;
    // No file reads as one without keys.
    ReadKeys(strFile.empty() || !veldar::h_fileio().Exists_File(strFile) ? veldar::IniContents()
                                                                       : veldar::h_IniFile::ReadAll(strFile));
    m_bReadOnly = false;
}

void Zendpost_Props::ReadKeys(const veldar::IniContents& file)
{
    for (const Key& k : Keys()) {
        std::visit([&](auto member) { ReadEntry(file, k.section, k.key, k.readDefault, this->*member); }, k.field);
    }
    if (iTimeOutUserSetting == 0) iTimeOutUserSetting = 1;
    // The key is one byte; anything else cannot match what the requesting programs use.
    if (iScrambleKey < 0 || iScrambleKey > 255) iScrambleKey = kDefaultScrambleKey;
    if (iMaxUnpackMB <= 0) iMaxUnpackMB = kDefaultMaxUnpackMB;
    // The name becomes part of file names in a shared folder.
    strAgentName = veldar::Trim(strAgentName);
    if (strAgentName.size() > 32) strAgentName.resize(32);
    for (char& c : strAgentName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    // The header that joins the parts numbers them in one byte.
    if (iSMS_MaxParts < 1 || iSMS_MaxParts > 255) iSMS_MaxParts = kDefaultSMS_MaxParts;
    if (iSMTP_MaxPerSession <= 0) iSMTP_MaxPerSession = kDefaultSMTP_MaxPerSession;
    if (iSMTP_KeepOpenMs < 0) iSMTP_KeepOpenMs = kDefaultKeepOpenMs;
    if (iFTP_KeepOpenMs < 0) iFTP_KeepOpenMs = kDefaultKeepOpenMs;
}

void Zendpost_Props::WriteIniEntries()
{
    if (strIniFileName.empty()) return;
    for (const Key& k : Keys()) {
        if (!k.written) continue;
        std::visit([&](auto member) { WriteEntry(k.section, k.key, this->*member); }, k.field);
    }
}

void Zendpost_Props::CopyValuesFrom(const Zendpost_Props& other)
{
    for (const Key& k : Keys()) std::visit([&](auto member) { this->*member = other.*member; }, k.field);
}

std::vector<std::string> Zendpost_Props::KeyNames()
{
    std::vector<std::string> names;
    for (const Key& k : Keys()) names.push_back(std::string(k.section) + "/" + k.key);
    return names;
}

// What GetIniEntry gives: the stored text, or the default, which is then stored.
std::string Zendpost_Props::ReadText(const veldar::IniContents& file, const char* strSection, const char* strKey,
                                     const char* strDefault)
{
    if (auto value = file.Find(strSection, strKey)) return *value;
    if (!m_bReadOnly) veldar::h_IniFile().WriteIniEntry(std::string(strDefault), strSection, strKey, strIniFileName);
    return strDefault;
}

void Zendpost_Props::ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                               const char* strDefault, std::string& target)
{
    target = ReadText(file, strSection, strKey, strDefault);
}

void Zendpost_Props::ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                               const char* strDefault, std::int16_t& target)
{
    target = ToInt16(veldar::Val(ReadText(file, strSection, strKey, strDefault)));
}

void Zendpost_Props::ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                               const char* strDefault, bool& target)
{
    const std::string value = veldar::ToUpper(veldar::Trim(ReadText(file, strSection, strKey, strDefault)));
    target = value == "JA" || value == "AAN";
}

void Zendpost_Props::ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                               const char* strDefault, std::uint16_t& target)
{
    const std::string text = ReadText(file, strSection, strKey, strDefault);
    const double value = std::nearbyint(veldar::Val(text));
    if (value >= 0 && value <= std::numeric_limits<std::uint16_t>::max()) {
        target = static_cast<std::uint16_t>(value);
        return;
    }
    // Pinning to the range would connect to a port nobody named; the default at least is a
    // known one, and the log says why.
    target = static_cast<std::uint16_t>(veldar::Val(strDefault));
    LogLine(std::string(strKey) + "=" + veldar::Trim(text) + " is not a port number (1-65535): " + strDefault +
                " is used",
            lvlserious, true);
}

void Zendpost_Props::WriteEntry(const char* strSection, const char* strKey, const std::string& source)
{
    veldar::h_IniFile().WriteIniEntry(source, strSection, strKey, strIniFileName);
}

void Zendpost_Props::WriteEntry(const char* strSection, const char* strKey, std::int16_t source)
{
    veldar::h_IniFile().WriteIniEntry(std::to_string(source), strSection, strKey, strIniFileName);
}

void Zendpost_Props::WriteEntry(const char* strSection, const char* strKey, std::uint16_t source)
{
    veldar::h_IniFile().WriteIniEntry(std::to_string(source), strSection, strKey, strIniFileName);
}

void Zendpost_Props::WriteEntry(const char* strSection, const char* strKey, bool source)
{
    veldar::h_IniFile().WriteIniEntry(std::string(source ? "JA" : "NEE"), strSection, strKey, strIniFileName);
}

} // namespace zendpost
