// The settings reader on an arbitrary settings file. What it reads keeps the ranges the
// program relies on; writing the settings back and reading them again gives the same values,
// and a second write changes nothing.

#include "FuzzSupport.h"

#include "settings/Zendpost_Props.h"

#include <cstdint>
#include <string>

namespace {

using zendpost::Zendpost_Props;

// Every value of the object, in one text.
std::string Snapshot(const Zendpost_Props& p)
{
    std::string s;
    const auto add = [&](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) s += v;
        else s += std::to_string(v);
        s += '\x1f';
    };
    add(p.strEmail_Adres), add(p.rawEmail_Afzender()), add(p.strEmail_Reply), add(p.strSMTP_Host);
    add(p.strPOP3_Host), add(p.strPOP3_Account), add(p.strPOP3_Pass), add(p.strSMTP_Account), add(p.strSMTP_Pass);
    add(p.bSMTP_authorize), add(p.bVersturen_Aan), add(p.strLocatie_Stuurfiles), add(p.bControleren_Aan), add(p.bLan);
    add(p.iControleren_Minuten), add(p.iControleren_Actie), add(p.strControleren_Run), add(p.strVerbinding);
    add(p.iMaxTimeOutSecs), add(p.iTimeOutUserSetting), add(p.strModem_Poort), add(p.strResetString);
    add(p.strInitString), add(p.strDialString), add(p.strSMS_Centrale), add(p.iSMSType), add(p.bLogging);
    add(p.bSeparateMail), add(p.bPop3port), add(p.bSMTPport), add(p.iPop3Port), add(p.iSMTPPort), add(p.iScrambleKey);
    add(p.strSMTP_Security), add(p.strPOP3_Security), add(p.strCAFile), add(p.strZipEncryption), add(p.iMaxUnpackMB);
    add(p.iSMTP_MaxPerSession), add(p.iSMTP_KeepOpenMs), add(p.iFTP_KeepOpenMs);
    // OAuth2 log-on and the IMAP mailbox.
    add(p.strSMTP_Auth), add(p.strPOP3_Auth), add(p.strSMTP_TokenCommand), add(p.strPOP3_TokenCommand);
    add(p.strSMTP_AuthMech), add(p.strPOP3_AuthMech);
    add(p.strReceive_Protocol), add(p.strIMAP_Folder), add(p.strIMAP_Security), add(p.strIMAP_MoveTo);
    add(p.strSMS_Pin), add(p.iSMS_MaxParts);
    return s;
}

void CheckRanges(const Zendpost_Props& p)
{
    fuzz::Check(p.iTimeOutUserSetting != 0, "time-out factor 0 would make every deadline 0");
    fuzz::Check(p.iScrambleKey >= 0 && p.iScrambleKey <= 255, "scramble key is not one byte");
    fuzz::Check(p.iMaxUnpackMB > 0, "unpack limit not positive");
    fuzz::Check(p.iSMS_MaxParts >= 1 && p.iSMS_MaxParts <= 255, "message parts not numbered in one byte");
    fuzz::Check(p.iSMTP_MaxPerSession > 0, "a session that may carry no message");
    fuzz::Check(p.iSMTP_KeepOpenMs >= 0 && p.iFTP_KeepOpenMs >= 0, "a negative keep-open time");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto dir = fuzz::FreshFolder("settings");
    const auto file = dir / "QLX_MAIL.Ini";
    fuzz::WriteAll(file, std::string_view(reinterpret_cast<const char*>(data), size));

    std::string first;
    {
        Zendpost_Props props;
        props.strIniFileName = file.string();
        props.GetIniEntries();
        CheckRanges(props);
        first = Snapshot(props);
        // A second read of the file it has just completed with its defaults gives the same.
        props.GetIniEntries();
        fuzz::Check(Snapshot(props) == first, "a second read differs from the first");
        props.WriteIniEntries();
        props.strIniFileName.clear(); // written once, here; not again when it goes away
    }
    const std::string written = fuzz::ReadAll(file);
    {
        Zendpost_Props again;
        again.strIniFileName = file.string();
        again.GetIniEntries();
        fuzz::Check(Snapshot(again) == first, "settings do not read back as written");
        again.WriteIniEntries();
        again.strIniFileName.clear();
    }
    fuzz::Check(fuzz::ReadAll(file) == written, "writing the same settings again changed the file");
    return 0;
}
