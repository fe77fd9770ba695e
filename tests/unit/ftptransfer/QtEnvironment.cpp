// One Qt application for the test program: the engine context and its components are Qt objects.

#include "QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QCoreApplication>("unit_ftptransfer");

} // namespace
