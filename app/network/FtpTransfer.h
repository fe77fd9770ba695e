#pragma once
// The network machine's FTP procedure: states 27 to 43. Uploads the files of an item (one by
// one or as one archive) into a server folder, or downloads the files of a server folder that
// match a pattern and a date into a local folder, through the staging folder FTP_TMP, whose
// file work FtpStaging does.

#include "FtpStaging.h"
#include "network/transfer/FtpClient.h"
#include "network/transfer/FtpStringList.h"

#include "DateTime.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zendpost {

class EngineContext;
class NetMachineWorker;
class TransferClients;
struct NetMachineData;
struct OpdrachtItem;

class Zendpost_Props;

// How SFTP log-ons trust servers and prove themselves, from the settings: the host key of
// SFTP_HostKey, else the user's ~/.ssh/known_hosts; the key file of SFTP_KeyFile ("~/" is the
// home folder).
SftpLogOn SftpLogOnFromSettings(const Zendpost_Props& props);
// The extra CA file of FTPS log-ons, as a path of this system ("" for none).
std::string FtpCAFile(const Zendpost_Props& props);

class FtpTransfer {
public:
    explicit FtpTransfer(TransferClients& clients);
    ~FtpTransfer();
    FtpTransfer(const FtpTransfer&) = delete;
    FtpTransfer& operator=(const FtpTransfer&) = delete;

    // One step for the state in iState, which it sets to the next state. Run-time errors are
    // thrown to the network machine's error trap.
    void NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);

    // A remote path from a command-file value: trimmed, "\" as "/", and "./" in front unless it
    // starts with "/", "./" or "../".
    static std::string NetMachine_Maak_FTPPad(const std::string& strPad, std::int16_t& iResultaat,
                                              std::string& strMelding);

    // The day a listing entry is selected by. A date after today is taken one year earlier,
    // unless the server gave the year itself (`bExact`: MLSD), as clocks of two machines differ.
    // An entry without a readable date sets 64 and gives the zero date.
    static veldar::DateTime NetMachine_Vertaal_FTP_Date(const std::optional<std::chrono::year_month_day>& date,
                                                        std::int16_t& iResultaat, std::string& strMelding,
                                                        bool bExact = false);
    // The same against a given today (tests).
    static veldar::DateTime NetMachine_Vertaal_FTP_Date(const std::optional<std::chrono::year_month_day>& date,
                                                        std::int16_t& iResultaat, std::string& strMelding,
                                                        const veldar::DateTime& dtToday, bool bExact = false);

    // Delivers what the staging folder holds after a retrieval into the item's folder (unzipped
    // when asked) and empties the staging folder; false when delivery failed (the failure is
    // then also in the error list, and the staged files went to the DEBUG folder).
    bool NetMachine_FTP_VerwerkFile(OpdrachtItem& item, const std::string& strEntry, EngineContext& frmMain,
                                    std::int16_t& iResultaat, std::string& strMelding);

    // The name a staged file goes to the server under when the names in astrFtpFiles must stay
    // untouched (exact comparison): its own trimmed name, or the first of name(1).ext …
    // name(1000).ext (veldar::NumberedName) that is not in the list and not in `alsoTaken`. The name is appended to
    // astrFtpFiles.
    static std::string FreeRemoteName(const std::string& strName, std::vector<std::string>& astrFtpFiles,
                                      const std::vector<std::string>& alsoTaken = {});

    // The per-file results and errors of stores and retrievals; they live as long as the program.
    FtpStringList oFtpResults;
    FtpStringList oFtpErrors;
    // Server files whose names cannot be stored here; reported, the others go on.
    std::vector<std::string> astrUnusableNames_;
    // What the component's session was last opened with (server, account, security, ...).
    std::string strSessionKey_;

private:
    TransferClients& clients_;
    // The staging folder and the file work in it.
    FtpStaging staging_;
    // One step of the state in iState.
    void Step(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepStartSendFTP(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepConnectFTP(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPCheckLogin(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPPackFiles(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPCheckFileNames1(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPCheckFileNames2(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPUpload(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPWaitUpload(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPDelLocal(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPList(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPWaitList(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPGetFiles(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPDelFromServer(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepFTPUnPackFiles(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    void StepDisconnectFTP(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);

    // The remote name of one selected element as the component takes it.
    static std::string RetrieveName(const std::string& strElement);

    // Delivery of the staged file of the current element beside the event loop: true once it
    // is done (the item then holds what it delivered), false while it runs.
    bool DeliverCurrent(OpdrachtItem& item, NetMachineData& d, EngineContext& frmMain);
    // A delivery that failed: reported, kept in the DEBUG folder, the staging folder emptied.
    void DeliveryFailed(const std::exception& e, std::int16_t& iResultaat, std::string& strMelding);
};

} // namespace zendpost
