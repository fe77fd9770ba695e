#pragma once
// Module Zendpost_NetMachine: the network machine. It takes the ready request from the
// request list, hands each item to its transfer procedure, counts the attempts, writes the
// results back and dials the dial-up entry when there is no LAN.

#include "commands/RequestJournal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veldar { class StateMchn; }

namespace zendpost {

class DialUp;
class EngineContext;
class MailReceive;
class MailSend;
class FtpTransfer;
class SmsSend;
class TransferClients;
class RequestQueue;

enum class Net_States : std::int16_t {
    StateEmpty = -1,
    StateStop = 0,
    StateStart = 1,
    StateCheckOpdr = 2,
    StateCheckConnect = 3,
    StateDisconnect = 4,
    StateCheckItem = 5,
    StateNextItem = 6,
    // Mail receive.
    StateStartRecvMail = 7,
    StateConnectPop = 8,
    StateCheckConnectPop = 9,
    StateGetHeaders = 10,
    StateCheckGetHeaders = 11,
    StateGetMessages = 12,
    StateDisconnPOP = 13,
    // The connect service.
    StateRasConnect = 14,
    StateWaitRasConnect = 15,
    // Mail send.
    StateStartSendMail = 16,
    StateConnectSMTP = 17,
    StateCheckConnectSMTP = 18,
    StateDisconnectSMTP = 19,
    StateFindFiles = 20,
    StateStartSendFiles = 21,
    StateDeleteFiles = 22,
    StateSendFiles = 23,
    StateWaitSendFiles = 24,
    StateCheckQuit = 25,
    StateCheckRasDisconnect = 26,
    // FTP.
    StateStartSendFTP = 27,
    StateFTPCheckLogin = 28,
    StateFTPUpload = 29,
    StateFTPWaitUpload = 30,
    StateDisconnectFTP = 31,
    StateConnectFTP = 32,
    StateFTPDownload = 33,
    StateFTPWaitDownload = 34,
    StateFTPList = 35,
    StateFTPWaitList = 36,
    StateFTPGetFiles = 37,
    StateFTPUnPackFiles = 38,
    StateFTPPackFiles = 39,
    StateFTPDelFromServer = 40,
    StateFTPDelLocal = 41,
    StateFTPCheckFileNames1 = 42,
    StateFTPCheckFileNames2 = 43,
    StateCleanSendFiles = 44,
    // Text messages.
    StateStartSendSMS = 45,
    StateEndSendSMS = 46,
    StateWaitOpenPort = 47,
    StateSendMTRST = 48,
    StateWaitMTRST = 49,
    StateSendReporter = 50,
    StateWaitOkReporter = 51,
    StateWaitZELREADY = 52,
    StateSendOkZELREADY = 53,
    StateSendMTREPSTAT = 54,
    StateWaitMTREPSTAT = 55,
    // Text messages through a GSM modem (AT commands).
    StateSendATE0 = 56,
    StateWaitATE0 = 57,
    StateSendCMEE = 58,
    StateWaitCMEE = 59,
    StateSendCPINQuery = 60,
    StateWaitCPINQuery = 61,
    StateSendCPIN = 62,
    StateWaitCPIN = 63,
    StateSendCREG = 64,
    StateWaitCREG = 65,
    StateSendCMGF = 66,
    StateWaitCMGF = 67,
    StateSendCMGS = 68,
    StateWaitCMGSPrompt = 69,
    StateSendPDU = 70,
    StateWaitCMGS = 71,
};

enum class Net_Svc : std::int16_t {
    svc_main = 0,
    Svc_Connect = 1,
};

// The machine's own record, shared with the transfer procedures.
struct NetMachineData {
    // Both in seconds (the transfers run in the background and need real time); the
    // deadlines are armed with them × 1000.
    std::int32_t lConnectTimeOut = 0;
    std::int32_t lTransferTimeOut = 0;
    veldar::StateMchn* oMachine = nullptr;
    Net_Svc iService = Net_Svc::svc_main;
    Net_States iServiceState = Net_States::StateRasConnect;
    bool bInitialised = false;
    bool bItemPending = false;
    std::int32_t lHeaderIndex = 0;
    std::int32_t lItemIndex = 0;
    std::string strPopHost;
    std::string strPopUser;
    std::string strPopPass;
    std::string strSmtpHost;
    std::string strSmtpUser;
    std::string strSmtpPass;
    std::string strSmtpAuth;
    std::string strConnection;
    std::string strFtpUser;
    std::string strFtpPass;
    std::string strFtpServer;
    std::int16_t iMsgIndex = 0;
    std::int16_t iErrorCount = 0;
    bool bConnected = false;
    std::int16_t iFtpFileIndex = 0;
    std::int32_t lFtpLastProgress = 0;
    std::vector<std::string> astrFtpFiles;
    std::vector<std::string> astrRecipients;
    std::int16_t iRecipientIndex = 0;
    bool bItemOk = false;
    std::int16_t iResultaat = 0;
    std::string strMelding;
    std::int16_t iPogingenLeft = 0;
};

class NetMachineWorker {
public:
    // The worker owns the transfer components it is handed; the queue it shares with the
    // command machine.
    NetMachineWorker(std::unique_ptr<TransferClients> clients, std::shared_ptr<RequestQueue> queue);
    ~NetMachineWorker();

    NetMachineWorker(const NetMachineWorker&) = delete;
    NetMachineWorker& operator=(const NetMachineWorker&) = delete;

    // The DoState handler of the network machine: one step for the state in iState, which
    // it sets to the next state. iEvent is not used.
    void NetMachine_Dostate(std::int16_t& iState, std::int16_t& iEvent, EngineContext& frmMain);

    TransferClients& Clients() noexcept { return *clients_; }

    NetMachineData& Data() noexcept { return d_; }
    const NetMachineData& Data() const noexcept { return d_; }

    // The handled-message list of the mail receive; reset on the first call.
    std::vector<std::string> astrSeenIds;

    // How long the connect service waits for a dial, in milliseconds.
    double dDialWaitMs = 60000;

    // Runs inside the error trap before every step of the main service (tests use it to make
    // a step fail).
    std::function<void(Net_States iState)> beforeStep;

    // The decision StateNextItem writes for the current item when this attempt ends with
    // iResultaat and strMelding, written into the journal by the function returned, which may
    // run on any thread: the transfer calls it the moment the server has the item, so that a
    // crash after that point does not carry the item out again. StateNextItem then writes
    // only a decision that differs.
    std::function<void()> NoteWhenAccepted(EngineContext& frmMain, std::int16_t iResultaat,
                                           const std::string& strMelding);

private:
    void Preamble(EngineContext& frmMain);
    void ConnectService(std::int16_t& iState, EngineContext& frmMain);
    void Dispatch(std::int16_t& iState, EngineContext& frmMain);

    void StepStart(std::int16_t& iState);
    void StepCheckOpdr(std::int16_t& iState, EngineContext& frmMain);
    void StepCheckQuit(std::int16_t& iState, EngineContext& frmMain);
    void StepCheckRasDisconnect(std::int16_t& iState, EngineContext& frmMain);
    void StepCheckItem(std::int16_t& iState, EngineContext& frmMain);
    void StepNextItem(std::int16_t& iState, EngineContext& frmMain);
    void FinishCommand(EngineContext& frmMain);

    void HandleError(std::int16_t iStateAtEntry, std::int16_t& iState, const std::string& strDescription,
                     std::int32_t lErrNum, const std::string& strSource, EngineContext& frmMain);

    veldar::StateMchn& Machine();

    // Declared first: the transfer threads of the clients may note outcomes in its journal
    // until the clients are gone.
    std::shared_ptr<RequestQueue> queue_;
    std::unique_ptr<TransferClients> clients_;
    NetMachineData d_;
    // What NoteWhenAccepted journalled for the current attempt.
    std::optional<RequestJournal::Outcome> journalled_;
    // The transfer procedures: each carries out its own group of states.
    std::unique_ptr<MailReceive> recv_;
    std::unique_ptr<MailSend> send_;
    std::unique_ptr<FtpTransfer> ftp_;
    std::unique_ptr<SmsSend> sms_;
    bool bNoDialLogged_ = false; // once per start
};

} // namespace zendpost
