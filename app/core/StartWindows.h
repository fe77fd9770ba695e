#pragma once
// The hand-over from start-up to the windows: the splash, the engine context with its main
// window, the start message and the window state the command-line word asks for.

#include "core/StartUp.h"

#include <string>

namespace zendpost {

class EngineContext;
class MainWindow;

// Called once, last in start-up. Headless: no widget at all, the display lines go to standard
// error. Without a tray to return from, "HIDDEN" leaves the window visible. A settings file
// made or copied at this start gets the command folder it names; a new one opens the settings
// on an interactive start. What it creates lives until the process ends (or the application
// object quits).
void StartWindows(const std::string& strCommandLine, bool headless, bool trayAvailable = true,
                  SettingsAtStart settings = SettingsAtStart::Found);

// What StartWindows created; null before it ran, and the window null when headless.
EngineContext* RunningContext();
MainWindow* RunningMainWindow();

} // namespace zendpost
