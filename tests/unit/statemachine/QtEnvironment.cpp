// One QApplication for the test program: the machines need an event loop, the view a GUI.

#include "QtTestEnvironment.h"

#include <QApplication>

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QApplication>("unit_statemachine");

} // namespace
