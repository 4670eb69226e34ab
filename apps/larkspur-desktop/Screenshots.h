#pragma once

#include <QString>
#include <QStringList>

namespace desktop {

class MainWindow;

// Writes PNGs of what a user sees into `folder`: the window, the open bookmark
// menu with its banner and a submenu, and each dialog the host opens (the
// add-bookmark dialog in both forms, the new-folder dialog), the tools menu and a
// bookmark's property dialog. Waits for the
// first exchange with the service to end first. Returns the files written.
QStringList WriteScreenshots(MainWindow& window, const QString& folder);

} // namespace desktop
