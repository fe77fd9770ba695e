// One Qt application for the test program: the FTP client's signals arrive queued on the
// main thread and the serial port needs an event loop.

#include "QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QCoreApplication>("unit_ftpclient");

} // namespace
