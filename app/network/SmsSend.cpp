/*
 * Runs one text-message item over a serial device as a state machine: each NetMachine_Dostate call
 * runs the step for the current state and sets the next one. There are two paths over the same
 * port. A reporter modem is spoken to in frames: reset, the reporter text, and for the T2 type a
 * ZEL READY handshake and a delivery status. A GSM modem is spoken to with AT commands: echo off,
 * numbered errors, SIM PIN, registration and PDU mode, then one AT+CMGS per part. Waiting states
 * read what has arrived, check a reply deadline and otherwise sleep until OnPortEvent wakes the
 * machine or the sleep ends. Every failure or refusal leads to StateEndSendSMS, which closes the
 * port.
 */
#include "SmsSend.h"

#include "NetMachine.h"
#include "NetProcedure.h"
#include "SmsFrame.h"
#include "commands/OpdrachtRecords.h"
#include "engine/EngineContext.h"
#include "log/LogMessages.h"
#include "settings/Zendpost_Props.h"

#include "StateMchn.h"
#include "StringUtil.h"

#include <QSerialPort>

#include <algorithm>
#include <random>

#include <unistd.h>

namespace zendpost {

namespace {

// S and R give the int16 form that the state variable and the result code hold.
constexpr std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }
constexpr std::int16_t R(SendSMSError code) { return static_cast<std::int16_t>(code); }

// The line the reporter modem speaks.
constexpr const char* kParity = "N";
constexpr std::int16_t kStopBits = 1;
constexpr std::int32_t kBaudRate = 19200;
constexpr std::uint8_t kByteSize = 8;
constexpr std::int32_t kReadTimeOut = 50;
constexpr qint64 kQueueSize = 4096;
// One read takes at most this many bytes; the rest stays in the port, and AwaitPort sees it
// through bytesAvailable.
constexpr qint64 kBytesPerRead = 240;
// The port's write time-out: per byte and on top.
constexpr int kWriteMsPerByte = 10;
// Example: a 20-byte frame gets 10 * 20 + 100 = 300 ms before WriteProgress gives it up.
constexpr int kWriteMsConstant = 100;
// A frame that does not get out within its time-out is tried this often in all.
constexpr int kMaxWriteRepeats = 3;
// The longest a waiting step sleeps before it looks again without being woken.
constexpr auto kLongestPortWait = std::chrono::milliseconds(1000);
// Compared with iSMSType; only this type goes on to wait for ZEL READY and ask for the status.
constexpr std::int16_t kT2 = 1;

// The reporter replies are matched against the start of the last received line, not the whole
// line.
constexpr const char* kOk = "OK";
constexpr const char* kZelReady = "ZEL READY";
constexpr const char* kFailed = "FAILED";

// A GSM modem: USB ones ignore the rate, serial ones find it from the first command.
constexpr std::int32_t kGsmBaudRate = 115200;
// Cancels a message prompt that an earlier run may have left the modem in.
constexpr char kEscape = '\x1B';
// Ends the PDU after the prompt, which makes the modem send it.
constexpr char kCtrlZ = '\x1A';
// Time for the answer to an ordinary command, to the PIN and to the prompt for a message.
constexpr double kAtReplyMs = 5000;
constexpr double kPinReplyMs = 20000;
// Between two looks at a SIM that is busy or a modem that is not yet registered.
constexpr double kReadyPollMs = 1000;
// Takes the PIN's place in the log and in every message that names the command.
constexpr const char* kHidden = "********";

constexpr std::int16_t kRegisteredHome = 1;
// Denied ends the attempt at once; every other state that is not 1 or 5 is asked again until the
// ready deadline.
constexpr std::int16_t kRegistrationDenied = 3;
constexpr std::int16_t kRegisteredRoaming = 5;
// Compared both as the number and as its CME error text, since the modem may report either form.
constexpr int kSimBusy = 14;

bool AllDigits(std::string_view text)
{
    // An empty text is never all digits, so an empty PIN or registration state is rejected.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only digits may reach the AT+CPIN command line, so a quote in the setting can never end the
// string early.
bool IsPin(const std::string& strPin) { return strPin.size() >= 4 && strPin.size() <= 8 && AllDigits(strPin); }

// The registration state of "+CREG: <n>,<stat>[,...]", or of the unsolicited "+CREG: <stat>".
std::optional<int> RegistrationState(const std::string& strValue)
{
    // Example: "0,1" gives "1", and "2,5,..." gives "5"; "1" with no comma is used whole.
    const std::size_t comma = strValue.find(',');
    std::string strStat = strValue;
    if (comma != std::string::npos) {
        const std::size_t next = strValue.find(',', comma + 1);
        strStat = strValue.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    }
    strStat = veldar::Trim(strStat);
    // At most two digits, so stoi never sees a sign or a value it cannot hold.
    if (strStat.size() > 2 || !AllDigits(strStat)) return std::nullopt;
    return std::stoi(strStat);
}

std::string References(const std::vector<std::string>& astrReferences)
{
    // Example: {"17","18"} gives "message references 17, 18".
    std::string strText = astrReferences.size() == 1 ? "message reference " : "message references ";
    for (std::size_t i = 0; i < astrReferences.size(); ++i) strText += (i ? ", " : "") + astrReferences[i];
    return strText;
}

bool IsWriteFailure(QSerialPort::SerialPortError error)
{
    // A time-out is not counted: a write still under way is judged by WriteProgress against its
    // own deadline.
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

std::string ErrorText(const QSerialPort& port) { return port.errorString().toStdString(); }

// Refused although this program may use the device: another program holds it (its lock file,
// or the exclusive mode of the line).
bool IsPortBusy(const QSerialPort& port, const std::string& strDevice)
{
    // A permission error on a device whose rights do allow reading and writing is taken as a port
    // held by someone else.
    return port.error() == QSerialPort::PermissionError && ::access(strDevice.c_str(), R_OK | W_OK) == 0;
}

} // namespace

// Starts at a random reference; PrepareMessage adds one per message, and at 255 it wraps to 0.
SmsSend::SmsSend() : iReference_(static_cast<std::uint8_t>(std::random_device{}())) {}

SmsSend::~SmsSend() { NetMachine_End_Port(); }

bool SmsSend::PortOpen() const { return hCommPort && hCommPort->isOpen(); }

void SmsSend::NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    // The machine's error trap stops the machine without passing through StateEndSendSMS:
    // the port is closed here, or the next item could never open it again.
    try {
        // Any exception also closes the port before it goes on to the machine's trap.
        Step(iState, net.Data(), frmMain);
    } catch (...) {
        NetMachine_End_Port();
        throw;
    }
}

void SmsSend::Step(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    veldar::StateMchn& machine = Machine(d);
    // Kept so that OnPortEvent, called from a port signal, can wake the same machine.
    machine_ = &machine;
    // Whatever woke this step, it looks for itself; only a new wait listens again.
    bAwaitingPort_ = false;

    switch (static_cast<Net_States>(iState)) {
    case Net_States::StateStartSendSMS: {
        d.strMelding = "No Errors";
        d.iResultaat = R(SendSMSError::AllClear);
        // Left open only when an earlier item ended by a run-time error.
        NetMachine_End_Port();
        // A new item starts with a fresh count of write repeats.
        iWriteRepeats_ = 0;
        const std::string strPort = veldar::Trim(frmMain.OProps.strModem_Poort);
        if (strPort.empty()) {
            // Nothing another attempt could change: the success flag stays as it is.
            Report(d, R(SendSMSError::GeneralError), "Comm port not set!");
            iState = S(Net_States::StateEndSendSMS);
            break;
        }
        bGsm_ = frmMain.OProps.iSMSType == Zendpost_Props::kSMSTypeGsmModem;
        // A message that cannot go out is refused before the modem is touched.
        if (bGsm_ && !PrepareMessage(iState, d, frmMain)) break;
        LogLine("open poort " + strPort, lvlInformative, false);
        // The GSM path uses its own rate; the other line settings are the same for both paths.
        NetMachine_Open_Port(strPort, kParity, kStopBits, bGsm_ ? kGsmBaudRate : kBaudRate, kByteSize, kReadTimeOut);
        iState = S(Net_States::StateWaitOpenPort);
        break;
    }

    case Net_States::StateWaitOpenPort:
        // The busy flag and the open error are set by NetMachine_Open_Port; the reporter path
        // reports neither.
        if (!PortOpen()) {
            if (!bGsm_) Fail(iState, d, R(SendSMSError::CommError), "Port cannot be opened");
            else if (bPortBusy_) Fail(iState, d, R(SendSMSError::CommError), "Port is in use by another program");
            else Fail(iState, d, R(SendSMSError::CommError), "Port cannot be opened: " + strOpenError_);
            break;
        }
        machine.SleepFor(500);
        iState = S(bGsm_ ? Net_States::StateSendATE0 : Net_States::StateSendMTRST);
        break;

    case Net_States::StateSendMTRST:
        // SendFrame returns false while the write is pending or being repeated; the state stays,
        // and the step runs again.
        if (SendFrame("MT RST", iState, d)) {
            ArmReply(machine, 5000);
            iState = S(Net_States::StateWaitMTRST);
        }
        break;

    case Net_States::StateWaitMTRST:
        NetMachine_Read_Port();
        // Answered looks at the last line, which NetMachine_Write_Frame clears, so an OK from
        // before the reset does not count.
        if (Answered(kOk)) {
            machine.SleepFor(1000);
            iState = S(Net_States::StateSendReporter);
        } else if (machine.CheckTimeoutA()) {
            Fail(iState, d, R(SendSMSError::CommError), "No answer after reset");
        } else {
            // Sleeps until a port signal, the reply deadline or at most one second, then reads
            // again.
            AwaitPort(machine, dtReplyDeadline_);
        }
        break;

    case Net_States::StateSendReporter: {
        // Address and text of the item, empty when absent, go into the reporter text together with
        // the centre number.
        const auto item = ReadItem(d);
        const std::string strText = NetMachine_Reporter_Text(frmMain.OProps.strSMS_Centrale, item.adres.value_or(""),
                                                             item.onderwerp.value_or(""));
        if (SendFrame(strText, iState, d)) {
            ArmReply(machine, 5000);
            machine.SleepFor(500);
            iState = S(Net_States::StateWaitOkReporter);
        }
        break;
    }

    case Net_States::StateWaitOkReporter:
        NetMachine_Read_Port();
        if (Answered(kOk)) {
            // Only the T2 reports when it is ready and tells the delivery status.
            if (frmMain.OProps.iSMSType == kT2) {
                // The T2 may take up to two minutes before it reports ready.
                ArmReply(machine, 120000);
                iState = S(Net_States::StateWaitZELREADY);
            } else {
                iState = S(Net_States::StateEndSendSMS);
            }
            machine.SleepFor(100);
        } else if (machine.CheckTimeoutA()) {
            Fail(iState, d, R(SendSMSError::CommError), "No answer after sending reporter");
        } else {
            AwaitPort(machine, dtReplyDeadline_);
        }
        break;

    case Net_States::StateWaitZELREADY:
        NetMachine_Read_Port();
        if (Answered(kZelReady)) {
            machine.SleepFor(100);
            iState = S(Net_States::StateSendOkZELREADY);
        } else if (machine.CheckTimeoutA()) {
            Fail(iState, d, R(SendSMSError::CommError), "No response after sending reporter (2)");
        } else {
            AwaitPort(machine, dtReplyDeadline_);
        }
        break;

    case Net_States::StateSendOkZELREADY:
        // Answers the modem's ZEL READY with OK of its own, then asks for the delivery status.
        if (SendFrame(kOk, iState, d)) {
            ArmReply(machine, 5000);
            machine.SleepFor(1000);
            iState = S(Net_States::StateSendMTREPSTAT);
        }
        break;

    case Net_States::StateSendMTREPSTAT:
        if (SendFrame("MT REPSTAT", iState, d)) {
            ArmReply(machine, 10000);
            machine.SleepFor(500);
            iState = S(Net_States::StateWaitMTREPSTAT);
        }
        break;

    case Net_States::StateWaitMTREPSTAT:
        NetMachine_Read_Port();
        if (Answered(kOk)) {
            machine.SleepFor(100);
            iState = S(Net_States::StateEndSendSMS);
        } else if (Answered(kFailed)) {
            // Waits 100 ms before the end state.
            Fail(iState, d, R(SendSMSError::ConnectError), "Reporter failed", 100);
        } else if (machine.CheckTimeoutA()) {
            Fail(iState, d, R(SendSMSError::CommError), "No response after sending reporter");
        } else {
            AwaitPort(machine, dtReplyDeadline_);
        }
        break;

    case Net_States::StateEndSendSMS:
        NetMachine_End_Port();
        LogLine("Connection closed", lvlInformative, false);
        machine.SleepFor(1000);
        iState = S(Net_States::StateNextItem);
        break;

    default:
        // The GSM modem's states have a handler of their own.
        if (iState >= S(Net_States::StateSendATE0) && iState <= S(Net_States::StateWaitCMGS))
            StepGsm(iState, d, frmMain);
        else
            iState = S(Net_States::StateStop);
        break;
    }
}

void SmsSend::StepGsm(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    veldar::StateMchn& machine = Machine(d);
    // lConnectTimeOut seconds from now; it bounds both the SIM-busy polling and the registration
    // polling, and it restarts at each stage.
    const auto readyDeadline = [&d] { return Clock::now() + std::chrono::seconds(d.lConnectTimeOut); };

    switch (static_cast<Net_States>(iState)) {
    case Net_States::StateSendATE0:
        // The escape first cancels a leftover message prompt; the reply is expected to begin with
        // the echo "ATE0".
        if (Sent(NetMachine_Write_At(std::string(1, kEscape) + "ATE0\r", "ATE0", "ATE0"), iState, d)) {
            ArmReply(machine, kAtReplyMs);
            iState = S(Net_States::StateWaitATE0);
        }
        break;

    case Net_States::StateWaitATE0:
        if (AtAnswered(machine, iState, d) && AtOk(iState, d)) iState = S(Net_States::StateSendCMEE);
        break;

    case Net_States::StateSendCMEE:
        // Errors by number; a modem that cannot do so answers "ERROR", and so do its errors.
        if (SendAt("AT+CMEE=1", iState, d)) {
            ArmReply(machine, kAtReplyMs);
            iState = S(Net_States::StateWaitCMEE);
        }
        break;

    case Net_States::StateWaitCMEE:
        // Any final answer goes on, "ERROR" included, because numbered errors are only a help.
        if (AtAnswered(machine, iState, d)) {
            dtReadyDeadline_ = readyDeadline();
            iState = S(Net_States::StateSendCPINQuery);
        }
        break;

    case Net_States::StateSendCPINQuery:
        if (SendAt("AT+CPIN?", iState, d)) {
            ArmReply(machine, kAtReplyMs);
            iState = S(Net_States::StateWaitCPINQuery);
        }
        break;

    case Net_States::StateWaitCPINQuery: {
        if (!AtAnswered(machine, iState, d)) break;
        if (atReplies_.final() != AtReplies::Final::Ok) {
            const bool bBusy = atReplies_.final() == AtReplies::Final::CmeError &&
                               (atReplies_.errorValue() == std::to_string(kSimBusy) ||
                                veldar::EqualsNoCase(atReplies_.errorValue(), CmeErrorText(kSimBusy)));
            // A busy SIM is asked again each second until the ready deadline. Any other error, or
            // a busy SIM past the deadline, is reported as refused.
            if (bBusy && Clock::now() < dtReadyDeadline_) {
                machine.SleepFor(kReadyPollMs);
                iState = S(Net_States::StateSendCPINQuery);
            } else {
                Refused(iState, d);
            }
            break;
        }
        std::string strStatus = atReplies_.Info("+CPIN:").value_or("");
        // Quotes are dropped, so READY and "READY" match alike.
        std::erase(strStatus, '"');
        if (strStatus == "READY") {
            dtReadyDeadline_ = readyDeadline();
            iState = S(Net_States::StateSendCREG);
        } else if (strStatus == "SIM PIN") {
            PinAsked(iState, d, frmMain);
        } else if (strStatus == "SIM PUK") {
            Refusal(iState, d, R(SendSMSError::LogInError),
                    "The SIM is blocked and asks for its PUK: unblock it in a phone");
        } else if (strStatus.empty()) {
            Fail(iState, d, R(SendSMSError::CommError), "The modem did not tell whether the SIM is ready");
        } else {
            Refusal(iState, d, R(SendSMSError::LogInError), "The SIM asks for " + strStatus + ", which cannot be given");
        }
        break;
    }

    case Net_States::StateSendCPIN:
        // The real PIN goes to the modem; the log and error messages show the hidden form.
        if (SendAt("AT+CPIN=\"" + strPin_ + "\"", iState, d, std::string("AT+CPIN=\"") + kHidden + "\"")) {
            ArmReply(machine, kPinReplyMs);
            iState = S(Net_States::StateWaitCPIN);
        }
        break;

    case Net_States::StateWaitCPIN:
        if (!AtAnswered(machine, iState, d)) break;
        if (atReplies_.final() == AtReplies::Final::Ok) {
            // An accepted PIN clears the memory of a refused one.
            strRefusedPin_.reset();
            dtReadyDeadline_ = readyDeadline();
            iState = S(Net_States::StateSendCREG);
        } else {
            // Whatever the reason, this PIN is not offered again: each wrong one brings the SIM
            // closer to asking for its PUK.
            strRefusedPin_ = strPin_;
            Refusal(iState, d, R(SendSMSError::LogInError),
                    "The SIM refused the PIN (" + atReplies_.ErrorText() +
                        "); it is not offered again until SMS_Pin changes");
        }
        break;

    case Net_States::StateSendCREG:
        if (SendAt("AT+CREG?", iState, d)) {
            ArmReply(machine, kAtReplyMs);
            iState = S(Net_States::StateWaitCREG);
        }
        break;

    case Net_States::StateWaitCREG: {
        if (!AtAnswered(machine, iState, d)) break;
        const bool bOk = atReplies_.final() == AtReplies::Final::Ok;
        const std::string strValue = atReplies_.Info("+CREG:").value_or("");
        // An error answer gives no state, so it is polled like "searching" until the deadline.
        const std::optional<int> stat = bOk ? RegistrationState(strValue) : std::nullopt;
        const std::string strSeen = bOk ? "+CREG: " + strValue : atReplies_.ErrorText();
        // An empty optional equals neither value and falls through to the checks below.
        if (stat == kRegisteredHome || stat == kRegisteredRoaming) {
            iState = S(Net_States::StateSendCMGF);
        } else if (stat == kRegistrationDenied) {
            Fail(iState, d, R(SendSMSError::ConnectError), "The mobile network refused the registration (" + strSeen + ")");
        } else if (Clock::now() < dtReadyDeadline_) {
            machine.SleepFor(kReadyPollMs);
            iState = S(Net_States::StateSendCREG);
        } else {
            Fail(iState, d, R(SendSMSError::ConnectError),
                 "Not registered in the mobile network within " + std::to_string(d.lConnectTimeOut) + " s (" +
                     strSeen + ")");
        }
        break;
    }

    case Net_States::StateSendCMGF:
        // PDU mode, whatever the modem was left in.
        if (SendAt("AT+CMGF=0", iState, d)) {
            ArmReply(machine, kAtReplyMs);
            iState = S(Net_States::StateWaitCMGF);
        }
        break;

    case Net_States::StateWaitCMGF:
        if (AtAnswered(machine, iState, d) && AtOk(iState, d)) iState = S(Net_States::StateSendCMGS);
        break;

    case Net_States::StateSendCMGS: {
        // The length counts the octets behind the service-centre field.
        const std::string strTpdu = SmsSubmitTpdu(smsText_, iPart_, strAddress_, iReference_);
        // Kept for StateSendPDU, which may run again while its write is pending.
        strPdu_ = strServiceCentre_ + strTpdu;
        if (SendAt("AT+CMGS=" + std::to_string(strTpdu.size() / 2), iState, d)) {
            ArmReply(machine, kAtReplyMs);
            iState = S(Net_States::StateWaitCMGSPrompt);
        }
        break;
    }

    case Net_States::StateWaitCMGSPrompt:
        NetMachine_Read_Port();
        // The prompt is checked first; a final answer without a prompt means the modem refused the
        // command.
        if (atReplies_.Prompt()) {
            iState = S(Net_States::StateSendPDU);
        } else if (atReplies_.final() != AtReplies::Final::None) {
            Fail(iState, d, R(SendSMSError::ConnectError), "Message not sent: " + atReplies_.ErrorText() + PartsSent());
        } else if (machine.CheckTimeoutA()) {
            Fail(iState, d, R(SendSMSError::CommError), "No prompt from the modem for the message" + PartsSent());
        } else {
            AwaitPort(machine, dtReplyDeadline_);
        }
        break;

    case Net_States::StateSendPDU:
        // No echo is expected; the PDU itself is what the log shows.
        if (Sent(NetMachine_Write_At(strPdu_ + kCtrlZ, "", strPdu_), iState, d)) {
            // lTransferTimeOut is in seconds; the timer takes milliseconds.
            ArmReply(machine, 1000.0 * d.lTransferTimeOut);
            iState = S(Net_States::StateWaitCMGS);
        }
        break;

    case Net_States::StateWaitCMGS:
        switch (AwaitAt(machine)) {
        case AtWait::Waiting:
            break;
        case AtWait::TimedOut:
            Fail(iState, d, R(SendSMSError::CommError), "No answer from the modem to the message" + PartsSent());
            break;
        case AtWait::Answered:
            if (atReplies_.final() != AtReplies::Final::Ok) {
                Fail(iState, d, R(SendSMSError::ConnectError), "Message not sent: " + atReplies_.ErrorText() + PartsSent());
                break;
            }
            {
                // "+CMGS: <reference>[,<time stamp>]".
                const std::string strValue = atReplies_.Info("+CMGS:").value_or("?");
                // The reference runs up to the first comma; "?" is recorded when no +CMGS line
                // came.
                astrReferences_.push_back(veldar::Trim(strValue.substr(0, strValue.find(','))));
            }
            // The next part goes through AT+CMGS again with the same reference, so the phone can
            // join the parts.
            if (++iPart_ < smsText_.parts.size()) {
                iState = S(Net_States::StateSendCMGS);
            } else {
                d.strMelding = "No Errors (" + References(astrReferences_) + ")";
                LogLine("Text message sent (" + References(astrReferences_) + ")", lvlInformative, false);
                iState = S(Net_States::StateEndSendSMS);
            }
            break;
        }
        break;

    default:
        iState = S(Net_States::StateStop);
        break;
    }
}

bool SmsSend::PrepareMessage(std::int16_t& iState, NetMachineData& d, const EngineContext& frmMain)
{
    const Zendpost_Props& props = frmMain.OProps;
    const auto item = ReadItem(d);
    const std::string strAdres = veldar::Trim(item.adres.value_or(""));
    // The number a new settings file holds serves the alarm modems; a GSM modem's SIM knows
    // its own centre.
    std::string strCentrale = veldar::Trim(props.strSMS_Centrale);
    // Cleared, so SmsServiceCentreField gives "00" and the SIM's own centre is used.
    if (strCentrale == Zendpost_Props::kDefaultSMS_Centrale) strCentrale.clear();

    const auto address = SmsAddressField(strAdres);
    const auto centre = SmsServiceCentreField(strCentrale);
    smsText_ = SmsSplitText(item.onderwerp.value_or(""));
    // Example: 0 becomes 1 and 300 becomes 255, the most a concatenation header can count.
    const int iMaxParts = std::clamp<int>(props.iSMS_MaxParts, 1, 255);
    if (!address) {
        Refusal(iState, d, R(SendSMSError::GeneralError), "Not a phone number: '" + strAdres + "'");
        return false;
    }
    if (!centre) {
        Refusal(iState, d, R(SendSMSError::GeneralError), "SMS_Centrale is not a phone number: '" + strCentrale + "'");
        return false;
    }
    if (smsText_.parts.size() > static_cast<std::size_t>(iMaxParts)) {
        Refusal(iState, d, R(SendSMSError::GeneralError),
                "The message needs " + std::to_string(smsText_.parts.size()) + " parts, more than SMS_MaxParts (" +
                    std::to_string(iMaxParts) + ")");
        return false;
    }
    // The fields are stored only after every check has passed.
    strAddress_ = *address;
    strServiceCentre_ = *centre;
    // Each message its own reference: a phone joins only the parts that carry the same one.
    ++iReference_;
    iPart_ = 0;
    astrReferences_.clear();
    return true;
}

void SmsSend::PinAsked(std::int16_t& iState, NetMachineData& d, const EngineContext& frmMain)
{
    strPin_ = veldar::Trim(frmMain.OProps.strSMS_Pin);
    if (strPin_.empty()) {
        Refusal(iState, d, R(SendSMSError::LogInError), "The SIM asks for its PIN and SMS_Pin is empty");
    } else if (!IsPin(strPin_)) {
        // Nothing else goes into the command line.
        Refusal(iState, d, R(SendSMSError::LogInError), "SMS_Pin is not a PIN of 4 to 8 digits");
    } else if (strRefusedPin_ == strPin_) {
        Refusal(iState, d, R(SendSMSError::LogInError),
                "The SIM refused this PIN before; it is not offered again until SMS_Pin changes");
    } else {
        iState = S(Net_States::StateSendCPIN);
    }
}

std::string SmsSend::PartsSent() const
{
    // Empty when no part went out, so a failing first part has no tail.
    if (iPart_ == 0) return {};
    // Example: " after 2 of 3 parts (message references 17, 18)".
    return " after " + std::to_string(iPart_) + " of " + std::to_string(smsText_.parts.size()) + " parts (" +
           References(astrReferences_) + ")";
}

bool SmsSend::SendAt(const std::string& strCommand, std::int16_t& iState, NetMachineData& d, const std::string& strShown)
{
    // Commands end with a carriage return; the echo expected is the bare command, and the log
    // shows strShown when it is given.
    return Sent(NetMachine_Write_At(strCommand + "\r", strCommand, strShown.empty() ? strCommand : strShown), iState, d);
}

SmsSend::AtWait SmsSend::AwaitAt(veldar::StateMchn& machine)
{
    NetMachine_Read_Port();
    // The final answer is looked at before the timer, so a reply that arrives at the deadline
    // still counts.
    if (atReplies_.final() != AtReplies::Final::None) return AtWait::Answered;
    if (machine.CheckTimeoutA()) return AtWait::TimedOut;
    AwaitPort(machine, dtReplyDeadline_);
    return AtWait::Waiting;
}

bool SmsSend::AtAnswered(veldar::StateMchn& machine, std::int16_t& iState, NetMachineData& d)
{
    switch (AwaitAt(machine)) {
    case AtWait::Answered:
        return true;
    case AtWait::TimedOut:
        Fail(iState, d, R(SendSMSError::CommError), "No answer from the modem to " + strAtShown_);
        return false;
    case AtWait::Waiting:
        break;
    }
    return false;
}

bool SmsSend::AtOk(std::int16_t& iState, NetMachineData& d)
{
    // Any final answer but OK is reported as refused, with the command as logged and the modem's
    // error text.
    if (atReplies_.final() == AtReplies::Final::Ok) return true;
    Refused(iState, d);
    return false;
}

void SmsSend::Refused(std::int16_t& iState, NetMachineData& d)
{
    Fail(iState, d, R(SendSMSError::CommError), "The modem refused " + strAtShown_ + ": " + atReplies_.ErrorText());
}

void SmsSend::Refusal(std::int16_t& iState, NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding)
{
    // Unlike Fail, it does not sleep and goes straight to the end state.
    Report(d, iResultaat, strMelding);
    iState = S(Net_States::StateEndSendSMS);
}

bool SmsSend::SendFrame(const std::string& strText, std::int16_t& iState, NetMachineData& d)
{
    return Sent(NetMachine_Write_Frame(strText), iState, d);
}

bool SmsSend::Sent(WriteResult result, std::int16_t& iState, NetMachineData& d)
{
    switch (result) {
    case WriteResult::Done:
        // A completed write resets the count for the next frame.
        iWriteRepeats_ = 0;
        return true;
    case WriteResult::Pending:
        // The state comes back when the port has sent the frame or its time-out has passed.
        if (d.oMachine) AwaitPort(*d.oMachine, dtWriteDeadline_);
        return false;
    case WriteResult::Again:
        // The state comes back and writes the frame anew, but not without end.
        if (++iWriteRepeats_ < kMaxWriteRepeats) return false;
        break;
    case WriteResult::Failed:
        break;
    }
    iWriteRepeats_ = 0;
    Fail(iState, d, R(SendSMSError::CommError), "error writing to port");
    return false;
}

// Prefix match, so "OK" also accepts a line that goes on behind it.
bool SmsSend::Answered(const std::string& strReply) const { return strLastLine_.starts_with(strReply); }

void SmsSend::ArmReply(veldar::StateMchn& machine, double dMs)
{
    // Both deadlines are set: the machine's timer decides on time-out, and dtReplyDeadline_ bounds
    // how long AwaitPort sleeps.
    machine.SetTimeOutA(dMs);
    dtReplyDeadline_ = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(dMs));
}

void SmsSend::AwaitPort(veldar::StateMchn& machine, Clock::time_point until)
{
    // Data already waiting is read on the next pass at once, because readyRead is not raised again
    // for it.
    if (PortOpen() && hCommPort->bytesAvailable() > 0) {
        // More than one read takes: no signal announces what is already here.
        machine.SleepFor(0);
        return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    bAwaitingPort_ = true;
    // Example: 3500 ms left sleeps 1000; a passed deadline sleeps 1 ms, so CheckTimeoutA runs
    // soon.
    machine.SleepFor(static_cast<double>(std::clamp(left, std::chrono::milliseconds(1), kLongestPortWait).count()));
}

void SmsSend::OnPortEvent()
{
    // Signals that come when no step is waiting are ignored.
    if (!bAwaitingPort_) return;
    bAwaitingPort_ = false;
    if (machine_) machine_->WakeUp();
}

void SmsSend::Fail(std::int16_t& iState, NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding,
                   double dSleepMs)
{
    zendpost::Fail(d, iResultaat, strMelding);
    if (d.oMachine) d.oMachine->SleepFor(dSleepMs);
    iState = S(Net_States::StateEndSendSMS);
}

void SmsSend::NetMachine_Open_Port(const std::string& strPort, const std::string& strParity, std::int16_t iStopBits,
                                   std::int32_t lBaudRate, std::uint8_t bByteSize, std::int32_t lReadTimeOut)
{
    try {
        // Any earlier port is dropped, and the busy flag and error text are reset before this
        // attempt.
        NetMachine_End_Port();
        bPortBusy_ = false;
        strOpenError_.clear();
        const std::string strDevice = NetMachine_Port_Device(strPort);
        // An empty device name leaves the port closed with no error text.
        if (strDevice.empty()) return;

        auto port = std::make_unique<QSerialPort>();
        port->setPortName(QString::fromStdString(strDevice));
        // A port that does not open stays closed; the next state reports it.
        if (!port->open(QIODevice::ReadWrite)) {
            bPortBusy_ = IsPortBusy(*port, strDevice);
            strOpenError_ = ErrorText(*port);
            return;
        }
        hCommPort = std::move(port);
        QSerialPort* raw = hCommPort.get();
        QObject::connect(raw, &QSerialPort::readyRead, raw, [this] { OnPortEvent(); });
        // Writing counts as an event only once the last byte is out.
        QObject::connect(raw, &QSerialPort::bytesWritten, raw, [this, raw] {
            if (raw->bytesToWrite() == 0) OnPortEvent();
        });
        QObject::connect(raw, &QSerialPort::errorOccurred, raw, [this](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::NoError) OnPortEvent();
        });
        hCommPort->clearError();
        // Drops bytes left in either direction from before the open.
        hCommPort->clear(QSerialPort::AllDirections);

        QSerialPort::Parity parity = QSerialPort::NoParity;
        if (strParity == "O") parity = QSerialPort::OddParity;
        else if (strParity == "E") parity = QSerialPort::EvenParity;
        else if (strParity == "M") parity = QSerialPort::MarkParity;
        // Any stop-bit count other than 1 or 2 becomes one and a half.
        QSerialPort::StopBits stopBits = QSerialPort::OneAndHalfStop;
        if (iStopBits == 1) stopBits = QSerialPort::OneStop;
        else if (iStopBits == 2) stopBits = QSerialPort::TwoStop;

        // Only these four: everything else stays as the port had it.
        const bool bSettingsOk = hCommPort->setBaudRate(lBaudRate) && hCommPort->setParity(parity) &&
                                 hCommPort->setDataBits(static_cast<QSerialPort::DataBits>(bByteSize)) &&
                                 hCommPort->setStopBits(stopBits);
        // A port that rejects a setting is closed; StateWaitOpenPort then finds it not open.
        if (!bSettingsOk) {
            LogLine("Error while opening port", lvlserious, false);
            NetMachine_Close_Port();
            return;
        }
        hCommPort->setReadBufferSize(kQueueSize);
        NetMachine_Set_Timeouts(lReadTimeOut);
        // Not every line has modem control (a pseudo-terminal has none): the modem needs them
        // only where it is wired to them.
        hCommPort->setDataTerminalReady(true);
        hCommPort->setRequestToSend(true);
        hCommPort->clearError();
    } catch (const std::exception& e) {
        LogMessage(e.what(), "NetMachine_Open_Port", 0, 0, "ZENDPOST", lvlCritical, false);
        LogLine("Er is een onverwachte fout opgetreden!", lvlInformative, true);
    }
}

void SmsSend::NetMachine_Set_Timeouts(std::int32_t lReadTimeOut)
{
    // Only stored while the port is open.
    if (PortOpen()) lReadTimeOut_ = lReadTimeOut;
}

void SmsSend::NetMachine_Close_Port() noexcept
{
    if (!PortOpen()) return;
    LogLine("close port", lvlInformative, false);
    try {
        // The handle itself is released by NetMachine_End_Port.
        hCommPort->close();
    } catch (...) {
        // Closing is best effort: the handle is given up either way.
    }
}

void SmsSend::NetMachine_End_Port() noexcept
{
    NetMachine_Close_Port();
    hCommPort.reset();
    // No wait or write in progress survives the port, so a new item starts clean.
    bAwaitingPort_ = false;
    bWriting_ = false;
}

void SmsSend::NetMachine_Read_Port()
{
    if (!PortOpen()) {
        LogLine("Read error", lvlserious, false);
        return;
    }
    QSerialPort& port = *hCommPort;
    // What the port has received by now; the step never waits for more.
    if (port.bytesAvailable() == 0) {
        if (IsWriteFailure(port.error())) LogLine("Leesfout: " + ErrorText(port), lvlserious, false);
        port.clearError();
        return;
    }
    const QByteArray bytes = port.read(kBytesPerRead);
    if (IsWriteFailure(port.error())) LogLine("Leesfout: " + ErrorText(port), lvlserious, false);
    port.clearError();
    // The bytes go to the AT parser or to the frame text, depending on the path.
    NetMachine_Add_Received(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void SmsSend::NetMachine_Add_Received(const std::string& strBytes)
{
    if (strBytes.empty()) return;
    if (bGsm_) {
        // Line by line; an echo of the command shows as the command was logged (without a PIN).
        for (const std::string& strLine : atReplies_.Feed(strBytes))
            LogLine("recv[" + (veldar::EqualsNoCase(strLine, strAtCommand_) ? strAtShown_ : strLine) + "]",
                    lvlInformative, false);
        return;
    }
    // The reporter path keeps everything since the last frame; the log line shows it without line
    // breaks.
    strRxText += strBytes;
    std::string strShown = strBytes;
    for (std::size_t at = strShown.find("\r\n"); at != std::string::npos; at = strShown.find("\r\n", at))
        strShown.erase(at, 2);
    LogLine("recv[" + strShown + "]", lvlInformative, false);
    // The last line changes only with new text: examined once, so a wrong checksum is
    // reported once and not on every poll.
    bool bChecksumOk = true;
    // The checksum result is not used here.
    strLastLine_ = veldar::Trim(NetMachine_Last_Line(strRxText, bChecksumOk));
}

SmsSend::WriteResult SmsSend::NetMachine_Write_Frame(const std::string& strText)
{
    // The frame of an earlier step is on its way out.
    if (bWriting_) return WriteProgress();
    strTxFrame = NetMachine_Make_Frame(strText);
    // The reply buffer starts empty for each frame, so only answers to this frame are matched.
    strRxText.clear();
    strLastLine_.clear();
    return StartWrite(strTxFrame);
}

SmsSend::WriteResult SmsSend::NetMachine_Write_At(const std::string& strBytes, const std::string& strCommand,
                                                  const std::string& strShown)
{
    if (bWriting_) return WriteProgress();
    strAtCommand_ = strCommand;
    strAtShown_ = strShown;
    // The parser learns which echo to expect, and any final answer from before is dropped.
    atReplies_.Expect(strCommand);
    LogLine("send[" + strShown + "]", lvlInformative, false);
    return StartWrite(strBytes);
}

SmsSend::WriteResult SmsSend::StartWrite(const std::string& strBytes)
{
    if (!PortOpen()) return WriteResult::Failed;
    QSerialPort& port = *hCommPort;
    port.clearError();
    const auto size = static_cast<qint64>(strBytes.size());
    // A short write is treated as a failure of the whole frame.
    if (port.write(strBytes.data(), size) != size) return WriteResult::Failed;
    if (IsWriteFailure(port.error())) return WriteResult::Failed;
    // Anything still queued is sent by the event loop; the caller waits until dtWriteDeadline_.
    if (port.bytesToWrite() == 0) return WriteResult::Done;
    // The event loop sends it; the port's write time-out bounds how long that may take.
    bWriting_ = true;
    dtWriteDeadline_ = Clock::now() + std::chrono::milliseconds(kWriteMsPerByte * size + kWriteMsConstant);
    return WriteResult::Pending;
}

SmsSend::WriteResult SmsSend::WriteProgress()
{
    if (!PortOpen()) {
        bWriting_ = false;
        return WriteResult::Failed;
    }
    QSerialPort& port = *hCommPort;
    if (IsWriteFailure(port.error())) {
        bWriting_ = false;
        return WriteResult::Failed;
    }
    if (port.bytesToWrite() == 0) {
        bWriting_ = false;
        return WriteResult::Done;
    }
    // Before the deadline the write is still pending and the step waits again.
    if (Clock::now() < dtWriteDeadline_) return WriteResult::Pending;
    // Not out in time: the rest is dropped, so that the repeat does not send it twice.
    bWriting_ = false;
    port.clear(QSerialPort::Output);
    port.clearError();
    return WriteResult::Again;
}

} // namespace zendpost
