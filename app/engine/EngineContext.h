#pragma once
// Everything the machines share: the settings object, the three machines, the flags of the
// supervision, the progress fields, the status texts and the two log lists. No widget lives
// here: the main window is a view bound to it, and the headless runner uses it alone.

// moc of this Qt cannot parse <compare>, which the date type pulls in; it needs neither.
#ifndef Q_MOC_RUN
#include "log/LogMessages.h"
#include "settings/Zendpost_Props.h"
#endif

#include "engine/Supervisor.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veldar { class StateMchn; }

namespace zendpost {

class EngineContext : public QObject, public LogSink {
    Q_OBJECT

public:
    explicit EngineContext(QObject* parent = nullptr);
    ~EngineContext() override;

    Zendpost_Props OProps;

    // The three machines, created by CreateMachines in this order; owned by the context.
    veldar::StateMchn* ScheduleMachine = nullptr;
    veldar::StateMchn* OpdrachtMachine = nullptr;
    veldar::StateMchn* NetMachine = nullptr;
    // Every machine in creation order (the supervisor's "controls of the window").
    const std::vector<veldar::StateMchn*>& Machines() const { return machines_; }

    bool bStopMachines = false;
    bool bCloseRequest = false;
    bool bStopOk = false;

    std::int16_t ConnectState = 0;
    std::int32_t lBerichtLengte = 0;
    std::int32_t FTPState = 0;
    std::int32_t lFTPProgress = 0;

    const std::string& strCurrentFileName() const { return strCurrentFileName_; }
    void setStrCurrentFileName(const std::string& name);

    // Status bar panels 1 (progress), 2 (dial-up) and 3 (what keeps requests from being
    // taken, such as a missing command folder); a change is signalled.
    std::string StatusPanel(int panel) const;
    void SetStatusPanel(int panel, const std::string& text);

    // The form-level deadline of the supervisor's stop wait, moved by progress reports.
    void SetFormTimeOut(double milliseconds);
    bool FormTimedOut() const;

    // How long the supervisor waits for a worker to stop before it forces it, and how long
    // the shutdown waits for the stop. Tests shorten them.
    std::chrono::milliseconds forcedStopAfter{std::chrono::minutes(5)};
    std::chrono::milliseconds shutdownWait{std::chrono::minutes(3)};

    // A transfer component finished its work or changed its state: the network machine
    // looks at once instead of at the end of its wait.
    void WakeNetMachine();
    // The supervisor sleeps while nothing changes: a stop asked for (bStopMachines,
    // bCloseRequest) or a worker that stopped by itself wakes it through here.
    void WakeSupervisor();

    // Creates the three machines by class name, wires DoState and DoLog with the two workers'
    // handlers, starts the supervisor. The program's own workers are wired in by core; tests
    // run stand-ins this way.
    using WorkerHandler = std::function<void(std::int16_t& iState, std::int16_t& iEvent, EngineContext& frmMain)>;
    void CreateMachines(WorkerHandler opdrachtHandler, WorkerHandler netHandler);
    // Keeps an object the handlers reach alive until the machines are gone.
    void KeepWorker(std::shared_ptr<void> worker);

    // tmrUnload: enabled by the network machine in auto-run mode; fires Unload_ShutDown once.
    QTimer tmrUnload;
    // The orderly shutdown: stop the machines (waiting at most shutdownWait), then end the
    // process with exit code 0 unless bDebug. It only starts here: the event loop runs on
    // while the workers stop, and its end is signalled as shutdownFinished (a debug run's
    // shutdown ends there). beforeStopWait/afterStopWait let the window save its placement and
    // hide the tray icons.
    void Unload_ShutDown();
    bool ShuttingDown() const { return shutdown_ == ShutdownState::Waiting; }
    // The supervisor's report that every worker stopped (bStopOk).
    void NoteStopOk();
    std::function<void()> beforeStopWait;
    std::function<void()> afterStopWait;
    // Called instead of _exit(0) when set (tests), and with bDebug the shutdown returns.
    std::function<void()> terminateProcess;

    // What the tray tells of the work: the requests waiting in the command folder, whether one
    // is being carried out, and the requests that failed since the window was last opened.
    // A change is signalled as queueChanged, each failed request also as requestFailed.
    void SetQueue(int iWaiting, bool bWorking);
    int WaitingRequests() const { return iWaiting_; }
    bool Working() const { return bWorking_; }
    void RequestFailed(const std::string& strText);
    const std::vector<std::string>& UnseenFailures() const { return failures_; }
    void FailuresSeen();

    // LogSink: the activity list and the detail list.
    void logActie(const std::string& strMelding) override;
    void logDetail(const std::string& strMelding) override;
    const std::vector<std::string>& ActivityLines() const { return activity_; }
    const std::vector<std::string>& DetailLines() const { return detail_; }

signals:
    void activityAdded(const QString& line);
    void detailAdded(const QString& line);
    void statusPanelChanged(int panel, const QString& text);
    void currentFileChanged(const QString& name);
    void machinesCreated();
    void queueChanged();
    void requestFailed(const QString& text);
    void shutdownFinished();

private:
    veldar::StateMchn* CreateMachine(const std::string& name, int& row, std::int32_t priority);
    void AddLine(std::vector<std::string>& lines, const std::string& line);
    void FinishShutdown();

    Supervisor supervisor_{*this};
    std::vector<veldar::StateMchn*> machines_;
    std::vector<std::unique_ptr<QObject>> owned_;
    std::vector<std::shared_ptr<void>> workers_;
    std::string strCurrentFileName_;
    std::string panel1_, panel2_, panel3_;
    std::chrono::steady_clock::time_point dtTimeOut_{};
    enum class ShutdownState { None, Waiting, Finished };
    ShutdownState shutdown_ = ShutdownState::None;
    QTimer shutdownDeadline_;
    std::vector<std::string> activity_;
    std::vector<std::string> detail_;
    int iWaiting_ = 0;
    bool bWorking_ = false;
    std::vector<std::string> failures_;
};

} // namespace zendpost
