/*
 * Replaces the core's message box with a Qt box for as long as this library is loaded. A static
 * object installs ShowQtMessageBox in its constructor and restores the previous handler in its
 * destructor. The box itself runs on the application's thread, with callers on other threads
 * waiting for it.
 */
#include "ui/MessageBoxHook.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace ui {
namespace {

QMessageBox::Icon IconOf(platform::MessageIcon icon)
{
    switch (icon) {
    case platform::MessageIcon::Error:
        return QMessageBox::Critical;
    case platform::MessageIcon::Warning:
        return QMessageBox::Warning;
    case platform::MessageIcon::Information:
        return QMessageBox::Information;
    case platform::MessageIcon::None:
        break;
    }
    // None, and any value outside the enum, shows no icon.
    return QMessageBox::NoIcon;
}

// Installed while the library is loaded; the handler it replaced comes back
// when the library goes, so the core never calls into unloaded code.
class Installation
{
public:
    Installation() : m_Previous(platform::SetMessageBoxHandler(ShowQtMessageBox)) {}
    ~Installation() { platform::SetMessageBoxHandler(std::move(m_Previous)); }

private:
    platform::MessageBoxHandler m_Previous;
};

const Installation installation;

} // namespace

void ShowQtMessageBox(const std::string& text, platform::MessageIcon icon)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    // Capturing by reference is sound across threads only because the blocking queued call waits
    // until the box has been closed.
    auto show = [&] {
        QMessageBox box(IconOf(icon), QApplication::applicationDisplayName(), QString::fromStdString(text),
                        QMessageBox::Ok);
        box.exec();
    };
    if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
}

void InstallMessageBox()
{
    platform::SetMessageBoxHandler(ShowQtMessageBox);
}

} // namespace ui
