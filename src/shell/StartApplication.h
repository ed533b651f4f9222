#pragma once
// The whole run of the application inside the library's start export:
// toolkit set-up, the single-instance tests, module initialisation in list
// order, the main window and the event loop, then the take-down in a fixed
// order (modules released in the reverse of the list).
#include <QString>

namespace Shell {

// Runs the application on the calling thread, which becomes the GUI thread.
// Answers the event loop's result, 0 when another copy is already running,
// and -1 after an exception that nothing else caught. Never throws.
int StartApplication();

// The window class of the program's top-level windows and the main window's
// title, by which a second start finds the running copy.
extern const char kWindowClassName[]; // "TarnMobileWnd"
extern const char kMainWindowTitle[]; // "KELO"

// What the running copy does when a later start asks for its window: brings
// the top-level window of that title forward (empty: any window, a shown one
// first, else the main window even when minimising withdrew it). False when
// none matches. Widgets embedded in a graphics scene are no windows here.
bool RaiseProgramWindow(const QString& title);

// The device vendor's G-sensor white list, kept in the registry.
bool RegistryKeyExists(const QString& keyPath);
bool RegistrySetString(const QString& keyPath, const QString& valueName, const QString& text);
bool IsGSensorPresent();
bool WriteGSensorWhiteListEntry(const QString& valueName, const QString& className);
// Writes the running program's file name with the window class name into the
// white list; with onlyIfPresent, only when the sensor's key exists.
bool RegisterInGSensorWhiteList(bool onlyIfPresent);

} // namespace Shell
