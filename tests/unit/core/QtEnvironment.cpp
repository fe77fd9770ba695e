// One QApplication for the program: the machines need an event loop, the window a GUI.

#include "QtTestEnvironment.h"

#include <QApplication>

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QApplication>("unit_core");

} // namespace
