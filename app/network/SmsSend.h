#pragma once
// The network machine's text-message procedure: states 45 to 71. It hands one message to
// the alarm reporter modem on the serial port of the settings, one framed line at a time
// (states 47 to 55), or to a GSM modem or phone in PDU mode, one AT command at a time (states
// 56 to 71).
// No step waits on the port: a step that expects a reply or a write to finish lets the machine
// sleep until its deadline, and the port's signals wake it as soon as something happened.

#include "AtReplies.h"
#include "SmsPdu.h"

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    enum class AtWait { Answered, Waiting, TimedOut };
    using Clock = std::chrono::steady_clock;

    void Step(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);
    // The states of the GSM modem.
    void StepGsm(std::int16_t& iState, NetMachineData& d, EngineContext& frmMain);

    // The port layer: open by name with the line settings, time-outs, bounded reads and writes.
    void NetMachine_Open_Port(const std::string& strPort, const std::string& strParity, std::int16_t iStopBits,
                              std::int32_t lBaudRate, std::uint8_t bByteSize, std::int32_t lReadTimeOut);
    void NetMachine_Set_Timeouts(std::int32_t lReadTimeOut);
    void NetMachine_Close_Port() noexcept;
    void NetMachine_End_Port() noexcept;
    void NetMachine_Read_Port();
    void NetMachine_Add_Received(const std::string& strBytes);
    WriteResult NetMachine_Write_Frame(const std::string& strText);
    // An AT command line, or the PDU of a message; strShown is what the log shows of it.
    WriteResult NetMachine_Write_At(const std::string& strBytes, const std::string& strCommand,
                                    const std::string& strShown);
    // Starts writing bytes, or tells how the write of an earlier step is getting on.
    WriteResult StartWrite(const std::string& strBytes);
    WriteResult WriteProgress();

    // The write of a dialogue state; false when it has not gone out (the state then stays, or
    // the attempt has ended in StateEndSendSMS).
    bool SendFrame(const std::string& strText, std::int16_t& iState, NetMachineData& d);
    bool SendAt(const std::string& strCommand, std::int16_t& iState, NetMachineData& d,
                const std::string& strShown = {});
    bool Sent(WriteResult result, std::int16_t& iState, NetMachineData& d);
    // What the modem answered to the last command so far: its final result, nothing yet (the
    // machine then sleeps until the port reports), or nothing before the deadline.
    AtWait AwaitAt(veldar::StateMchn& machine);
    // The final answer has come; false while it has not, or when the deadline passed (the
    // attempt has then failed).
    bool AtAnswered(veldar::StateMchn& machine, std::int16_t& iState, NetMachineData& d);
    // The answer is "OK"; otherwise the attempt has failed with the modem's error.
    bool AtOk(std::int16_t& iState, NetMachineData& d);
    void Refused(std::int16_t& iState, NetMachineData& d);
    // The message of the item as PDUs, the number checked and the parts counted; false when it
    // cannot be sent (the item is then answered and the state is StateEndSendSMS).
    bool PrepareMessage(std::int16_t& iState, NetMachineData& d, const EngineContext& frmMain);
    // The SIM asks for its PIN: StateSendCPIN, or a refusal when there is none to give.
    void PinAsked(std::int16_t& iState, NetMachineData& d, const EngineContext& frmMain);
    // What another attempt could not change: answered, not tried again, StateEndSendSMS.
    void Refusal(std::int16_t& iState, NetMachineData& d, std::int16_t iResultaat, const std::string& strMelding);
    // " after 1 of 3 parts (message reference 7)" once a part has gone out.
    std::string PartsSent() const;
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

    // The GSM modem: the item goes to one, and what the port's open said when it failed.
    bool bGsm_ = false;
    bool bPortBusy_ = false;
    std::string strOpenError_;
    AtReplies atReplies_;
    std::string strAtCommand_;
    std::string strAtShown_;
    // The message: its parts, the service-centre and destination fields, the reference that
    // joins the parts, the part under way and the references the network gave.
    SmsText smsText_;
    std::string strServiceCentre_;
    std::string strAddress_;
    std::uint8_t iReference_ = 0;
    std::size_t iPart_ = 0;
    std::string strPdu_;
    std::vector<std::string> astrReferences_;
    // How long the SIM may take to be ready and the modem to register.
    Clock::time_point dtReadyDeadline_{};
    std::string strPin_;
    // A PIN the SIM refused: never offered again while it is the setting (the SIM locks itself
    // after three wrong ones).
    std::optional<std::string> strRefusedPin_;
};

} // namespace zendpost
