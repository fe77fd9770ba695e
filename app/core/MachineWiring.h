#pragma once
// Puts the program's own workers behind the machines of an engine context.

namespace zendpost {

class EngineContext;
class TransferClients;

// Creates the transfer components, the request queue, the command-directory and network
// workers and the three machines around them. The network worker owns the transfer components; they live as long
// as the context's machines.
TransferClients& CreateMachines(EngineContext& context);

} // namespace zendpost
