#pragma once
// The settings object: one property per key of the settings file "QLX_MAIL.Ini".

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veldar {
class IniContents;
}

namespace zendpost {

class Zendpost_Props {
public:
    // The service centre number a new settings file gets for SMS_Centrale.
    static constexpr const char* kDefaultSMS_Centrale = "0653131313";
    // The scrambling key of command-file passwords when the file names none (or an unusable one).
    static constexpr std::int16_t kDefaultScrambleKey = 77;

    Zendpost_Props() = default;
    // Saves the settings when a file is named. Never throws.
    ~Zendpost_Props();

    // Every instance writes its file when it goes away: a copy would write it a second time,
    // possibly with stale values.
    Zendpost_Props(const Zendpost_Props&) = delete;
    Zendpost_Props& operator=(const Zendpost_Props&) = delete;

    // Section "instellingen".
    std::string strEmail_Adres;
    // The sender's name reads with every "@" as a blank; the stored text keeps it.
    std::string strEmail_Afzender() const;
    void setEmail_Afzender(std::string value);
    const std::string& rawEmail_Afzender() const { return m_strEmail_Afzender; }
    std::string strEmail_Reply;
    std::string strSMTP_Host;
    std::string strPOP3_Host;
    std::string strPOP3_Account;
    std::string strPOP3_Pass;
    std::string strSMTP_Account;
    std::string strSMTP_Pass;
    bool bSMTP_authorize = false;
    bool bVersturen_Aan = false;
    std::string strLocatie_Stuurfiles;
    bool bControleren_Aan = false;
    bool bLan = false;
    std::int16_t iControleren_Minuten = 0;
    std::int16_t iControleren_Actie = 0;
    std::string strControleren_Run;
    std::string strVerbinding;
    std::int16_t iMaxTimeOutSecs = 0; // read only: never written back
    std::int16_t iTimeOutUserSetting = 0;
    // Section "Modem".
    std::string strModem_Poort;
    std::string strResetString;
    std::string strInitString;
    std::string strDialString;
    // Section "SMS".
    std::string strSMS_Centrale;
    // 0 none, 1 and 2 the alarm reporter modems, 3 a GSM modem or phone (AT commands).
    std::int16_t iSMSType = 0;
    static constexpr std::int16_t kSMSTypeGsmModem = 3;
    // Section "instellingen" again.
    bool bLogging = false;
    bool bSeparateMail = false;
    bool bPop3port = false;
    bool bSMTPport = false;
    // Ports are unsigned 16-bit: 0 (none given) or 1 to 65535. A value outside that range in
    // the file is logged and the key's default used.
    std::uint16_t iPop3Port = 0;
    std::uint16_t iSMTPPort = 0;

    // Further keys of section "instellingen".
    // "ScrambleKey": the one-byte key K of command-file passwords. Unlike the other members it
    // starts at its default, so that command files read without a settings file still decode.
    std::int16_t iScrambleKey = kDefaultScrambleKey;
    std::string strSMTP_Security;   // "SMTP_Security"
    std::string strPOP3_Security;   // "POP3_Security"
    std::string strCAFile;          // "CAFile": extra CA certificates for TLS peers
    std::string strZipEncryption;   // "ZipEncryption"
    // Commands that print the password, used instead of the stored one ("SMTP_PassCommand",
    // "POP3_PassCommand"); see PasswordCommand.h.
    std::string strSMTP_PassCommand;
    std::string strPOP3_PassCommand;
    // How much one archive may unpack to, in MB ("MaxUnpackMB").
    static constexpr std::int16_t kDefaultMaxUnpackMB = 1024;
    std::int16_t iMaxUnpackMB = kDefaultMaxUnpackMB;
    // Sessions kept for the items that follow: the most messages one SMTP session carries
    // ("SMTP_MaxPerSession") and how long an unused SMTP or FTP session stays open, in
    // milliseconds ("SMTP_KeepOpenMs", "FTP_KeepOpenMs"; 0 ends it after every item).
    static constexpr std::int16_t kDefaultSMTP_MaxPerSession = 100;
    static constexpr std::int16_t kDefaultKeepOpenMs = 2000;
    std::int16_t iSMTP_MaxPerSession = kDefaultSMTP_MaxPerSession;
    std::int16_t iSMTP_KeepOpenMs = kDefaultKeepOpenMs;
    std::int16_t iFTP_KeepOpenMs = kDefaultKeepOpenMs;

    // SFTP (items with SECURE=3): the server's SHA256 host-key fingerprint, trusted instead of
    // ~/.ssh/known_hosts ("SFTP_HostKey"), and a private key to log on with ("SFTP_KeyFile").
    std::string strSFTP_HostKey;
    std::string strSFTP_KeyFile;
    // OAuth2 log-on and the IMAP mailbox (section "instellingen").
    std::string strSMTP_Auth;         // "SMTP_Auth": PASSWORD, XOAUTH2 or OAUTHBEARER
    std::string strPOP3_Auth;         // "POP3_Auth": the same, for the receiving mailbox
    std::string strSMTP_TokenCommand; // "SMTP_TokenCommand": prints the access token
    std::string strPOP3_TokenCommand; // "POP3_TokenCommand"
    // The one SASL mechanism a password log-on uses (GSSAPI, NTLM, EXTERNAL, CRAM-MD5, …);
    // empty: the password mechanisms the server lists, strongest first.
    std::string strSMTP_AuthMech;     // "SMTP_AuthMech"
    std::string strPOP3_AuthMech;     // "POP3_AuthMech", also for IMAP
    std::string strReceive_Protocol;  // "Receive_Protocol": POP3 or IMAP
    std::string strIMAP_Folder;       // "IMAP_Folder"
    std::string strIMAP_Security;     // "IMAP_Security": NONE, STARTTLS or TLS
    std::string strIMAP_MoveTo;       // "IMAP_MoveTo": where handled messages go instead of being deleted
    // "AgentName": this agent's name where several serve one command folder; empty for the
    // sole agent. Letters, digits, "-" and "_" only (others become "_"), at most 32.
    std::string strAgentName;
    // A GSM modem's SIM (section "SMS"): its PIN ("SMS_Pin"), a secret like the passwords, and
    // the most parts one text message may take ("SMS_MaxParts", 1 to 255).
    std::string strSMS_Pin;
    static constexpr std::int16_t kDefaultSMS_MaxParts = 6;
    std::int16_t iSMS_MaxParts = kDefaultSMS_MaxParts;
    // How a failed request is told on the desktop ("FailureNotice"): DESKTOP (the desktop's
    // notification service), TRAY (a message of the tray icon) or NONE.
    std::string strFailureNotice;

    // In-memory only, no key.
    std::string strIniFileName;
    std::string strFouten;
    std::int16_t iLeesFouten = 0;
    bool bGelezen = false;

    // Reads every key; a missing file changes nothing. A missing key reads (and stores) its default.
    void GetIniEntries();
    // Writes every key except "MaxTimeOutSecs".
    void WriteIniEntries();
    // Reads every key of `strFile` as GetIniEntries does, a missing file or key as its read
    // default, and writes nothing, now or later (strIniFileName stays as it is): for a process
    // that only looks, beside the running program.
    void ReadIniEntries(const std::string& strFile);

    // The value of every key taken over from `other`; the file name stays, so a copy made to
    // try settings out never writes.
    void CopyValuesFrom(const Zendpost_Props& other);
    // "Section/Key" of every key, in the order of the file.
    static std::vector<std::string> KeyNames();

private:
    struct Key;
    static std::span<const Key> Keys();

    void ReadKeys(const veldar::IniContents& file);
    // Each read looks the key up in `file`, the settings file as read once by GetIniEntries.
    std::string ReadText(const veldar::IniContents& file, const char* strSection, const char* strKey,
                         const char* strDefault);
    void ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                   const char* strDefault, std::string& target);
    void ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                   const char* strDefault, std::int16_t& target);
    void ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                   const char* strDefault, bool& target);
    void ReadEntry(const veldar::IniContents& file, const char* strSection, const char* strKey,
                   const char* strDefault, std::uint16_t& target);
    void WriteEntry(const char* strSection, const char* strKey, const std::string& source);
    void WriteEntry(const char* strSection, const char* strKey, std::int16_t source);
    void WriteEntry(const char* strSection, const char* strKey, bool source);
    void WriteEntry(const char* strSection, const char* strKey, std::uint16_t source);

    std::string m_strEmail_Afzender;
    // Set while ReadIniEntries reads: missing keys are not written.
    bool m_bReadOnly = false;
};

} // namespace zendpost
