#pragma once
// The supervisor (ScheduleMachine): starts every worker machine that stopped; when a stop is
// asked for (bStopMachines, bCloseRequest) it asks the workers to stop, waits for them, forces
// those that do not stop in time, and reports bStopOk.

#include <cstdint>

namespace zendpost {

class EngineContext;

// Schedule_States
enum Schedule_States : std::int16_t {
    Schedule_StateStop = 0,
    Schedule_StateStart = 1,
    Schedule_StateEmpty = -1,
    StateCheckMachines = 2,
    StateStartStopMachines = 3,
    StateWaitStopMachines = 4,
    StateWaitRestart = 5,
};

class Supervisor {
public:
    explicit Supervisor(EngineContext& context);

    // The supervisor's DoState handler: one step for the state in iState.
    void ScheduleMachine_DoState(std::int16_t& iState, std::int16_t& iEvent);

private:
    EngineContext& ctx_;
};

} // namespace zendpost
