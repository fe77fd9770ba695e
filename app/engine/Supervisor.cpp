/*
 * Runs one step of the supervisor state machine per call. In its normal loop it restarts every
 * worker machine that has stopped, looking again at least once a second. Once bStopMachines or
 * bCloseRequest is set, it asks each worker to stop and waits until the context's forcedStopAfter
 * has passed. It then resets any worker still running and reports through NoteStopOk, idling while
 * bStopMachines stays set. Workers are the context's machines whose trimmed, upper-cased object
 * name is not SCHEDULEMACHINE, so the supervisor never starts or stops itself.
 */
#include "engine/Supervisor.h"

#include "engine/EngineContext.h"
#include "engine/Taal.h"
#include "log/LogMessages.h"

#include "StateMchn.h"
#include "StringUtil.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zendpost {

namespace {

using veldar::StateMchn;

// The supervisor's longest wait between two looks at the workers when nothing woke it.
constexpr double kSupervisorLookMs = 1000;

// Makes names compare without regard to case or blanks, e.g. " ScheduleMachine " becomes
// "SCHEDULEMACHINE".
std::string UpperTrim(const std::string& text)
{
    std::string s = veldar::Trim(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Every state machine of the context except the supervisor itself.
bool IsWorker(const StateMchn* machine)
{
    // A null entry counts as no worker, so it is never started and never waited for.
    return machine && UpperTrim(machine->objectName().toStdString()) != "SCHEDULEMACHINE";
}

// At informative level the line reaches the log file only when extra logging is on; bDetail picks
// the detail list over the action list.
void LogInfo(const std::string& text, bool bDetail)
{
    LogMessage(text, "", 0, 0, "ZENDPOST", lvlInformative, bDetail);
}

} // namespace

Supervisor::Supervisor(EngineContext& context) : ctx_(context) {}

void Supervisor::ScheduleMachine_DoState(std::int16_t& iState, std::int16_t& /*iEvent*/)
{
    try {
        switch (iState) {
        case Schedule_StateStart:
            iState = StateCheckMachines;
            // Clears any request left from an earlier stop round, the supervisor's own included,
            // so a worker started next does not see a stale stop request.
            for (StateMchn* machine : ctx_.Machines()) machine->setRequest(veldar::RequestNone);
            break;

        case StateCheckMachines:
            if (ctx_.bStopMachines || ctx_.bCloseRequest) {
                // A close request is latched into bStopMachines, which keeps StateWaitRestart
                // idling once the stop is done.
                ctx_.bStopMachines = true;
                iState = StateStartStopMachines;
                break;
            }
            for (StateMchn* machine : ctx_.Machines()) {
                if (!IsWorker(machine) || !machine->Stopped()) continue;
                LogInfo("Starting: " + machine->objectName().toStdString() + ".", false);
                machine->smReset();
                machine->smStart();
            }
            // Looked at again when woken; the sleep is only the fall-back.
            ctx_.ScheduleMachine->SleepFor(kSupervisorLookMs);
            break;

        case StateStartStopMachines:
            LogInfo(TaalText("STOPSERV", "Stopping services... please wait"), true);
            for (StateMchn* machine : ctx_.Machines()) {
                if (!IsWorker(machine)) continue;
                LogInfo("Request " + machine->objectName().toStdString() + " to stop.", false);
                machine->setRequest(veldar::RequestStop);
            }
            iState = StateWaitStopMachines;
            // The deadline that StateWaitStopMachines checks through FormTimedOut: forcedStopAfter
            // in milliseconds.
            ctx_.SetFormTimeOut(std::chrono::duration<double, std::milli>(ctx_.forcedStopAfter).count());
            break;

        // Leaving neither branch keeps this state, so the check repeats on the next call until all
        // workers have stopped or the deadline passes.
        case StateWaitStopMachines: {
            const bool allStopped = std::all_of(ctx_.Machines().begin(), ctx_.Machines().end(), [](const StateMchn* machine) {
                return !IsWorker(machine) || machine->Stopped();
            });
            if (allStopped) {
                LogInfo("All stopped!", true);
                iState = StateWaitRestart;
            } else if (ctx_.FormTimedOut()) {
                for (StateMchn* machine : ctx_.Machines()) {
                    if (!IsWorker(machine) || machine->Stopped()) continue;
                    LogMessage("timed out, forced to stop: " + machine->objectName().toStdString(), "", 0, 0,
                               "ZENDPOST", lvlserious, false);
                    // The worker is reset without waiting for its own stop to finish; the error
                    // line above records which one.
                    machine->smReset();
                }
                // A three-second pause follows the forced resets before the stop is reported.
                ctx_.ScheduleMachine->SetTimeOut(3000);
                ctx_.ScheduleMachine->Sleep();
                iState = StateWaitRestart;
            }
            break;
        }

        case StateWaitRestart:
            // Called on every pass through this state, after a clean stop and after a forced one
            // alike.
            ctx_.NoteStopOk();
            if (ctx_.bStopMachines) {
                ctx_.ScheduleMachine->SetTimeOut(1000);
                ctx_.ScheduleMachine->Sleep();
            } else {
                // Once bStopMachines is cleared, the cycle starts over and every stopped worker is
                // started again.
                iState = Schedule_StateStart;
            }
            break;

        default:
            break;
        }
    } catch (const std::exception& e) {
        // The state is set to stop before logging; LogTrappedError never throws, so the error is
        // always followed by the stop.
        iState = Schedule_StateStop;
        LogTrappedError(e, "ScheduleMachine_DoState");
    } catch (...) {
        iState = Schedule_StateStop;
        LogTrappedError(std::runtime_error("Unknown error"), "ScheduleMachine_DoState");
    }
}

} // namespace zendpost
