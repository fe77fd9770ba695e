#include "SmsSend.h"

#include "NetMachine.h"
#include "NetProcedure.h"
#include "SmsFrame.h"
#include "commands/OpdrachtRecords.h"
#include "engine/EngineContext.h"
#include "settings/LogMessages.h"

#include "StateMchn.h"
#include "StringUtil.h"

#include <QSerialPort>

#include <algorithm>

namespace zendpost {

namespace {

constexpr std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }
constexpr std::int16_t R(SendSMSError code) { return static_cast<std::int16_t>(code); }

// The line the reporter modem speaks.
constexpr const char* kParity = "N";
constexpr std::int16_t kStopBits = 1;
constexpr std::int32_t kBaudRate = 19200;
constexpr std::uint8_t kByteSize = 8;
constexpr std::int32_t kReadTimeOut = 50;
constexpr qint64 kQueueSize = 4096;
constexpr qint64 kBytesPerRead = 240;
// The port's write time-out: per byte and on top.
constexpr int kWriteMsPerByte = 10;
constexpr int kWriteMsConstant = 100;
// A frame that does not get out within its time-out is tried this often in all.
constexpr int kMaxWriteRepeats = 3;
// The longest a waiting step sleeps before it looks again without being woken.
constexpr auto kLongestPortWait = std::chrono::milliseconds(1000);
constexpr std::int16_t kT2 = 1;

constexpr const char* kOk = "OK";
constexpr const char* kZelReady = "ZEL READY";
constexpr const char* kFailed = "FAILED";

bool IsWriteFailure(QSerialPort::SerialPortError error)
{
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

std::string ErrorText(const QSerialPort& port) { return port.errorString().toStdString(); }

} // namespace

SmsSend::SmsSend() = default;

SmsSend::~SmsSend() { NetMachine_End_Port(); }

bool SmsSend::PortOpen() const { return hCommPort && hCommPort->isOpen(); }

void SmsSend::NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain)
{
    // The machine's error trap stops the machine without passing through StateEndSendSMS:
    // the port is closed here, or the next item could never open it again.
    try {
        Step(iState, net.Data(), frmMain);
    } catch (...) {
        NetMachine_End_Port();
        throw;
    }
}

void SmsSend::Step(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain)
{
    veldar::StateMchn& machine = Machine(d);
    machine_ = &machine;
    // Whatever woke this step, it looks for itself; only a new wait listens again.
    bAwaitingPort_ = false;

    switch (static_cast<Net_States>(iState)) {
    case Net_States::StateStartSendSMS: {
        d.strMelding = "No Errors";
        d.iResultaat = R(SendSMSError::AllClear);
        // Left open only when an earlier item ended by a run-time error.
        NetMachine_End_Port();
        iWriteRepeats_ = 0;
        const std::string strPort = veldar::Trim(frmMain.OProps.strModem_Poort);
        if (strPort.empty()) {
            // Nothing another attempt could change: the success flag stays as it is.
            Report(d, R(SendSMSError::GeneralError), "Comm port not set!");
            iState = S(Net_States::StateEndSendSMS);
            break;
        }
        LogLine("open poort " + strPort, lvlInformative, false);
        NetMachine_Open_Port(strPort, kParity, kStopBits, kBaudRate, kByteSize, kReadTimeOut);
        iState = S(Net_States::StateWaitOpenPort);
        break;
    }

    case Net_States::StateWaitOpenPort:
        if (!PortOpen()) {
            Fail(iState, d, R(SendSMSError::CommError), "Port cannot be opened");
            break;
        }
        machine.SleepFor(500);
        iState = S(Net_States::StateSendMTRST);
        break;

    case Net_States::StateSendMTRST:
        if (SendFrame("MT RST", iState, d)) {
            ArmReply(machine, 5000);
            iState = S(Net_States::StateWaitMTRST);
        }
        break;

    case Net_States::StateWaitMTRST:
        NetMachine_Read_Port();
        if (Answered(kOk)) {
            machine.SleepFor(1000);
            iState = S(Net_States::StateSendReporter);
        } else if (machine.CheckTimeoutA()) {
            Fail(iState, d, R(SendSMSError::CommError), "No answer after reset");
        } else {
            AwaitPort(machine, dtReplyDeadline_);
        }
        break;

    case Net_States::StateSendReporter: {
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
        iState = S(Net_States::StateStop);
        break;
    }
}

bool SmsSend::SendFrame(const std::string& strText, std::int16_t& iState, NetMachineData& d)
{
    switch (NetMachine_Write_Frame(strText)) {
    case WriteResult::Done:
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

bool SmsSend::Answered(const std::string& strReply) const { return strLastLine_.starts_with(strReply); }

void SmsSend::ArmReply(veldar::StateMchn& machine, double dMs)
{
    machine.SetTimeOutA(dMs);
    dtReplyDeadline_ = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(dMs));
}

void SmsSend::AwaitPort(veldar::StateMchn& machine, Clock::time_point until)
{
    if (PortOpen() && hCommPort->bytesAvailable() > 0) {
        // More than one read takes: no signal announces what is already here.
        machine.SleepFor(0);
        return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    bAwaitingPort_ = true;
    machine.SleepFor(static_cast<double>(std::clamp(left, std::chrono::milliseconds(1), kLongestPortWait).count()));
}

void SmsSend::OnPortEvent()
{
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
        NetMachine_End_Port();
        const std::string strDevice = NetMachine_Port_Device(strPort);
        if (strDevice.empty()) return;

        auto port = std::make_unique<QSerialPort>();
        port->setPortName(QString::fromStdString(strDevice));
        // A port that does not open stays closed; the next state reports it.
        if (!port->open(QIODevice::ReadWrite)) return;
        hCommPort = std::move(port);
        QSerialPort* raw = hCommPort.get();
        QObject::connect(raw, &QSerialPort::readyRead, raw, [this] { OnPortEvent(); });
        QObject::connect(raw, &QSerialPort::bytesWritten, raw, [this, raw] {
            if (raw->bytesToWrite() == 0) OnPortEvent();
        });
        QObject::connect(raw, &QSerialPort::errorOccurred, raw, [this](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::NoError) OnPortEvent();
        });
        hCommPort->clearError();
        hCommPort->clear(QSerialPort::AllDirections);

        QSerialPort::Parity parity = QSerialPort::NoParity;
        if (strParity == "O") parity = QSerialPort::OddParity;
        else if (strParity == "E") parity = QSerialPort::EvenParity;
        else if (strParity == "M") parity = QSerialPort::MarkParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneAndHalfStop;
        if (iStopBits == 1) stopBits = QSerialPort::OneStop;
        else if (iStopBits == 2) stopBits = QSerialPort::TwoStop;

        // Only these four: everything else stays as the port had it.
        const bool bSettingsOk = hCommPort->setBaudRate(lBaudRate) && hCommPort->setParity(parity) &&
                                 hCommPort->setDataBits(static_cast<QSerialPort::DataBits>(bByteSize)) &&
                                 hCommPort->setStopBits(stopBits);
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
    if (PortOpen()) lReadTimeOut_ = lReadTimeOut;
}

void SmsSend::NetMachine_Close_Port() noexcept
{
    if (!PortOpen()) return;
    LogLine("close port", lvlInformative, false);
    try {
        hCommPort->close();
    } catch (...) {
        // Closing is best effort: the handle is given up either way.
    }
}

void SmsSend::NetMachine_End_Port() noexcept
{
    NetMachine_Close_Port();
    hCommPort.reset();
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
    NetMachine_Add_Received(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void SmsSend::NetMachine_Add_Received(const std::string& strBytes)
{
    if (strBytes.empty()) return;
    strRxText += strBytes;
    std::string strShown = strBytes;
    for (std::size_t at = strShown.find("\r\n"); at != std::string::npos; at = strShown.find("\r\n", at))
        strShown.erase(at, 2);
    LogLine("recv[" + strShown + "]", lvlInformative, false);
    // The last line changes only with new text: examined once, so a wrong checksum is
    // reported once and not on every poll.
    bool bChecksumOk = true;
    strLastLine_ = veldar::Trim(NetMachine_Last_Line(strRxText, bChecksumOk));
}

SmsSend::WriteResult SmsSend::NetMachine_Write_Frame(const std::string& strText)
{
    if (bWriting_) {
        // The frame of an earlier step is on its way out.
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
        if (Clock::now() < dtWriteDeadline_) return WriteResult::Pending;
        // Not out in time: the rest is dropped, so that the repeat does not send it twice.
        bWriting_ = false;
        port.clear(QSerialPort::Output);
        port.clearError();
        return WriteResult::Again;
    }

    strTxFrame = NetMachine_Make_Frame(strText);
    strRxText.clear();
    strLastLine_.clear();
    if (!PortOpen()) return WriteResult::Failed;

    QSerialPort& port = *hCommPort;
    port.clearError();
    const auto size = static_cast<qint64>(strTxFrame.size());
    if (port.write(strTxFrame.data(), size) != size) return WriteResult::Failed;
    if (IsWriteFailure(port.error())) return WriteResult::Failed;
    if (port.bytesToWrite() == 0) return WriteResult::Done;
    // The event loop sends it; the port's write time-out bounds how long that may take.
    bWriting_ = true;
    dtWriteDeadline_ = Clock::now() + std::chrono::milliseconds(kWriteMsPerByte * size + kWriteMsConstant);
    return WriteResult::Pending;
}

} // namespace zendpost
