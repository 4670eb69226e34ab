// larkspur-desktop: the desktop host of the bookmark library.
#include "DesktopOptions.h"
#include "CurrentPageBar.h"
#include "MainWindow.h"
#include "Screenshots.h"
#include "SyncController.h"

#include "foundation/BUtil.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("larkspur-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Larkspur"));
    desktop::DesktopOptions options;
    try {
        QStringList arguments = QApplication::arguments();
        // The first entry is the program name, so Parse sees only the options.
        arguments.removeFirst();
        std::vector<std::string> list;
        for (const QString& argument : arguments)
            list.push_back(argument.toStdString());
        options = desktop::DesktopOptions::Parse(list);
    } catch (const std::invalid_argument& error) {
        // The usage text follows the error, and exit status 2 marks a bad command line.
        std::fprintf(stderr, "larkspur-desktop: %s\n%s", error.what(), desktop::DesktopOptions::Usage());
        return 2;
    }
    if (options.help) {
        // Help goes to standard output and exits 0 before any window is made.
        std::fputs(desktop::DesktopOptions::Usage(), stdout);
        return 0;
    }
    // Only when a data folder was given; otherwise BUtil keeps its own path.
    if (options.data)
        BUtil::SetWrenfoldPath(*options.data);

    desktop::MainWindow window;
    window.Sync().SetRetryDelays(std::chrono::milliseconds(options.retryMs), std::chrono::seconds(60));
    window.PageBar().SetPage(QString::fromStdString(options.pageTitle), QString::fromStdString(options.pageLink));
    window.show();
    // Screenshots start at once; otherwise a first run (no account yet) has
    // the user set one up before the first sync.
    if (options.shots)
        window.Start();
    else
        window.SetUpAndStart();
    // In screenshot mode the event loop never runs: each written path is printed and the program
    // exits 0.
    if (options.shots) {
        for (const QString& path : desktop::WriteScreenshots(window, QString::fromStdString(*options.shots)))
            std::printf("wrote %s\n", qPrintable(path));
        return 0;
    }
    // Otherwise the Qt event loop runs until the application quits, and its result is the exit
    // status.
    return QApplication::exec();
}
