// One Qt application for the test program: the dial-up client runs its tool as a child
// process and learns its result from the event loop.

#include "QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QCoreApplication>("unit_netmachine");

} // namespace
