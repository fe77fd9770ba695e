// One QCoreApplication for the test program: the clients report through its event loop.

#include "QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QCoreApplication>("unit_mailclients");

} // namespace
