// One QApplication for the windows under test.

#include "QtTestEnvironment.h"

#include <QApplication>

namespace {

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QApplication>("unit_settingsui");

} // namespace
