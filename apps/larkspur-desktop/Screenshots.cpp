#include "Screenshots.h"

#include "MainWindow.h"
#include "SyncController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace desktop {

namespace {

void Wait(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QImage Render(QWidget& widget)
{
    return widget.grab().toImage();
}

// Runs `step` with the first popup or modal dialog that opens after now, from
// inside the modal loop that opened it.
void WhenOpen(std::function<void(QWidget&)> step)
{
    QWidget* before = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, before, step = std::move(step)] {
        QWidget* now = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (now == nullptr || now == before || !now->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step(*now);
    });
    timer->start();
}

} // namespace

QStringList WriteScreenshots(MainWindow& window, const QString& folder)
{
    QDir().mkpath(folder);
    QStringList written;
    auto save = [&](const QImage& image, const QString& name) {
        const QString path = QDir(folder).filePath(name);
        if (!image.isNull() && image.save(path))
            written << path;
    };
    Wait([&] { return !window.Sync().Busy(); }, 15000);
    Wait([] { return false; }, 200);
    save(Render(window), QStringLiteral("window.png"));
    return written;
}

} // namespace desktop
