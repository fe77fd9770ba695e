#include "engine/EngineContext.h"

#include "engine/ProcessValues.h"
#include "network/ProgressText.h"
#include "engine/Taal.h"

#include "ControlFactory.h"
#include "StateMchn.h"
#include "StringUtil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <unistd.h>

#include "engine/RequestJournal.h"
#include "network/transfer/DialUp.h"
#include "network/transfer/FtpClient.h"
#include "network/transfer/ImapClient.h"
#include "network/transfer/PopClient.h"
#include "network/transfer/SmtpClient.h"

namespace zendpost {

namespace {

using veldar::StateMchn;
using Clock = std::chrono::steady_clock;

// The display lists are bounded so that a run of months does not hold every line it showed.
constexpr std::size_t kMaxDisplayLines = 10000;
constexpr std::size_t kTrimDisplayLines = 1000;
// Failed requests kept for the tray until the window is opened.
constexpr std::size_t kMaxUnseenFailures = 100;
// The supervisor's longest wait between two looks at the workers when nothing woke it.
constexpr double kSupervisorLookMs = 1000;

std::string UpperTrim(const std::string& text)
{
    std::string s = veldar::Trim(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Every state machine of the context except the supervisor itself.
bool IsWorker(const StateMchn* machine)
{
    return machine && UpperTrim(machine->objectName().toStdString()) != "SCHEDULEMACHINE";
}

void LogInfo(const std::string& text, bool bDetail)
{
    LogMessage(text, "", 0, 0, "ZENDPOST", lvlInformative, bDetail);
}

} // namespace

EngineContext::EngineContext(QObject* parent) : QObject(parent)
{
    tmrUnload.setSingleShot(true);
    tmrUnload.setInterval(1);
    connect(&tmrUnload, &QTimer::timeout, this, [this] {
        tmrUnload.stop();
        Unload_ShutDown();
    });
}

EngineContext::~EngineContext()
{
    if (LogConfig().sink == this) LogConfig().sink = nullptr;
    // The machines' handlers reach the workers: the machines go first.
    machines_.clear();
    ScheduleMachine = OpdrachtMachine = NetMachine = nullptr;
    owned_.clear();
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

void EngineContext::ReceiveProgress(std::int32_t operation, std::int32_t status, std::int32_t messageNumber,
                                    std::int64_t position, std::int32_t messageCount)
{
    if (ReceiveProgressIsAlive(operation, status, messageNumber)) SetFormTimeOut(30000);
    SetStatusPanel(1, ReceiveProgressText(operation, status, messageNumber, position, lBerichtLengte, messageCount));
}

void EngineContext::SendProgress(std::int32_t operation, std::int32_t status, std::int64_t position,
                                 std::int64_t length)
{
    if (SendProgressIsAlive(operation)) SetFormTimeOut(30000);
    SetStatusPanel(1, SendProgressText(operation, status, position, length));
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

void EngineContext::setDialUp(std::unique_ptr<DialUp> dialUp)
{
    ras_ = std::move(dialUp);
}

PopClient& EngineContext::Pop1()
{
    if (!pop_) {
        pop_ = std::make_unique<PopClient>();
        connect(pop_.get(), &PopClient::stateChanged, this, [this](int state) {
            if (state == 2) ConnectState = 1;
            WakeNetMachine();
        });
        connect(pop_.get(), &PopClient::idle, this, &EngineContext::WakeNetMachine);
        connect(pop_.get(), &PopClient::progress, this,
                [this](int operation, int status, const QString&, int messageNumber, qint64 position) {
                    ReceiveProgress(operation, status, messageNumber, position, pop_->Messages().Count());
                });
    }
    return *pop_;
}

ImapClient& EngineContext::Imap1()
{
    if (!imap_) {
        imap_ = std::make_unique<ImapClient>();
        connect(imap_.get(), &ImapClient::stateChanged, this, [this](int state) {
            if (state == 2) ConnectState = 1;
            WakeNetMachine();
        });
        connect(imap_.get(), &ImapClient::idle, this, &EngineContext::WakeNetMachine);
        connect(imap_.get(), &ImapClient::progress, this,
                [this](int operation, int status, const QString&, int messageNumber, qint64 position) {
                    ReceiveProgress(operation, status, messageNumber, position, imap_->Messages().Count());
                });
    }
    return *imap_;
}

SmtpClient& EngineContext::Smtp1()
{
    if (!smtp_) {
        smtp_ = std::make_unique<SmtpClient>();
        connect(smtp_.get(), &SmtpClient::stateChanged, this, [this](int state) {
            if (state == 2) ConnectState = 1;
            WakeNetMachine();
        });
        connect(smtp_.get(), &SmtpClient::idle, this, &EngineContext::WakeNetMachine);
        connect(smtp_.get(), &SmtpClient::progress, this,
                [this](int operation, int status, const QString&, qint64 position, qint64 total) {
                    SendProgress(operation, status, position, total);
                });
    }
    return *smtp_;
}

RequestJournal& EngineContext::Journal()
{
    if (!journal_) {
        const std::string& dataDir = Process().strDataDir;
        journal_ = std::make_unique<RequestJournal>(dataDir.empty() ? std::filesystem::path()
                                                                    : std::filesystem::path(dataDir) / "Zendpost_Journal.db");
    }
    return *journal_;
}

FtpClient& EngineContext::Ftp1()
{
    if (!ftp_) {
        ftp_ = std::make_unique<FtpClient>();
        connect(ftp_.get(), &FtpClient::stateChanged, this, [this](int state) {
            if (state == 2) ConnectState = 1;
            WakeNetMachine();
        });
        connect(ftp_.get(), &FtpClient::idle, this, &EngineContext::WakeNetMachine);
        connect(ftp_.get(), &FtpClient::progress, this,
                [this](int operation, int status, const std::string& reply, qint64 count) {
                    FtpProgress(operation, status, reply, count);
                });
    }
    return *ftp_;
}

void EngineContext::FtpProgress(std::int32_t operation, std::int32_t status, const std::string& reply,
                                std::int64_t count)
{
    constexpr std::int32_t kRetrieve = 14;
    constexpr std::int32_t kStore = 15;
    FTPState = status;
    if (operation == kRetrieve || operation == kStore) {
        lFTPProgress = static_cast<std::int32_t>(count);
        SetStatusPanel(1, (operation == kRetrieve ? "FTP retrieve: " : "FTP store: ") + std::to_string(count));
        return;
    }
    if (operation == 22 || operation == 27) {
        SetStatusPanel(1, "");
        return;
    }
    std::string text = reply;
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
    LogMessage("FTP: " + text, "", 0, 0, "ZENDPOST", lvlInformative, false);
    SetStatusPanel(1, text);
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
    if (!ras_) ras_ = CreateDialUp();

    int row = 0;
    ScheduleMachine = CreateMachine("ScheduleMachine", row, veldar::res_HighPriority);
    ScheduleMachine->setDoState([this](std::int16_t& iState, std::int16_t& iEvent) {
        ScheduleMachine_DoState(iState, iEvent);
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

void EngineContext::ScheduleMachine_DoState(std::int16_t& iState, std::int16_t& /*iEvent*/)
{
    try {
        switch (iState) {
        case Schedule_StateStart:
            iState = StateCheckMachines;
            for (StateMchn* machine : machines_) machine->setRequest(veldar::RequestNone);
            break;

        case StateCheckMachines:
            if (bStopMachines || bCloseRequest) {
                bStopMachines = true;
                iState = StateStartStopMachines;
                break;
            }
            for (StateMchn* machine : machines_) {
                if (!IsWorker(machine) || !machine->Stopped()) continue;
                LogInfo("Starting: " + machine->objectName().toStdString() + ".", false);
                machine->smReset();
                machine->smStart();
            }
            // Looked at again when woken; the sleep is only the fall-back.
            ScheduleMachine->SleepFor(kSupervisorLookMs);
            break;

        case StateStartStopMachines:
            LogInfo(TaalText("STOPSERV", "Stopping services... please wait"), true);
            for (StateMchn* machine : machines_) {
                if (!IsWorker(machine)) continue;
                LogInfo("Request " + machine->objectName().toStdString() + " to stop.", false);
                machine->setRequest(veldar::RequestStop);
            }
            iState = StateWaitStopMachines;
            SetFormTimeOut(std::chrono::duration<double, std::milli>(forcedStopAfter).count());
            break;

        case StateWaitStopMachines: {
            const bool allStopped = std::all_of(machines_.begin(), machines_.end(), [](const StateMchn* machine) {
                return !IsWorker(machine) || machine->Stopped();
            });
            if (allStopped) {
                LogInfo("All stopped!", true);
                iState = StateWaitRestart;
            } else if (FormTimedOut()) {
                for (StateMchn* machine : machines_) {
                    if (!IsWorker(machine) || machine->Stopped()) continue;
                    LogMessage("timed out, forced to stop: " + machine->objectName().toStdString(), "", 0, 0,
                               "ZENDPOST", lvlserious, false);
                    machine->smReset();
                }
                ScheduleMachine->SetTimeOut(3000);
                ScheduleMachine->Sleep();
                iState = StateWaitRestart;
            }
            break;
        }

        case StateWaitRestart:
            bStopOk = true;
            if (bStopMachines) {
                ScheduleMachine->SetTimeOut(1000);
                ScheduleMachine->Sleep();
            } else {
                iState = Schedule_StateStart;
            }
            break;

        default:
            break;
        }
    } catch (const std::exception& e) {
        iState = Schedule_StateStop;
        LogTrappedError(e, "ScheduleMachine_DoState");
    } catch (...) {
        iState = Schedule_StateStop;
        LogTrappedError(std::runtime_error("Unknown error"), "ScheduleMachine_DoState");
    }
}

void EngineContext::Unload_ShutDown()
{
    // A second close (the window's and the unload timer's) must not start a second wait.
    if (shuttingDown_) return;
    shuttingDown_ = true;

    if (beforeStopWait) beforeStopWait();

    bStopOk = false;
    const auto start = Clock::now();
    bCloseRequest = true;
    WakeSupervisor();

    // Wakes the wait below even when no machine timer is left to do it.
    QTimer wakeUp;
    wakeUp.setInterval(50);
    wakeUp.start();
    while (!bStopOk) {
        if (Clock::now() - start > shutdownWait) {
            bStopOk = true;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    wakeUp.stop();

    if (afterStopWait) afterStopWait();
    emit shutdownFinished();

    if (Process().bDebug) {
        shuttingDown_ = false;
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
