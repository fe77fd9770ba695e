/*
 * Runs the FTP and SFTP send and receive procedure as a state machine: NetMachine_Dostate hands
 * the current state to Step, whose Step… method does one piece of work per call and sets the next
 * state. A step that waits on the FtpClient, the staging jobs or a time limit returns with the
 * state unchanged and is called again. Sending goes connect, log-in check, pack, optional name
 * check, upload, wait, optional local delete, disconnect; receiving goes connect, log-in check,
 * list, then one retrieve-and-deliver per call, optional server delete, report, disconnect. The
 * steps share the NetMachineData record (file list, index, result, message), the staging folder,
 * the client's session and the collected results and errors.
 */
#include "FtpTransfer.h"

#include "NetFiles.h"
#include "NetMachine.h"
#include "NetProcedure.h"
#include "commands/OpdrachtRecords.h"
#include "network/TransferClients.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "network/transfer/FtpClient.h"
#include "log/LogMessages.h"

#include "RunError.h"
#include "StateMchn.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "DateTime.h"
#include "DurableFile.h"
#include "h_Basis.h"
#include "h_DatumTijd.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

// The fixed texts put in strMelding and the log; kTransferErrors is followed by the collected
// transfer errors joined with "/".
constexpr const char* kProcessingError = "Error while processing files";
constexpr const char* kUnexpected = "An unexpected error has occurred!";
constexpr const char* kTransferErrors = "Error(s) occured while transferring files";

// A failure with what the server answered to the command that failed, so that the requester
// and the error log see the reason.
std::string WithServerReply(const char* strMelding, const std::string& strReply)
{
    // For example kListingError with the reply "550 No such directory" gives "Error while
    // retrieving file listing (server: 550 No such directory)"; an empty reply leaves the message
    // alone.
    return strReply.empty() ? std::string(strMelding) : std::string(strMelding) + " (server: " + strReply + ")";
}
constexpr const char* kListingError = "Error while retrieving file listing";

// Converts a state to the int16 form kept in iState, so the steps can assign and compare it.
constexpr std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }

// Upload and download share the result codes of their two enumerations.
template <class E>
constexpr std::int16_t Code(E code)
{
    return static_cast<std::int16_t>(code);
}


// Arms the machine's time-out A in milliseconds, computed as a double: 30 seconds becomes 30000.0.
// Each waiting step checks it with CheckTimeoutA.
void ArmSeconds(NetMachineData& d, std::int32_t seconds)
{
    Machine(d).SetTimeOutA(seconds * 1000.0);
}

// The part after the last "\" or "/": "in/sub\\a.txt" gives "a.txt", a name without a separator is
// returned whole, and a trailing separator gives "".
std::string FileNamePart(const std::string& path)
{
    const auto sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The folder of a remote pattern, "/" as separator; "" when it has none.
std::string RemoteFolderPart(const std::string& path)
{
    std::string p = veldar::Trim(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    const auto sep = p.rfind('/');
    return sep == std::string::npos ? std::string() : p.substr(0, sep);
}

// The number, source and text of a caught exception, in the form LogMessage and oFtpErrors take
// them.
struct ErrorInfo {
    std::int32_t number = 0;
    std::string source = "ZENDPOST";
    std::string description;
};

// A RunError keeps its own number and source, with ZENDPOST standing in for an empty source. A
// filesystem_error gives its error code's value and its what() text. Any other exception gives
// number 0 and its what() text.
ErrorInfo Describe(const std::exception& e)
{
    if (const auto* run = dynamic_cast<const veldar::RunError*>(&e))
        return {run->number(), run->source().empty() ? "ZENDPOST" : run->source(), run->description()};
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&e))
        return {fsError->code().value(), "ZENDPOST", fsError->what()};
    return {0, "ZENDPOST", e.what()};
}

// A procedure's own trap: the processing error in the result, logged twice.
void TrapProcessingError(const std::exception& e, const char* strProcedure, std::int16_t& iResultaat,
                         std::string& strMelding)
{
    // Only the generic message goes into strMelding; the exception's own text reaches the error
    // log only through its number and source. DeliveryFailed adds that text to oFtpErrors as well.
    const ErrorInfo error = Describe(e);
    iResultaat = Code(SendFtpError::ExecutionError);
    strMelding = kProcessingError;
    LogMessage(strMelding, strProcedure, error.number, 0, error.source, lvlCritical, false);
    LogLine(kUnexpected, lvlInformative, true);
}

[[noreturn]] void TypeMismatch()
{
    // Used by the date translation to send an absent or invalid listing date through the same trap
    // as any other failure.
    throw veldar::RunError(veldar::kErrTypeMismatch, "ZENDPOST", "Type mismatch");
}

// A server's name as it can be shown in a log line or result: control characters as "?",
// cut after 80 characters.
std::string Printable(std::string name)
{
    // Only bytes below 0x20 and 0x7F are replaced; the cast to unsigned char leaves bytes of 0x80
    // and above, such as UTF-8, as they are. A 100-character name becomes its first 80 characters
    // plus "...", 83 in all.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (name.size() > 80) name = name.substr(0, 80) + "...";
    return name;
}

std::string HomeFolder()
{
    // HOME is used when it is set and not empty; otherwise the password entry's home folder is
    // used. The result is "" when neither gives one, and the caller then sets no known_hosts file
    // and leaves a "~/" key path unexpanded.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

} // namespace

// The user's own known-hosts file vouches for SFTP servers unless the settings name the key.
SftpLogOn SftpLogOnFromSettings(const Zendpost_Props& props)
{
    // knownHosts is set only when a home folder is known. A key file of "~/.ssh/id_ed25519" is
    // expanded against that home and then, like any other key path that is not empty, passed
    // through WinPath::resolveText.
    SftpLogOn logOn;
    const std::string home = HomeFolder();
    if (!home.empty()) logOn.knownHosts = (fs::path(home) / ".ssh" / "known_hosts").string();
    logOn.hostKey = veldar::Trim(props.strSFTP_HostKey);
    std::string keyFile = veldar::Trim(props.strSFTP_KeyFile);
    if (keyFile.rfind("~/", 0) == 0 && !home.empty()) keyFile = (fs::path(home) / keyFile.substr(2)).string();
    if (!keyFile.empty()) logOn.keyFile = veldar::WinPath::resolveText(keyFile);
    return logOn;
}

std::string FtpCAFile(const Zendpost_Props& props)
{
    // A blank setting gives "", which means no CA file; StepConnectFTP puts the trimmed,
    // unresolved text into its session key.
    const std::string caFile = veldar::Trim(props.strCAFile);
    return caFile.empty() ? std::string() : veldar::WinPath::resolveText(caFile);
}

// --- Helpers

std::string FtpTransfer::NetMachine_Maak_FTPPad(const std::string& strPad, std::int16_t& iResultaat,
                                                std::string& strMelding)
{
    // The path is trimmed and backslashes become "/", and anything not already rooted or relative
    // gets "./" in front: "in\\data" becomes "./in/data", "/abs" and "../up" stay as they are, and
    // "" becomes "./". On an exception the result and message are set and "" is returned.
    std::string strResult;
    try {
        std::string path = veldar::Trim(strPad);
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!path.starts_with("/") && !path.starts_with("./") && !path.starts_with("../")) path = "./" + path;
        strResult = path;
    } catch (const std::exception& e) {
        TrapProcessingError(e, "NetMachine_Maak_FTPPad", iResultaat, strMelding);
    }
    return strResult;
}

veldar::DateTime FtpTransfer::NetMachine_Vertaal_FTP_Date(const std::optional<std::chrono::year_month_day>& date,
                                                          std::int16_t& iResultaat, std::string& strMelding,
                                                          bool bExact)
{
    // Uses the current moment as "today", so the overload below can be given a fixed day.
    return NetMachine_Vertaal_FTP_Date(date, iResultaat, strMelding, veldar::DateTime::now(), bExact);
}

veldar::DateTime FtpTransfer::NetMachine_Vertaal_FTP_Date(const std::optional<std::chrono::year_month_day>& date,
                                                          std::int16_t& iResultaat, std::string& strMelding,
                                                          const veldar::DateTime& dtToday, bool bExact)
{
    // An absent or invalid date is thrown as a type mismatch, trapped below, and gives a default
    // DateTime together with ExecutionError in iResultaat.
    try {
        if (!date || !date->ok()) TypeMismatch();
        const int year = static_cast<int>(date->year());
        const int month = static_cast<int>(static_cast<unsigned>(date->month()));
        const int day = static_cast<int>(static_cast<unsigned>(date->day()));
        veldar::DateTime dt = veldar::DateTime::compose(year, month, day);
        // A listing date that is not exact and lies after today is moved back one year, so a day
        // later in the calendar than today counts as last year's. An exact date is kept even when
        // it lies in the future.
        if (dt > dtToday.date() && !bExact) dt = veldar::DateTime::compose(year - 1, month, day);
        return dt;
    } catch (const std::exception& e) {
        TrapProcessingError(e, "NetMachine_Vertaal_FTP_Date", iResultaat, strMelding);
        return veldar::DateTime();
    }
}

std::string FtpTransfer::FreeRemoteName(const std::string& strName, std::vector<std::string>& astrFtpFiles,
                                        const std::vector<std::string>& alsoTaken)
{
    // Returns strName trimmed when the server list does not hold it. Otherwise it tries
    // NumberedName(own, k) for k = 1, 2, … until it finds a name in neither the server list nor
    // the other staged names. The search ends once k reaches 1000, and the name for k = 1000 is
    // returned as it is.
    veldar::h_Basis basis;
    const std::string own = veldar::Trim(strName);
    std::string candidate = own;
    int k = 0;
    // The staged names are checked only for numbered candidates (k > 0), because the file's own
    // unnumbered name is always among the staged names itself. ASCAN counts a result of 0 or more
    // as a hit.
    const auto taken = [&](const std::string& name) {
        if (basis.ASCAN(astrFtpFiles, name) >= 0) return true;
        return k > 0 && std::find(alsoTaken.begin(), alsoTaken.end(), name) != alsoTaken.end();
    };
    while (taken(candidate) && k <= 999) {
        ++k;
        candidate = veldar::NumberedName(own, k);
    }
    // The chosen name joins the server list, so a later staged file cannot pick the same name.
    astrFtpFiles.push_back(candidate);
    return candidate;
}

// For example "/report.txt" gives "report.txt", while "in/report.txt" and "/in/report.txt" are
// returned unchanged.
std::string FtpTransfer::RetrieveName(const std::string& strElement)
{
    // "/name", from a pattern without a folder, is the name in the log-in folder.
    const std::string name = FileNamePart(strElement);
    if (strElement.size() == name.size() + 1 && strElement.front() == '/') return name;
    return strElement;
}

bool FtpTransfer::NetMachine_FTP_VerwerkFile(OpdrachtItem& item, const std::string& strEntry, EngineContext& frmMain,
                                             std::int16_t& iResultaat, std::string& strMelding)
{
    try {
        // A blank entry, meaning a skipped file, counts as delivered without touching the staging
        // folder.
        if (veldar::Trim(strEntry).empty()) return true;
        staging_.DeliverNow(item, frmMain);
        return true;
    } catch (const std::exception& e) {
        DeliveryFailed(e, iResultaat, strMelding);
        return false;
    }
}

// Besides the trapped result, the error text goes into oFtpErrors. StepFTPGetFiles therefore fails
// the item with CommError once the last file is done. The staged files are kept for inspection.
void FtpTransfer::DeliveryFailed(const std::exception& e, std::int16_t& iResultaat, std::string& strMelding)
{
    TrapProcessingError(e, "NetMachine_FTP_VerwerkFile", iResultaat, strMelding);
    const ErrorInfo error = Describe(e);
    oFtpErrors.Add(error.source + ": " + error.description);
    staging_.KeepForInspection();
}

bool FtpTransfer::DeliverCurrent(OpdrachtItem& item, NetMachineData& d, EngineContext& frmMain)
{
    // The key has the form "item:attempt:element", for example "4:2:3", so a retry or the next
    // element starts a new delivery rather than being mistaken for the one already under way.
    const std::string key = std::to_string(d.lItemIndex) + ":" + std::to_string(d.iPogingenLeft) + ":" +
                            std::to_string(d.iFtpFileIndex);
    return staging_.Deliver(key, d.astrFtpFiles[static_cast<std::size_t>(d.iFtpFileIndex)], item, frmMain, d.oMachine,
                            [&](const std::exception& e) { DeliveryFailed(e, d.iResultaat, d.strMelding); });
}

// --- The states

void FtpTransfer::NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    NetMachineData& d = net.Data();
    // Comparing with the state before the step makes the note fire only on the call that moves
    // into StateDisconnectFTP. NoteWhenAccepted returns a callable, which is invoked at once.
    const std::int16_t iStateBefore = iState;
    Step(iState, d, frmMain);
    // The transfer is complete on the server and the item has its result: journalled now,
    // not after the log-off.
    if (iState == S(Net_States::StateDisconnectFTP) && iStateBefore != iState && d.bItemOk &&
        d.iResultaat == Code(SendFtpError::AllClear))
        net.NoteWhenAccepted(frmMain, d.iResultaat, d.strMelding)();
}

void FtpTransfer::Step(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    // Each state has its own step; a step that returns without changing iState is called again on
    // the next turn.
    switch (static_cast<Net_States>(iState)) {
    case Net_States::StateStartSendFTP: StepStartSendFTP(iState, d, frmMain); break;
    case Net_States::StateConnectFTP: StepConnectFTP(iState, d, frmMain); break;
    case Net_States::StateFTPCheckLogin: StepFTPCheckLogin(iState, d, frmMain); break;
    case Net_States::StateFTPPackFiles: StepFTPPackFiles(iState, d, frmMain); break;
    case Net_States::StateFTPCheckFileNames1: StepFTPCheckFileNames1(iState, d, frmMain); break;
    case Net_States::StateFTPCheckFileNames2: StepFTPCheckFileNames2(iState, d, frmMain); break;
    case Net_States::StateFTPUpload: StepFTPUpload(iState, d, frmMain); break;
    case Net_States::StateFTPWaitUpload: StepFTPWaitUpload(iState, d, frmMain); break;
    case Net_States::StateFTPDelLocal: StepFTPDelLocal(iState, d, frmMain); break;
    case Net_States::StateFTPList: StepFTPList(iState, d, frmMain); break;
    case Net_States::StateFTPWaitList: StepFTPWaitList(iState, d, frmMain); break;
    case Net_States::StateFTPGetFiles: StepFTPGetFiles(iState, d, frmMain); break;
    case Net_States::StateFTPDelFromServer: StepFTPDelFromServer(iState, d, frmMain); break;
    case Net_States::StateFTPUnPackFiles: StepFTPUnPackFiles(iState, d, frmMain); break;
    case Net_States::StateDisconnectFTP: StepDisconnectFTP(iState, d, frmMain); break;
    default:
        // StateFTPDownload and StateFTPWaitDownload are never entered.
        iState = S(Net_States::StateStop);
        break;
    }
}

void FtpTransfer::StepStartSendFTP(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    // A job of an item that ended by a run-time error must not work in the staging folder
    // of this one: it is cancelled, and its end wakes this step again.
    if (!staging_.Settle()) return;

    // On a LAN the connection counts as present at once. Otherwise a connect service is asked for
    // through iService, and StepConnectFTP fails the item if bConnected is still false when it
    // runs.
    d.strConnection = frmMain.OProps.strVerbinding;
    if (frmMain.OProps.bLan)
        d.bConnected = true;
    else
        d.iService = Net_Svc::Svc_Connect;
    // Prepare runs only after Settle has reported that no earlier job remains, so the folder is
    // emptied when nothing else writes in it.
    staging_.Prepare();
    // The names refused in the last item must not appear in this item's report.
    astrUnusableNames_.clear();

    const OpdrachtItem item = ReadItem(d);
    // An absent server, user or password becomes "", which StepConnectFTP uses as it is.
    d.strFtpServer = item.ServerName.value_or("");
    d.strFtpUser = item.UserName.value_or("");
    d.strFtpPass = item.Password.value_or("");

    // The connection comes next unless one of the checks below sends the item straight to
    // StateNextItem, skipping the server altogether.
    iState = S(Net_States::StateConnectFTP);
    if (item.opdracht == OpdrTypes::Send_ftp) {
        const std::string bestand = item.bestand.value_or("");
        bool found = false;
        if (!veldar::Trim(bestand).empty()) {
            try {
                // Something can be sent only when the local pattern matches at least one file.
                found = !NetMachine_ListFiles(bestand, frmMain.OProps).names.empty();
            } catch (const fs::filesystem_error&) {
                found = false; // a folder that cannot be read has nothing to send
            }
        }
        if (!found) {
            d.iResultaat = Code(SendFtpError::NoBody);
            d.strMelding = "Local file(s) not exsist (" + bestand + ")";
            LogLine(d.strMelding, lvlCritical, true);
            iState = S(Net_States::StateNextItem);
        }
    } else {
        const std::string locatie = item.locatie.value_or("");
        std::error_code ec;
        // The error_code form makes a path that cannot be examined count as no folder rather than
        // throw.
        if (veldar::Trim(locatie).empty() || !fs::is_directory(veldar::WinPath::resolve(locatie), ec)) {
            d.iResultaat = Code(RecvFtpError::NoBody);
            d.strMelding = "Local folder not exsist (" + locatie + ")";
            LogLine(d.strMelding, lvlCritical, true);
            iState = S(Net_States::StateNextItem);
        }
    }
    // The result and error lists are cleared for each item, whether or not it goes on to the
    // server.
    oFtpResults.Clear();
    oFtpErrors.Clear();
}

void FtpTransfer::StepConnectFTP(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    if (!d.bConnected) {
        Fail(d, Code(SendFtpError::ConnectError), "Not connected to " + d.strConnection);
        iState = S(Net_States::StateNextItem);
        return;
    }
    FtpClient& ftp = clients_.Ftp1();
    // A busy client is looked at again after 100 ms without reading the item or touching the
    // session.
    if (ftp.Busy()) {
        // The log-out of the item before is still on its way.
        Machine(d).SleepFor(100);
        return;
    }
    const OpdrachtItem item = ReadItem(d);
    const std::string host = veldar::Trim(d.strFtpServer);
    // Only a login_req whose value is 1 logs on with the user and password; anything else logs on
    // with the host alone.
    const bool bLogIn = veldar::Val(item.login_req.value_or("")) == 1;
    const SftpLogOn sftp = SftpLogOnFromSettings(frmMain.OProps);
    const std::string caFile = veldar::Trim(frmMain.OProps.strCAFile);
    // Everything the session is opened with: an item with the same goes on in the session the
    // item before it left open.
    const std::string key = host + '\x1f' + (bLogIn ? d.strFtpUser + '\x1f' + d.strFtpPass : std::string("\x1f")) +
                            '\x1f' + std::to_string(item.secure) + '\x1f' + caFile + '\x1f' + sftp.hostKey + '\x1f' +
                            sftp.keyFile + '\x1f' + std::to_string(d.lConnectTimeOut);
    LogLine("connect to FTP server (" + host + ")...", lvlserious, false);
    // A session that is still connected with the same key is reused: ConnectState 1 lets
    // StepFTPCheckLogin go on at once.
    if (ftp.State() == ftpConnected && key == strSessionKey_) {
        frmMain.ConnectState = 1;
    } else {
        // This message stays if the log-on fails; it is replaced once the log-on has been started.
        d.strMelding = "Error connecting to FTP server";
        frmMain.ConnectState = 0;
        // secure 1 is explicit TLS, 2 implicit TLS, 3 SFTP, and any other value turns security
        // off.
        if (item.secure == 1)
            ftp.SetSecurity(kFtpSecurityExplicit, 1);
        else if (item.secure == 2)
            ftp.SetSecurity(kFtpSecurityImplicit, 1);
        else if (item.secure == 3)
            ftp.SetSecurity(kFtpSecuritySftp, 1);
        else
            ftp.SetSecurity(0, 0);
        ftp.SetSftpLogOn(sftp);
        ftp.SetCAFile(FtpCAFile(frmMain.OProps));
        // The component's own stall limit: a stalled operation ends by itself.
        ftp.SetTimeout(d.lConnectTimeOut);
        if (bLogIn)
            ftp.LogIn(host, d.strFtpUser, d.strFtpPass);
        else
            ftp.LogIn(host);
        // The key is stored as soon as the log-on starts. A later item reuses the session only if
        // the client also reports ftpConnected.
        strSessionKey_ = key;
        d.strMelding = "No Errors";
    }
    // The log-on must finish within the connect time-out, which StepFTPCheckLogin checks.
    ArmSeconds(d, d.lConnectTimeOut);
    iState = S(Net_States::StateFTPCheckLogin);
}

void FtpTransfer::StepFTPCheckLogin(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    veldar::StateMchn& machine = Machine(d);
    // ConnectState 1 means logged on, and the item type then picks packing (send) or listing
    // (receive). StepConnectFTP sets it to 1 directly only for a reused session; otherwise this
    // step polls until it becomes 1.
    if (frmMain.ConnectState == 1) {
        LogLine("connected to " + veldar::Trim(d.strFtpServer), lvlserious, false);
        iState = ReadItem(d).opdracht == OpdrTypes::Send_ftp ? S(Net_States::StateFTPPackFiles)
                                                                : S(Net_States::StateFTPList);
        // Logged on: the transfer starts at once.
        return;
    }
    // Only 0, meaning still logging on, keeps waiting; any other value fails the log-on.
    if (frmMain.ConnectState != 0) {
        Fail(d, Code(SendFtpError::LogInError), "Error(incorrect state) while logging on to FTP-server");
        iState = S(Net_States::StateDisconnectFTP);
    } else {
        FtpClient& ftp = clients_.Ftp1();
        // A refused log-in is the component's run-time error: the trap reports it.
        if (!ftp.Busy() && ftp.State() == ftpClosed && ftp.LastStatus() != 0)
            throw veldar::RunError(ftp.LastStatus(), "Ftp1", ftp.LastReply());
        // Reaching the connect time-out without a log-on ends the item through disconnect.
        if (machine.CheckTimeoutA()) {
            Fail(d, Code(SendFtpError::LogInError), "Timed out while logging on to FTP-server");
            iState = S(Net_States::StateDisconnectFTP);
        }
    }
    // While the log-on is pending, the state is looked at again every 500 ms.
    machine.SleepFor(500);
}

FtpTransfer::FtpTransfer(TransferClients& clients) : clients_(clients) {}
FtpTransfer::~FtpTransfer() = default;

void FtpTransfer::StepFTPPackFiles(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    OpdrachtItem item = ReadItem(d);
    const std::string bestand = item.bestand.value_or("");
    // Which item and attempt the packing belongs to.
    const std::string key = std::to_string(d.lItemIndex) + ":" + std::to_string(d.iPogingenLeft);
    if (!staging_.PackStartedFor(key)) {
        // Checked only on the first visit for this key, before any packing starts.
        if (!NetMachine_CheckFile(bestand, frmMain.OProps)) {
            Fail(d, Code(SendFtpError::NothingToDo), "No files to send (" + bestand + ")");
            iState = S(Net_States::StateDisconnectFTP);
            // The item is written back so that the failure result is kept with it.
            StoreItem(d, item);
            return;
        }
        // Zipping and copying run beside the event loop; this state is looked at again when
        // they are done.
        staging_.StartPack(key, item, frmMain.OProps, d.oMachine);
        return;
    }
    // Packing is still running; its end wakes the machine and this step runs again.
    if (staging_.Packing()) return;

    // TakePack rethrows any error of the packing job; it returns the staged paths, each followed
    // by ";".
    const std::string copied = staging_.TakePack();
    // The staged paths are appended to whatever bestanden already held, so "a;" plus "b;c;" gives
    // "a;b;c;".
    if (!copied.empty()) item.bestanden = item.bestanden.value_or("") + copied;
    // With overwriting on, the name check against the server is skipped and the files go up under
    // their own names.
    iState = item.overschrijven == OpdrOverschrijven::Ja ? S(Net_States::StateFTPUpload)
                                                         : S(Net_States::StateFTPCheckFileNames1);
    StoreItem(d, item);
}

void FtpTransfer::StepFTPCheckFileNames1(std::int16_t& iState, NetMachineData& d, EngineContext& /*frmMain*/)
{
    const OpdrachtItem item = ReadItem(d);
    LogLine("Get filenames to prevent overwriting...", lvlInformative, false);
    FtpClient& ftp = clients_.Ftp1();
    ftp.SetTransferType(0);
    ftp.SetPassive(item.ftp_pasv == 1);
    // Lists the target folder, for example "-lr ./out". If building the path fails, the result is
    // set and the bare "-lr " is sent.
    ftp.List("-lr " + NetMachine_Maak_FTPPad(item.ftp_loc.value_or(""), d.iResultaat, d.strMelding));
    // The listing must finish within the connect time-out.
    ArmSeconds(d, d.lConnectTimeOut);
    iState = S(Net_States::StateFTPCheckFileNames2);
}

void FtpTransfer::StepFTPCheckFileNames2(std::int16_t& iState, NetMachineData& d, EngineContext& /*frmMain*/)
{
    veldar::StateMchn& machine = Machine(d);
    FtpClient& ftp = clients_.Ftp1();
    // The time-out is checked before Busy, so a listing still running when time is up fails the
    // item.
    if (machine.CheckTimeoutA()) {
        Fail(d, Code(SendFtpError::CommError), "Timed out while retrieving file listing(1)");
        machine.SleepFor(500);
        iState = S(Net_States::StateDisconnectFTP);
        return;
    }
    // The listing is complete only once the component is idle again.
    if (ftp.Busy()) return;
    if (ftp.LastStatus() != 0) {
        Report(d, Code(SendFtpError::CommError), WithServerReply(kListingError, ftp.LastReply()), lvlCritical);
        iState = S(Net_States::StateDisconnectFTP);
        return;
    }

    // An empty remote folder has nothing to collide with: the upload goes ahead.
    d.astrFtpFiles.assign(1, std::string());
    // Only the bare, trimmed names are kept, which is the form the staged names are compared in.
    for (const auto& entry : ftp.Listing()) d.astrFtpFiles.push_back(veldar::Trim(FileNamePart(entry.name)));

    // Each staged file gets a name not on the server and not taken by another staged file. For
    // example, a staged "a.txt" with "a.txt" on the server becomes NumberedName("a.txt", 1) when
    // that name is free.
    const std::error_code ec =
        staging_.RenameToFreeNames([&](const std::string& name, const std::vector<std::string>& staged) {
            return FreeRemoteName(name, d.astrFtpFiles, staged);
        });
    if (ec) {
        // Stored under its own name it could replace a file on the server.
        d.bItemOk = false;
        d.iResultaat = Code(SendFtpError::ExecutionError);
        d.strMelding = kProcessingError;
        LogMessage(d.strMelding, "NetMachine_Dostate", ec.value(), 0, "ZENDPOST", lvlCritical, false);
        iState = S(Net_States::StateDisconnectFTP);
        return;
    }
    iState = S(Net_States::StateFTPUpload);
}

void FtpTransfer::StepFTPUpload(std::int16_t& iState, NetMachineData& d, EngineContext& /*frmMain*/)
{
    const OpdrachtItem item = ReadItem(d);
    FtpClient& ftp = clients_.Ftp1();
    // Type 1 is used for moving the file contents, whereas the listings use type 0.
    ftp.SetTransferType(1);
    ftp.SetPassive(item.ftp_pasv == 1);
    const std::string remote = NetMachine_Maak_FTPPad(item.ftp_loc.value_or(""), d.iResultaat, d.strMelding);
    LogLine("send from: " + Process().strFtpTmpDir + " to: " + remote, lvlserious, false);
    // Everything in the staging folder goes up to the target folder in one store. Each file's
    // result or error is collected in oFtpResults or oFtpErrors.
    ftp.Store("\"" + Process().strFtpTmpDir + "/*.*\"", remote, oFtpResults, oFtpErrors);
    // The first window is the full transfer time-out; the progress count starts from 0.
    ArmSeconds(d, d.lTransferTimeOut);
    d.lFtpLastProgress = 0;
    iState = S(Net_States::StateFTPWaitUpload);
}

void FtpTransfer::StepFTPWaitUpload(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    veldar::StateMchn& machine = Machine(d);
    FtpClient& ftp = clients_.Ftp1();
    if (ftp.Busy()) {
        if (machine.CheckTimeoutA()) {
            Fail(d, Code(SendFtpError::CommError), "Timed out sending files listing");
            machine.SleepFor(500);
            iState = S(Net_States::StateDisconnectFTP);
        } else if (frmMain.lFTPProgress != d.lFtpLastProgress) {
            // Still moving: only a store that stalls runs out of time.
            d.lFtpLastProgress = frmMain.lFTPProgress;
            ArmSeconds(d, d.lConnectTimeOut);
        }
        return;
    }
    const OpdrachtItem item = ReadItem(d);
    // Any collected error fails the whole item, even when other files arrived.
    if (oFtpErrors.Count() > 0) {
        Fail(d, Code(SendFtpError::CommError), kTransferErrors + std::string(" (") + oFtpErrors.Join("/") + ")", lvlCritical);
        machine.SleepFor(500);
        iState = S(Net_States::StateDisconnectFTP);
    } else if (item.verwijder == SendRecvVerwijder::verwijder) {
        iState = S(Net_States::StateFTPDelLocal);
    } else {
        Report(d, Code(SendFtpError::AllClear), "Files sent: " + item.bestand.value_or(""));
        iState = S(Net_States::StateDisconnectFTP);
    }
}

void FtpTransfer::StepFTPDelLocal(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    const OpdrachtItem item = ReadItem(d);
    const std::string bestand = item.bestand.value_or("");
    if (item.verwijder == SendRecvVerwijder::verwijder && !veldar::Trim(bestand).empty()) {
        // The same pattern is matched again, so the files removed are the ones that matched at
        // send time.
        const NetFileMatches matches = NetMachine_ListFiles(bestand, frmMain.OProps);
        for (const auto& name : matches.names) {
            const fs::path file = matches.FullPath(name);
            // Read-only files are not forced.
            if ((fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none)
                throw veldar::RunError(veldar::kErrPermissionDenied, "ZENDPOST", "Permission denied");
            fs::remove(file);
        }
    }
    Report(d, Code(SendFtpError::AllClear), "Files sent: " + bestand);
    iState = S(Net_States::StateDisconnectFTP);
}

void FtpTransfer::StepFTPList(std::int16_t& iState, NetMachineData& d, EngineContext& /*frmMain*/)
{
    const OpdrachtItem item = ReadItem(d);
    // The result starts as all clear; the listing and the date translation may change it.
    d.iResultaat = Code(RecvFtpError::AllClear);
    FtpClient& ftp = clients_.Ftp1();
    ftp.SetTransferType(0);
    ftp.SetPassive(item.ftp_pasv == 1);
    ftp.List("-lr " + NetMachine_Maak_FTPPad(item.bestandsnaam.value_or(""), d.iResultaat, d.strMelding));
    // On the receiving side the listing gets the transfer time-out, not the connect time-out.
    ArmSeconds(d, d.lTransferTimeOut);
    iState = S(Net_States::StateFTPWaitList);
}

void FtpTransfer::StepFTPWaitList(std::int16_t& iState, NetMachineData& d, EngineContext& /*frmMain*/)
{
    veldar::StateMchn& machine = Machine(d);
    FtpClient& ftp = clients_.Ftp1();
    if (machine.CheckTimeoutA()) {
        Fail(d, Code(RecvFtpError::CommError), "Timed out while retrieving file listing(2)");
        machine.SleepFor(500);
        iState = S(Net_States::StateDisconnectFTP);
        return;
    }
    if (ftp.Busy()) return;
    if (ftp.LastStatus() != 0) {
        Report(d, Code(RecvFtpError::CommError), WithServerReply(kListingError, ftp.LastReply()), lvlCritical);
        iState = S(Net_States::StateDisconnectFTP);
        return;
    }

    const OpdrachtItem item = ReadItem(d);
    const std::vector<FtpListEntry> listing = ftp.Listing();
    LogLine("Found: " + std::to_string(listing.size()) + " file(s)", lvlserious, false);

    veldar::h_DatumTijd dates;
    // The folder is put back in front of each listed name, because the listing gives names without
    // it.
    const std::string folder = RemoteFolderPart(item.bestandsnaam.value_or(""));
    // Element 0 is a placeholder and element 1 holds the first selected file. It stays "" when
    // nothing is selected, and later selections are appended after it.
    d.astrFtpFiles.assign(2, std::string());
    std::size_t selected = 0;
    for (const auto& entry : listing) {
        const veldar::DateTime dt = NetMachine_Vertaal_FTP_Date(entry.date, d.iResultaat, d.strMelding, entry.exact);
        // Entries whose date, in DTOS form, compares lower than vanaf_datum as text are skipped.
        if (dates.DTOS(dt) < item.vanaf_datum) continue;
        // With no folder in the pattern this gives "/name", which RetrieveName later turns into
        // the bare name.
        const std::string value = folder + "/" + entry.name;
        if (selected == 0)
            d.astrFtpFiles[1] = value;
        else
            d.astrFtpFiles.push_back(value);
        ++selected;
        LogLine("File found " + value, lvlserious, false);
    }
    // Retrieval starts at index 0, so the first call of StepFTPGetFiles moves to element 1 and
    // retrieves it.
    if (!listing.empty()) {
        d.iFtpFileIndex = 0;
        iState = S(Net_States::StateFTPGetFiles);
        ArmSeconds(d, d.lTransferTimeOut);
    }
    // This comes after the check above, so a listing in which no entry passes the date filter also
    // ends with NothingToDo.
    if (selected == 0) {
        d.strMelding = "No matching files on server";
        LogLine(d.strMelding, lvlserious, false);
        d.iResultaat = Code(RecvFtpError::NothingToDo);
        iState = S(Net_States::StateDisconnectFTP);
    }
}

void FtpTransfer::StepFTPGetFiles(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    veldar::StateMchn& machine = Machine(d);
    FtpClient& ftp = clients_.Ftp1();
    // A retrieve in progress is given more time with every change in the progress counter, using
    // the transfer time-out here.
    if (ftp.Busy()) {
        if (machine.CheckTimeoutA()) {
            Report(d, Code(RecvFtpError::CommError), "Timeout while retrieving file");
            iState = S(Net_States::StateDisconnectFTP);
        } else if (frmMain.lFTPProgress != d.lFtpLastProgress) {
            d.lFtpLastProgress = frmMain.lFTPProgress;
            ArmSeconds(d, d.lTransferTimeOut);
        }
        return;
    }

    OpdrachtItem item = ReadItem(d);
    // The file retrieved last is delivered first; the step looks again when that is done.
    if (d.iFtpFileIndex > 0 && !DeliverCurrent(item, d, frmMain)) return;
    // The index of the last element: with one file the list holds two entries, so last is 1.
    const auto last = static_cast<std::int16_t>(d.astrFtpFiles.size() - 1);
    if (d.iFtpFileIndex < last) {
        ++d.iFtpFileIndex;
        // A reference, so that clearing the element marks it as skipped for the delivery and for
        // the deletion from the server.
        std::string& element = d.astrFtpFiles[static_cast<std::size_t>(d.iFtpFileIndex)];
        if (!veldar::Trim(element).empty()) {
            const std::string namePart = FileNamePart(element);
            // A name from the server touches the local disk only as a bare file name.
            const std::string localName = veldar::WinPath::bareFileName(namePart);
            // Both the stripped local name and the name as the server gave it must be usable here;
            // a name that is empty after stripping falls to the check below instead.
            if (!localName.empty() && (!FtpStaging::UsableLocalName(localName) || !FtpStaging::UsableLocalName(namePart))) {
                // One odd name must not cost the session the other files (curl refuses a
                // path with control characters and drops the connection).
                astrUnusableNames_.push_back(Printable(namePart));
                LogLine("File not retrieved, its name cannot be stored here: " + astrUnusableNames_.back(), lvlserious, false);
                // The cleared element is neither delivered nor deleted from the server. The next
                // call moves on to the next element.
                element.clear();
                StoreItem(d, item);
                return;
            }
            std::error_code ec;
            // In Overslaan mode a file that already exists at the item's location is not wanted.
            // An error while checking counts as the file not existing, so it is retrieved.
            const bool wanted = !localName.empty() &&
                                (item.overschrijven != OpdrOverschrijven::Overslaan ||
                                 !fs::exists(veldar::WinPath::resolve(item.locatie.value_or("") + "\\" + localName), ec));
            // "." and ".." entries are never retrieved.
            if (wanted && namePart != "." && namePart != "..") {
                LogLine("Get: " + namePart, lvlserious, false);
                ftp.SetTransferType(1);
                ftp.SetPassive(item.ftp_pasv == 1);
                // The file is fetched into the staging folder, from which the next call delivers
                // it.
                ftp.Retrieve("\"" + RetrieveName(element) + "\"", Process().strFtpTmpDir + "/", oFtpResults, oFtpErrors);
                ArmSeconds(d, d.lTransferTimeOut);
                // The current progress is the baseline, so only movement after this point re-arms
                // the time-out.
                d.lFtpLastProgress = frmMain.lFTPProgress;
            } else if (!wanted) {
                element.clear();
            }
        }
    } else {
        // The last retrieval is complete and delivered.
        if (oFtpErrors.Count() > 0) {
            Fail(d, Code(RecvFtpError::CommError), kTransferErrors + std::string(" (") + oFtpErrors.Join("/") + ")", lvlCritical);
            machine.SleepFor(500);
            iState = S(Net_States::StateDisconnectFTP);
        } else if (item.verwijder == SendRecvVerwijder::verwijder) {
            // Deletion starts at 1, because element 0 is the placeholder.
            d.iFtpFileIndex = 1;
            ArmSeconds(d, d.lConnectTimeOut);
            LogLine("Deleting files from server...", lvlserious, false);
            iState = S(Net_States::StateFTPDelFromServer);
        } else {
            iState = S(Net_States::StateFTPUnPackFiles);
        }
    }
    // The item is written back because delivery may have added files to its bestanden.
    StoreItem(d, item);
}

void FtpTransfer::StepFTPDelFromServer(std::int16_t& iState, NetMachineData& d, EngineContext& /*frmMain*/)
{
    FtpClient& ftp = clients_.Ftp1();
    if (ftp.Busy()) {
        if (Machine(d).CheckTimeoutA()) {
            Report(d, Code(RecvFtpError::CommError), "Timeout while deleting file");
            iState = S(Net_States::StateDisconnectFTP);
        }
        return;
    }
    // Every element has been handled: the report follows.
    if (d.iFtpFileIndex >= static_cast<std::int32_t>(d.astrFtpFiles.size())) {
        iState = S(Net_States::StateFTPUnPackFiles);
        return;
    }
    const std::string& element = d.astrFtpFiles[static_cast<std::size_t>(d.iFtpFileIndex)];
    // A skipped file stays on the server; the rest goes by the name it was retrieved under.
    if (!veldar::Trim(element).empty()) ftp.Delete(RetrieveName(element));
    ++d.iFtpFileIndex;
    ArmSeconds(d, d.lConnectTimeOut);
}

void FtpTransfer::StepFTPUnPackFiles(std::int16_t& iState, NetMachineData& d, EngineContext& /*frmMain*/)
{
    const OpdrachtItem item = ReadItem(d);
    const std::string p = item.bestandsnaam.value_or("");
    // In Overslaan mode with nothing delivered (bestanden blank), every file already existed, so
    // the item ends with NothingToDo.
    if (item.overschrijven == OpdrOverschrijven::Overslaan && veldar::Trim(item.bestanden.value_or("")).empty()) {
        LogLine("Files allready exist: " + p, lvlserious, false);
        d.strMelding += "; Files allready exist: " + p;
        d.iResultaat = Code(SendFtpError::NothingToDo);
    } else {
        LogLine("Files retrieved: " + p, lvlserious, false);
        d.strMelding += "; Files retrieved: " + p;
    }
    if (!astrUnusableNames_.empty()) {
        std::string names;
        // The refused names are joined with ", ", for example "a?b, c.txt".
        for (const std::string& name : astrUnusableNames_) names += (names.empty() ? "" : ", ") + name;
        d.strMelding += "; Not retrieved, names not usable here: " + names;
    }
    iState = S(Net_States::StateDisconnectFTP);
}

void FtpTransfer::StepDisconnectFTP(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    // The collected errors are logged once more before the session ends.
    if (oFtpErrors.Count() > 0) LogLine("FTP errors: " + oFtpErrors.Join("/"), lvlserious, false);
    FtpClient& ftp = clients_.Ftp1();
    // Decided before any abort, so an operation still running counts as not done.
    const bool bDone = d.bItemOk && d.iResultaat == Code(SendFtpError::AllClear) && !ftp.Busy();
    // An operation that ran out of time is not carried into the next item.
    if (ftp.Busy()) ftp.Abort();
    LogLine("disconnect from FTP server", lvlserious, false);
    if (bDone) {
        // Done: the session stays for an item to the same server, and the request goes on.
        ftp.Release(frmMain.OProps.iFTP_KeepOpenMs);
    } else {
        // After a failure the session is logged out when still connected, and the machine pauses
        // for a second before the next item.
        if (ftp.State() == ftpConnected) ftp.LogOut();
        Machine(d).SleepFor(1000);
    }
    iState = S(Net_States::StateNextItem);
}

} // namespace zendpost
