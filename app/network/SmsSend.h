#pragma once
// The network machine's text-message procedure: states 45 to 55. It hands one message to
// the alarm reporter modem on the serial port of the settings, one framed line at a time.
// No step waits on the port: a step that expects a reply or a write to finish lets the machine
// sleep until its deadline, and the port's signals wake it as soon as something happened.

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QSerialPort;

namespace veldar {
class StateMchn;
}

namespace zendpost {

class EngineContext;
class NetMachineWorker;
struct NetMachineData;

class SmsSend {
public:
    SmsSend();
    ~SmsSend();

    SmsSend(const SmsSend&) = delete;
    SmsSend& operator=(const SmsSend&) = delete;

    // One step for the state in iState, which it sets to the next state. Run-time errors are
    // thrown to the network machine's error trap, after the port has been closed.
    void NetMachine_Dostate(std::int16_t& iState, NetMachineWorker& net, EngineContext& frmMain);

    // Whether the modem's port is open (between the open and the end of an item).
    bool PortOpen() const;

private:
    enum class WriteResult { Done, Pending, Again, Failed };
    using Clock = std::chrono::steady_clock;

    void Step(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);

    // The port layer: open by name with the line settings, time-outs, bounded reads and writes.
    void NetMachine_Open_Port(const std::string& strPort, const std::string& strParity, std::int16_t iStopBits,
                              std::int32_t lBaudRate, std::uint8_t bByteSize, std::int32_t lReadTimeOut);
    void NetMachine_Set_Timeouts(std::int32_t lReadTimeOut);
    void NetMachine_Close_Port() noexcept;
    void NetMachine_End_Port() noexcept;
    void NetMachine_Read_Port();
    void NetMachine_Add_Received(const std::string& strBytes);
    WriteResult NetMachine_Write_Frame(const std::string& strText);

    // The write of a dialogue state; false when it has not gone out (the state then stays, or
    // the attempt has ended in StateEndSendSMS).
    bool SendFrame(const std::string& strText, std::int16_t& iState, NetMachineData& d);
    // The reply awaited: the trimmed last complete line starts with strReply.
    bool Answered(const std::string& strReply) const;
    // The reply deadline of a wait state, kept beside the machine's own.
    void ArmReply(veldar::StateMchn& machine, double dMs);
    // Nothing to act on yet: sleep until `until` (at most a second), or until the port reports
    // something; unread bytes get the next look at once.
    void AwaitPort(veldar::StateMchn& machine, Clock::time_point until);
    // The port's signals: wake a machine that waits for them.
    void OnPortEvent();
    // Ends the attempt as failed: logged, a pause, then StateEndSendSMS.
    void Fail(std::int16_t& iState, NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding,
              double dSleepMs = 2000);

    std::unique_ptr<QSerialPort> hCommPort;
    std::int32_t lReadTimeOut_ = 0;
    QPointer<veldar::StateMchn> machine_;
    bool bAwaitingPort_ = false;
    bool bWriting_ = false;
    Clock::time_point dtWriteDeadline_{};
    Clock::time_point dtReplyDeadline_{};
    std::string strTxFrame;
    std::string strRxText;
    std::string strLastLine_;
    int iWriteRepeats_ = 0;
};

} // namespace zendpost
