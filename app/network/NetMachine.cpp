#include "NetMachine.h"

#include "FtpTransfer.h"
#include "MailReceive.h"
#include "MailSend.h"
#include "NetProcedure.h"
#include "SmsSend.h"
#include "commands/CommandFile.h"
#include "commands/OpdrachtRecords.h"
#include "commands/RequestJournal.h"
#include "commands/RequestList.h"
#include "commands/RequestQueue.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "network/TransferClients.h"
#include "network/transfer/DialUp.h"
#include "platform/AutoRunEvent.h"
#include "platform/FailPoint.h"
#include "log/LogMessages.h"

#include "DateTime.h"
#include "RunError.h"
#include "StateMchn.h"
#include "StringUtil.h"

#include <any>
#include <cmath>
#include <filesystem>

namespace zendpost {

namespace {

constexpr const char* kExecutionError = "Execution error in NetMachine";
constexpr const char* kFtpExecutionError = "Execution Error in Netmachine";
constexpr std::int16_t kMaxErrors = 5;

constexpr std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }

bool InRange(std::int16_t value, Net_States first, Net_States last)
{
    return value >= S(first) && value <= S(last);
}

struct TrappedError {
    std::string description;
    std::int32_t number = 0;
    std::string source = "ZENDPOST";
};

TrappedError Describe(const std::exception& e)
{
    if (const auto* run = dynamic_cast<const veldar::RunError*>(&e))
        return {run->description(), run->number(), run->source().empty() ? "ZENDPOST" : run->source()};
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return {fs->what(), fs->code().value(), "ZENDPOST"};
    if (dynamic_cast<const std::bad_any_cast*>(&e)) return {"Type mismatch", veldar::kErrTypeMismatch, "ZENDPOST"};
    return {e.what(), 0, "ZENDPOST"};
}

std::int32_t RasState(const TransferClients& clients)
{
    const DialUp* ras = clients.Ras1();
    return ras ? ras->ConnectionState() : RASCS_Disconnected;
}

} // namespace

NetMachineWorker::NetMachineWorker(std::unique_ptr<TransferClients> clients, std::shared_ptr<RequestQueue> queue)
    : queue_(std::move(queue)), clients_(std::move(clients)), recv_(std::make_unique<MailReceive>(*clients_, *queue_)),
      send_(std::make_unique<MailSend>(*clients_)), ftp_(std::make_unique<FtpTransfer>(*clients_)),
      sms_(std::make_unique<SmsSend>())
{
}

NetMachineWorker::~NetMachineWorker() = default;

veldar::StateMchn& NetMachineWorker::Machine() { return zendpost::Machine(d_); }

void NetMachineWorker::NetMachine_Dostate(std::int16_t& iState, std::int16_t& /*iEvent*/, EngineContext& frmMain)
{
    const std::int16_t iStateAtEntry = iState;
    try {
        Preamble(frmMain);
        if (d_.iService != Net_Svc::svc_main) {
            ConnectService(iState, frmMain);
            return;
        }
        if (beforeStep) beforeStep(static_cast<Net_States>(iState));
        Dispatch(iState, frmMain);
    } catch (const std::exception& e) {
        const TrappedError error = Describe(e);
        HandleError(iStateAtEntry, iState, error.description, error.number, error.source, frmMain);
    } catch (...) {
        HandleError(iStateAtEntry, iState, "Unknown error", 0, "ZENDPOST", frmMain);
    }
}

void NetMachineWorker::Preamble(EngineContext& frmMain)
{
    if (!d_.bInitialised) {
        d_.oMachine = frmMain.NetMachine;
        d_.iService = Net_Svc::svc_main;
        d_.iServiceState = Net_States::StateRasConnect;
        astrSeenIds.assign(1, std::string());
        d_.bInitialised = true;
    }

    const Zendpost_Props& props = frmMain.OProps;
    d_.lTransferTimeOut =
        static_cast<std::int32_t>(std::nearbyint(props.iMaxTimeOutSecs * (props.iTimeOutUserSetting / 10.0)));
    d_.lConnectTimeOut = props.iTimeOutUserSetting * 5 + 30;
}

void NetMachineWorker::ConnectService(std::int16_t& iState, EngineContext& /*frmMain*/)
{
    veldar::StateMchn& machine = Machine();
    switch (d_.iServiceState) {
    case Net_States::StateRasConnect:
        d_.bConnected = false;
        // Nothing named to dial (a fresh install): the network is used as it is, rather than
        // waiting out a dial of nothing for every item.
        if (veldar::Trim(d_.strConnection).empty()) {
            if (!bNoDialLogged_) LogLine("No dial-up connection named: the network is used as it is", lvlserious, false);
            bNoDialLogged_ = true;
            d_.bConnected = true;
            d_.iService = Net_Svc::svc_main;
            break;
        }
        if (RasState(*clients_) == RASCS_Disconnected) {
            LogLine("connecting to " + d_.strConnection, lvlserious, false);
            if (DialUp* ras = clients_->Ras1()) {
                ras->SetSetting(2, 0);
                ras->Dial(d_.strConnection);
            }
        }
        d_.iServiceState = Net_States::StateWaitRasConnect;
        machine.SetTimeOutA(dDialWaitMs);
        break;
    case Net_States::StateWaitRasConnect:
        if (RasState(*clients_) == RASCS_Connected) {
            LogLine("connected to " + d_.strConnection, lvlserious, false);
            d_.bConnected = true;
            d_.iService = Net_Svc::svc_main;
        } else if (machine.CheckTimeoutA()) {
            d_.bConnected = false;
            d_.iService = Net_Svc::svc_main;
            machine.SleepFor(2000);
            LogLine("timeout", lvlserious, false);
        } else {
            machine.SleepFor(500);
        }
        break;
    default:
        // Back to the main service as well: otherwise a restarted machine would keep
        // running this service and never reach its states again.
        iState = S(Net_States::StateStop);
        d_.iService = Net_Svc::svc_main;
        break;
    }
    if (d_.iService == Net_Svc::svc_main) d_.iServiceState = Net_States::StateRasConnect;
}

void NetMachineWorker::Dispatch(std::int16_t& iState, EngineContext& frmMain)
{
    switch (static_cast<Net_States>(iState)) {
    case Net_States::StateStart: StepStart(iState); break;
    case Net_States::StateCheckOpdr: StepCheckOpdr(iState, frmMain); break;
    case Net_States::StateCheckItem: StepCheckItem(iState, frmMain); break;
    case Net_States::StateNextItem: StepNextItem(iState, frmMain); break;
    case Net_States::StateCheckQuit: StepCheckQuit(iState, frmMain); break;
    case Net_States::StateCheckRasDisconnect: StepCheckRasDisconnect(iState, frmMain); break;
    case Net_States::StateStartRecvMail:
    case Net_States::StateConnectPop:
    case Net_States::StateCheckConnectPop:
    case Net_States::StateGetHeaders:
    case Net_States::StateCheckGetHeaders:
    case Net_States::StateGetMessages:
    case Net_States::StateDisconnPOP:
        recv_->NetMachine_Dostate(iState, *this, frmMain);
        break;
    case Net_States::StateStartSendMail:
    case Net_States::StateConnectSMTP:
    case Net_States::StateCheckConnectSMTP:
    case Net_States::StateDisconnectSMTP:
    case Net_States::StateFindFiles:
    case Net_States::StateSendFiles:
    case Net_States::StateWaitSendFiles:
    case Net_States::StateCleanSendFiles:
        send_->NetMachine_Dostate(iState, *this, frmMain);
        break;
    case Net_States::StateStartSendFTP:
    case Net_States::StateFTPCheckLogin:
    case Net_States::StateFTPUpload:
    case Net_States::StateFTPWaitUpload:
    case Net_States::StateDisconnectFTP:
    case Net_States::StateConnectFTP:
    case Net_States::StateFTPDownload:
    case Net_States::StateFTPWaitDownload:
    case Net_States::StateFTPList:
    case Net_States::StateFTPWaitList:
    case Net_States::StateFTPGetFiles:
    case Net_States::StateFTPUnPackFiles:
    case Net_States::StateFTPPackFiles:
    case Net_States::StateFTPDelFromServer:
    case Net_States::StateFTPDelLocal:
    case Net_States::StateFTPCheckFileNames1:
    case Net_States::StateFTPCheckFileNames2:
        ftp_->NetMachine_Dostate(iState, *this, frmMain);
        break;
    case Net_States::StateStartSendSMS:
    case Net_States::StateEndSendSMS:
    case Net_States::StateWaitOpenPort:
    case Net_States::StateSendMTRST:
    case Net_States::StateWaitMTRST:
    case Net_States::StateSendReporter:
    case Net_States::StateWaitOkReporter:
    case Net_States::StateWaitZELREADY:
    case Net_States::StateSendOkZELREADY:
    case Net_States::StateSendMTREPSTAT:
    case Net_States::StateWaitMTREPSTAT:
    case Net_States::StateSendATE0:
    case Net_States::StateWaitATE0:
    case Net_States::StateSendCMEE:
    case Net_States::StateWaitCMEE:
    case Net_States::StateSendCPINQuery:
    case Net_States::StateWaitCPINQuery:
    case Net_States::StateSendCPIN:
    case Net_States::StateWaitCPIN:
    case Net_States::StateSendCREG:
    case Net_States::StateWaitCREG:
    case Net_States::StateSendCMGF:
    case Net_States::StateWaitCMGF:
    case Net_States::StateSendCMGS:
    case Net_States::StateWaitCMGSPrompt:
    case Net_States::StateSendPDU:
    case Net_States::StateWaitCMGS:
        sms_->NetMachine_Dostate(iState, *this, frmMain);
        break;
    default:
        // StateStop idles here, and so do the states without an arm.
        iState = S(Net_States::StateStop);
        break;
    }
}

void NetMachineWorker::StepStart(std::int16_t& iState)
{
    d_.bItemPending = false;
    d_.lHeaderIndex = 0;
    d_.lItemIndex = 0;
    d_.iMsgIndex = 0;
    d_.bConnected = false;
    d_.bItemOk = false;
    d_.iResultaat = 0;
    d_.iPogingenLeft = 0;
    d_.strPopHost.clear();
    d_.strPopUser.clear();
    d_.strPopPass.clear();
    d_.strSmtpHost.clear();
    d_.strSmtpUser.clear();
    d_.strSmtpPass.clear();
    d_.strConnection.clear();
    d_.strMelding.clear();
    d_.strSmtpAuth = "False";
    Machine().SleepFor(2000);
    iState = S(Net_States::StateCheckOpdr);
}

void NetMachineWorker::StepCheckOpdr(std::int16_t& iState, EngineContext& frmMain)
{
    veldar::StateMchn& machine = Machine();
    if (machine.Request() == veldar::RequestStop) {
        iState = S(Net_States::StateStop);
        LogLine("Netmachine stopped!", lvlserious, false);
        return;
    }

    LinkedList& list = RequestList();
    d_.bItemPending = false;
    veldar::DateTime dtLimiet;
    if (list.Count() == 0) {
        if (RasState(*clients_) == RASCS_Connected) {
            machine.SleepFor(5000);
            iState = S(Net_States::StateCheckRasDisconnect);
        } else if (AutoRunEvent* event = Process().hAutoRunEvent; event && event->Wait(0)) {
            // Looked at, not waited for: the thread also runs the window and the other
            // machines, and the next look comes at the latest after the sleep below.
            machine.SleepFor(5000);
            iState = S(Net_States::StateCheckQuit);
        } else {
            machine.SleepFor(1000);
        }
        return;
    }

    for (std::int32_t slot = list.FirstIndex(); slot != 0 && !d_.bItemPending; slot = list.NextIndex(slot)) {
        if (!Holds<OpdrachtHeader>(list, slot)) continue;
        const auto header = Read<OpdrachtHeader>(list, slot);
        if (!header.lezen_gereed) continue;
        d_.lHeaderIndex = slot;
        LogLine("Start processing: " + header.omschrijving, lvlserious, true);
        dtLimiet = header.limiet;
        d_.bItemPending = true;
        d_.lItemIndex = queue_->FirstUndecided(slot, list.FirstChildIndex(slot));
    }

    if (!d_.bItemPending) {
        machine.SleepFor(100);
        return;
    }
    if (dtLimiet.isZero() || dtLimiet > veldar::DateTime::now()) {
        if (d_.lItemIndex > 0) {
            d_.iPogingenLeft = Read<OpdrachtItem>(list, d_.lItemIndex).pogingen;
            iState = S(Net_States::StateCheckItem);
        } else {
            // Nothing to carry out: the command is finished as after its last item.
            iState = S(Net_States::StateNextItem);
        }
    } else {
        LogLine("time limit exceeded, not processed", lvlInformative, false);
        // The requester is told rather than left waiting for an answer that never comes.
        const auto header = Read<OpdrachtHeader>(list, d_.lHeaderIndex);
        LogLine("Request past its deadline, answered without processing: " + header.omschrijving, lvlserious, false);
        for (std::int32_t child = list.FirstChildIndex(d_.lHeaderIndex); child != 0; child = list.NextIndex(child)) {
            if (!Holds<OpdrachtItem>(list, child)) continue;
            auto item = Read<OpdrachtItem>(list, child);
            item.resultaat = AllErrors::GeneralError;
            item.melding = "time limit exceeded, not processed";
            item.result_pog = 0;
            list.SetNodeItem(child, item);
        }
        queue_->Complete(d_.lHeaderIndex, RequestQueue::Ending::Deadline, frmMain);
    }
}

void NetMachineWorker::StepCheckQuit(std::int16_t& iState, EngineContext& frmMain)
{
    if (RequestList().Count() == 0) {
        iState = S(Net_States::StateStop);
        LogLine("Netmachine stopped application (nothing left to do)", lvlserious, false);
        frmMain.tmrUnload.start();
    } else {
        iState = S(Net_States::StateCheckOpdr);
    }
}

void NetMachineWorker::StepCheckRasDisconnect(std::int16_t& iState, EngineContext& /*frmMain*/)
{
    if (RequestList().Count() == 0) {
        if (RasState(*clients_) == RASCS_Connected) {
            LogLine("Disconnect RAS", lvlserious, false);
            if (DialUp* ras = clients_->Ras1()) ras->HangUp();
            Machine().SleepFor(5000);
        } else {
            Machine().SleepFor(100);
        }
    }
    iState = S(Net_States::StateCheckOpdr);
}

void NetMachineWorker::StepCheckItem(std::int16_t& iState, EngineContext& frmMain)
{
    LinkedList& list = RequestList();
    if (!Holds<OpdrachtItem>(list, d_.lItemIndex)) {
        iState = S(Net_States::StateCheckOpdr);
        return;
    }
    const auto item = Read<OpdrachtItem>(list, d_.lItemIndex);
    // A server that repeats a password in its reply must not put it in a log or result.
    const Zendpost_Props& props = frmMain.OProps;
    SetSecrets({props.strSMTP_Pass, props.strPOP3_Pass, item.Password.value_or(""), item.zip_pass.value_or("")});
    d_.bItemOk = true;
    d_.strMelding = "No Errors";
    d_.iResultaat = static_cast<std::int16_t>(AllErrors::AllClear);
    journalled_.reset();

    const auto refuse = [&](const char* strMelding) {
        iState = S(Net_States::StateNextItem);
        d_.bItemOk = false;
        d_.iPogingenLeft = 1;
        d_.iResultaat = static_cast<std::int16_t>(AllErrors::GeneralError);
        d_.strMelding = strMelding;
        LogLine(d_.strMelding, lvlserious, false);
    };

    switch (item.opdracht) {
    case OpdrTypes::Send_ftp:
    case OpdrTypes::Recv_ftp:
        iState = S(Net_States::StateStartSendFTP);
        LogLine("Connect to FTP server for file transfer...", lvlserious, true);
        break;
    case OpdrTypes::Recv_mail:
    case OpdrTypes::ophalen:
        iState = S(Net_States::StateStartRecvMail);
        LogLine("Check for messages: " + item.onderwerp.value_or(""), lvlserious, true);
        break;
    case OpdrTypes::Send_mail:
    case OpdrTypes::versturen:
        iState = S(Net_States::StateStartSendMail);
        LogLine("Send messages... ", lvlserious, true);
        break;
    case OpdrTypes::Send_sms:
    case OpdrTypes::sms:
        if (frmMain.OProps.iSMSType >= 1) {
            iState = S(Net_States::StateStartSendSMS);
            LogLine("Send text message", lvlserious, true);
        } else {
            refuse("SMS not available or not activated");
        }
        break;
    default:
        refuse("Unknown request type");
        break;
    }
}

void NetMachineWorker::StepNextItem(std::int16_t& iState, EngineContext& frmMain)
{
    LinkedList& list = RequestList();
    d_.bItemPending = false;
    if (d_.lItemIndex != 0) {
        --d_.iPogingenLeft;
        if (!d_.bItemOk && d_.iPogingenLeft > 0) {
            d_.bItemPending = true;
            const auto item = Read<OpdrachtItem>(list, d_.lItemIndex);
            queue_->AttemptFailed(d_.lHeaderIndex, d_.lItemIndex, item.pogingen - d_.iPogingenLeft);
        }

        if (!d_.bItemPending) {
            auto item = Read<OpdrachtItem>(list, d_.lItemIndex);
            item.melding = d_.strMelding;
            item.result_pog = static_cast<std::int16_t>(item.pogingen - d_.iPogingenLeft);
            item.resultaat = static_cast<AllErrors>(d_.iResultaat);
            list.SetNodeItem(d_.lItemIndex, item);
            const RequestJournal::Outcome outcome{list.NodeItemData(d_.lItemIndex), d_.iResultaat,
                                                  item.melding.value_or(""), item.result_pog,
                                                  item.bestanden.value_or("")};
            if (journalled_ != outcome) queue_->ItemDone(d_.lHeaderIndex, outcome);
            journalled_.reset();
            FailPoint("after-item");

            d_.lItemIndex = queue_->FirstUndecided(d_.lHeaderIndex, list.NextIndex(d_.lItemIndex));
            if (d_.lItemIndex != 0) {
                d_.bItemPending = true;
                d_.iPogingenLeft = Read<OpdrachtItem>(list, d_.lItemIndex).pogingen;
            }
        }
    }

    if (d_.bItemPending) {
        iState = S(Net_States::StateCheckItem);
        return;
    }
    FinishCommand(frmMain);
    iState = S(Net_States::StateCheckOpdr);
}

std::function<void()> NetMachineWorker::NoteWhenAccepted(EngineContext& /*frmMain*/, std::int16_t iResultaat,
                                                        const std::string& strMelding)
{
    LinkedList& list = RequestList();
    const auto item = Read<OpdrachtItem>(list, d_.lItemIndex);
    // As StateNextItem counts it: this attempt is the last.
    const auto result_pog = static_cast<std::int16_t>(item.pogingen - (d_.iPogingenLeft - 1));
    RequestJournal::Outcome outcome{list.NodeItemData(d_.lItemIndex), iResultaat, strMelding, result_pog,
                                    item.bestanden.value_or("")};
    journalled_ = outcome;
    return queue_->ItemDoneLater(d_.lHeaderIndex, std::move(outcome));
}

void NetMachineWorker::FinishCommand(EngineContext& frmMain)
{
    LinkedList& list = RequestList();
    // Reached without a command only through the error handler's disconnect states.
    if (Holds<OpdrachtHeader>(list, d_.lHeaderIndex))
        LogLine("Processed: " + Read<OpdrachtHeader>(list, d_.lHeaderIndex).omschrijving, lvlserious, true);
    queue_->Complete(d_.lHeaderIndex, RequestQueue::Ending::Answered, frmMain);
    frmMain.SetStatusPanel(1, "");
    frmMain.SetStatusPanel(2, "");
    d_.iErrorCount = 0;
}

void NetMachineWorker::HandleError(std::int16_t iStateAtEntry, std::int16_t& iState,
                                   const std::string& strDescription, std::int32_t lErrNum,
                                   const std::string& strSource, EngineContext& frmMain)
{
    // Nothing may escape the trap: a failure in here is only logged.
    try {
        d_.iService = Net_Svc::svc_main;
        // A later dial starts afresh, not in the middle of the one that failed.
        d_.iServiceState = Net_States::StateRasConnect;

        const auto fail = [&](Net_States next, bool clearOk, const char* strMelding) {
            iState = S(next);
            if (clearOk) d_.bItemOk = false;
            d_.iResultaat = static_cast<std::int16_t>(AllErrors::ExecutionError);
            d_.strMelding = strMelding;
        };
        const std::int16_t s = iStateAtEntry;
        if (s == S(Net_States::StateStart) || s == S(Net_States::StateCheckOpdr) || s == S(Net_States::StateCheckItem) ||
            s == S(Net_States::StateNextItem)) {
            fail(Net_States::StateStop, false, kExecutionError);
        } else if (InRange(s, Net_States::StateStartRecvMail, Net_States::StateGetMessages) ||
                   s == S(Net_States::StateCheckQuit)) {
            fail(Net_States::StateDisconnPOP, true, kExecutionError);
        } else if (InRange(s, Net_States::StateStartSendMail, Net_States::StateCheckConnectSMTP) ||
                   InRange(s, Net_States::StateFindFiles, Net_States::StateWaitSendFiles)) {
            fail(Net_States::StateDisconnectSMTP, true, kExecutionError);
        } else if (s == S(Net_States::StateDisconnectSMTP) || s == S(Net_States::StateDisconnPOP) ||
                   s == S(Net_States::StateDisconnectFTP)) {
            fail(Net_States::StateNextItem, false, kExecutionError);
        } else if (InRange(s, Net_States::StateStartSendFTP, Net_States::StateFTPWaitUpload) ||
                   InRange(s, Net_States::StateConnectFTP, Net_States::StateFTPDelLocal)) {
            fail(Net_States::StateDisconnectFTP, true, kFtpExecutionError);
        } else {
            iState = S(Net_States::StateStop);
        }

        d_.strMelding += "(" + strDescription + ")";
        LogMessage(d_.strMelding, "NetMachine_Dostate", lErrNum, 0, strSource, lvlCritical, false);
        LogLine("An unexpected error has occurred!", lvlInformative, true);

        ++d_.iErrorCount;
        if (d_.iErrorCount > kMaxErrors) {
            LogLine("Too many errors!", lvlInformative, false);
            LinkedList& list = RequestList();
            if (Holds<OpdrachtItem>(list, d_.lItemIndex)) {
                auto item = Read<OpdrachtItem>(list, d_.lItemIndex);
                item.resultaat = AllErrors::GeneralError;
                item.melding = "Too many errors!";
                list.SetNodeItem(d_.lItemIndex, item);
            }
            queue_->Complete(d_.lHeaderIndex, RequestQueue::Ending::TooManyErrors, frmMain);
            iState = S(Net_States::StateStop);
            d_.iErrorCount = 0;
        }

        if (d_.oMachine) d_.oMachine->SleepFor(5000);
    } catch (const std::exception& e) {
        iState = S(Net_States::StateStop);
        LogTrappedError(e, "NetMachine_Dostate");
    }
}

} // namespace zendpost
