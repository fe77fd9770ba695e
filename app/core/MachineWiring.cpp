#include "core/MachineWiring.h"

#include "commands/OpdrachtMachine.h"
#include "commands/RequestQueue.h"
#include "engine/EngineContext.h"
#include "network/NetMachine.h"
#include "network/TransferClients.h"
#include "network/transfer/DialUp.h"

#include <memory>

namespace zendpost {

TransferClients& CreateMachines(EngineContext& context)
{
    auto clients = std::make_unique<TransferClients>(context);
    clients->setDialUp(CreateDialUp());
    // One queue between the two machines; each holds it, so its journal outlives both.
    auto queue = std::make_shared<RequestQueue>();
    auto opdracht = std::make_shared<OpdrachtMachineWorker>(queue);
    auto net = std::make_shared<NetMachineWorker>(std::move(clients), queue);
    context.KeepWorker(opdracht);
    context.KeepWorker(net);
    context.CreateMachines(
        [worker = opdracht.get()](std::int16_t& iState, std::int16_t& iEvent, EngineContext& frmMain) {
            worker->OpdrachtMachine_Dostate(iState, iEvent, frmMain);
        },
        [worker = net.get()](std::int16_t& iState, std::int16_t& iEvent, EngineContext& frmMain) {
            worker->NetMachine_Dostate(iState, iEvent, frmMain);
        });
    return net->Clients();
}

} // namespace zendpost
