#pragma once
// Puts the program's own workers behind the machines of an engine context.

namespace zendpost {

class EngineContext;

// Creates the command-directory and network workers and the three machines around them.
void CreateMachines(EngineContext& context);

} // namespace zendpost
