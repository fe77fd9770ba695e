// One Qt application for the test program: the serial port reports through the event loop.

#include "QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QCoreApplication>("integration_sms");

} // namespace
