#include "engine/EngineContext.h"

#include "engine/ProcessValues.h"

#include "ControlFactory.h"
#include "StateMchn.h"

#include <QVariant>

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace zendpost {

namespace {

using veldar::StateMchn;
using Clock = std::chrono::steady_clock;

// The display lists are bounded so that a run of months does not hold every line it showed.
constexpr std::size_t kMaxDisplayLines = 10000;
constexpr std::size_t kTrimDisplayLines = 1000;
// Failed requests kept for the tray until the window is opened.
constexpr std::size_t kMaxUnseenFailures = 100;

} // namespace

EngineContext::EngineContext(QObject* parent) : QObject(parent)
{
    tmrUnload.setSingleShot(true);
    tmrUnload.setInterval(1);
    connect(&tmrUnload, &QTimer::timeout, this, [this] {
        tmrUnload.stop();
        Unload_ShutDown();
    });
    // Given up waiting: the shutdown ends as if the workers had stopped.
    shutdownDeadline_.setSingleShot(true);
    connect(&shutdownDeadline_, &QTimer::timeout, this, &EngineContext::FinishShutdown);
}

EngineContext::~EngineContext()
{
    if (LogConfig().sink == this) LogConfig().sink = nullptr;
    // The machines' handlers reach the workers: the machines go first.
    machines_.clear();
    ScheduleMachine = OpdrachtMachine = NetMachine = nullptr;
    owned_.clear();
    // The workers' transfer threads may still note outcomes in the journal the workers hold.
    workers_.clear();
}

void EngineContext::setStrCurrentFileName(const std::string& name)
{
    strCurrentFileName_ = name;
    emit currentFileChanged(QString::fromStdString(strCurrentFileName_));
}

std::string EngineContext::StatusPanel(int panel) const
{
    if (panel == 1) return panel1_;
    if (panel == 2) return panel2_;
    if (panel == 3) return panel3_;
    return {};
}

void EngineContext::SetStatusPanel(int panel, const std::string& text)
{
    std::string* target = panel == 1 ? &panel1_ : panel == 2 ? &panel2_ : panel == 3 ? &panel3_ : nullptr;
    if (!target || *target == text) return;
    *target = text;
    emit statusPanelChanged(panel, QString::fromStdString(text));
}

void EngineContext::SetFormTimeOut(double milliseconds)
{
    const std::chrono::duration<double, std::milli> wait(std::clamp(milliseconds, -1.0e12, 1.0e12));
    dtTimeOut_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
}

bool EngineContext::FormTimedOut() const
{
    return dtTimeOut_ <= Clock::now();
}

void EngineContext::SetQueue(int iWaiting, bool bWorking)
{
    if (iWaiting == iWaiting_ && bWorking == bWorking_) return;
    iWaiting_ = iWaiting;
    bWorking_ = bWorking;
    emit queueChanged();
}

void EngineContext::RequestFailed(const std::string& strText)
{
    // A run of months keeps the newest.
    if (failures_.size() >= kMaxUnseenFailures) failures_.erase(failures_.begin());
    failures_.push_back(strText);
    emit queueChanged();
    emit requestFailed(QString::fromStdString(strText));
}

void EngineContext::FailuresSeen()
{
    if (failures_.empty()) return;
    failures_.clear();
    emit queueChanged();
}

void EngineContext::WakeNetMachine()
{
    if (NetMachine) NetMachine->WakeUp();
}

void EngineContext::WakeSupervisor()
{
    if (ScheduleMachine) ScheduleMachine->WakeUp();
}

StateMchn* EngineContext::CreateMachine(const std::string& name, int& row, std::int32_t priority)
{
    std::unique_ptr<QObject> control = veldar::CreateControl(QStringLiteral("veldarC01.stateMchn"));
    auto* machine = qobject_cast<StateMchn*>(control.get());
    if (!machine) throw std::runtime_error("Cannot create control veldarC01.stateMchn");
    machine->setObjectName(QString::fromStdString(name));
    // The view places the machine's row from this.
    machine->setProperty("row", row);
    machine->setPriority(priority);
    machine->setDoLog([](std::string& strError, std::string& strModule, std::int32_t& lErrNum, std::int32_t& lLine,
                         std::string& strApp, std::int16_t& eErrorLevel) {
        LogMessage(strError, strModule, lErrNum, lLine, strApp, eErrorLevel, false);
    });
    machine->smReset();
    machines_.push_back(machine);
    owned_.push_back(std::move(control));
    ++row;
    return machine;
}

void EngineContext::KeepWorker(std::shared_ptr<void> worker)
{
    workers_.push_back(std::move(worker));
}

void EngineContext::CreateMachines(WorkerHandler opdrachtHandler, WorkerHandler netHandler)
{
    if (!machines_.empty()) return;

    int row = 0;
    ScheduleMachine = CreateMachine("ScheduleMachine", row, veldar::res_HighPriority);
    ScheduleMachine->setDoState([this](std::int16_t& iState, std::int16_t& iEvent) {
        supervisor_.ScheduleMachine_DoState(iState, iEvent);
    });

    OpdrachtMachine = CreateMachine("OpdrachtMachine", row, veldar::res_LowPriority);
    // The workers go on at once when a step moved on or an event woke them.
    OpdrachtMachine->setStepAtOnce(true);
    if (opdrachtHandler) {
        OpdrachtMachine->setDoState([this, h = std::move(opdrachtHandler)](std::int16_t& iState, std::int16_t& iEvent) {
            h(iState, iEvent, *this);
        });
    }

    NetMachine = CreateMachine("NetMachine", row, veldar::res_NormalPriority);
    NetMachine->setStepAtOnce(true);
    if (netHandler) {
        NetMachine->setDoState([this, h = std::move(netHandler)](std::int16_t& iState, std::int16_t& iEvent) {
            h(iState, iEvent, *this);
        });
    }

    for (StateMchn* worker : {OpdrachtMachine, NetMachine}) {
        connect(worker, &StateMchn::statusChanged, this, [this, worker] {
            if (worker->Stopped()) WakeSupervisor();
        });
    }
    emit machinesCreated();
    ScheduleMachine->smStart();
}

void EngineContext::Unload_ShutDown()
{
    // A second close (the window's and the unload timer's) must not start a second wait.
    if (shutdown_ != ShutdownState::None) return;
    shutdown_ = ShutdownState::Waiting;

    if (beforeStopWait) beforeStopWait();

    bStopOk = false;
    bCloseRequest = true;
    // The event loop runs on meanwhile; the supervisor's report or the deadline ends the wait.
    shutdownDeadline_.start(std::chrono::duration_cast<std::chrono::milliseconds>(shutdownWait));
    WakeSupervisor();
}

void EngineContext::NoteStopOk()
{
    bStopOk = true;
    // Not from inside the supervisor's step: the end of the shutdown may end the process.
    if (shutdown_ == ShutdownState::Waiting) QTimer::singleShot(0, this, &EngineContext::FinishShutdown);
}

void EngineContext::FinishShutdown()
{
    if (shutdown_ != ShutdownState::Waiting) return;
    shutdown_ = ShutdownState::Finished;
    shutdownDeadline_.stop();
    bStopOk = true;

    if (afterStopWait) afterStopWait();
    emit shutdownFinished();

    if (Process().bDebug) {
        shutdown_ = ShutdownState::None;
        return;
    }
    if (terminateProcess) {
        terminateProcess();
        return;
    }
    // Log files are closed after every line: nothing is left to flush.
    ::_exit(0);
}

void EngineContext::AddLine(std::vector<std::string>& lines, const std::string& line)
{
    if (lines.size() >= kMaxDisplayLines) lines.erase(lines.begin(), lines.begin() + kTrimDisplayLines);
    lines.push_back(line);
}

void EngineContext::logActie(const std::string& strMelding)
{
    AddLine(activity_, strMelding);
    emit activityAdded(QString::fromStdString(strMelding));
}

void EngineContext::logDetail(const std::string& strMelding)
{
    AddLine(detail_, strMelding);
    emit detailAdded(QString::fromStdString(strMelding));
}

} // namespace zendpost
