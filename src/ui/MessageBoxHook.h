#pragma once

#include "platform/MessageBox.h"

#include <string>

namespace ui {

// Shows `text` in a modal QMessageBox with the matching icon and an OK button,
// titled with the application's display name, and returns once it was closed.
// From a thread other than the application's, the box opens on the
// application's thread and this call waits for it. Without a QApplication the
// text goes to standard error.
void ShowQtMessageBox(const std::string& text, platform::MessageIcon icon);

// Makes ShowQtMessageBox the core's message box (platform::SetMessageBoxHandler).
// Loading the ui library does this already; the library's unloading undoes it.
void InstallMessageBox();

} // namespace ui
