/*
 * Drives the main window through its menus and dialogs and saves a PNG of each into a folder,
 * returning the paths that were written. Each menu and dialog runs its own modal loop, so each
 * capture is scheduled with WhenOpen before the call that opens it. The capture then runs from a
 * timer inside that loop and closes what it opened, which lets the call return. Wait spins the
 * event loop until a condition holds or a deadline passes; with a condition that is always false
 * it is simply a pause.
 */
#include "Screenshots.h"

#include "BookmarkTreeView.h"
#include "MainWindow.h"
#include "SyncController.h"

#include "foundation/BItem.h"
#include "ui/TreeControl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWidget>

#include <functional>

namespace desktop {

namespace {

void Wait(const std::function<bool()>& done, int ms)
{
    // Each pass processes events for at most 20 ms, so the deadline is overshot by at most about
    // that much.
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
    // The popup or modal widget already open now is remembered, so it is not mistaken for the one
    // awaited.
    QWidget* before = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    auto* timer = new QTimer;
    timer->setInterval(20);
    // The timer polls every 20 ms. It stops and schedules its own deletion before running the
    // step, so the step runs once even when it spins the event loop itself.
    QObject::connect(timer, &QTimer::timeout, [timer, before, step = std::move(step)] {
        QWidget* now = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        // Keeps polling while nothing new is open, or while the new widget is not yet visible.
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
    // Only images that are not null and saved successfully are listed. A menu that never opened
    // leaves menuShot null, so nothing is written for it.
    auto save = [&](const QImage& image, const QString& name) {
        const QString path = QDir(folder).filePath(name);
        if (!image.isNull() && image.save(path))
            written << path;
    };
    // Waits up to 15 s for the sync controller to finish its work, so the window shows a settled
    // tree.
    Wait([&] { return !window.Sync().Busy(); }, 15000);
    // The first level of folders open, as a user browsing would have it.
    window.View().expandToDepth(0);
    // A 200 ms pause gives the expanded rows time to paint before the grab.
    Wait([] { return false; }, 200);
    save(Render(window), QStringLiteral("window.png"));

    // The menu with its banner and the first folder open, both popups on one
    // sheet where they stand on the screen.
    QImage menuShot;
    WhenOpen([&](QWidget& popup) {
        auto* root = qobject_cast<QMenu*>(&popup);
        if (root == nullptr) {
            popup.close();
            return;
        }
        QAction* folder = nullptr;
        // Picks the first action that has a submenu, which is the first folder in the menu.
        for (QAction* action : root->actions())
            if (action->menu() != nullptr && folder == nullptr)
                folder = action;
        if (folder != nullptr) {
            root->setActiveAction(folder);
            // The Right key opens the submenu of the active action, as a user would.
            QTest::keyClick(root, Qt::Key_Right);
        }
        // Waits up to 3 s for the menu's picture to load, then pauses briefly so it is painted.
        Wait([&] { return window.Menu().Picture().IsLoaded(); }, 3000);
        Wait([] { return false; }, 150);
        QMenu* sub = folder != nullptr ? folder->menu() : nullptr;
        // The sheet covers both menus plus an 8 px margin. With the root at (100,50) sized 200x300
        // and the submenu at (300,80) sized 180x200, the union is 380x300 at (100,50), and the
        // margin makes it 396x316 at (92,42), so the root is drawn at (8,8).
        QRect area = root->geometry();
        if (sub != nullptr && sub->isVisible())
            area = area.united(sub->geometry());
        area.adjust(-8, -8, 8, 8);
        menuShot = QImage(area.size(), QImage::Format_RGB32);
        menuShot.fill(QColor(0xf0, 0xf0, 0xf0));
        QPainter painter(&menuShot);
        painter.drawImage(root->pos() - area.topLeft(), Render(*root));
        if (sub != nullptr && sub->isVisible()) {
            painter.drawImage(sub->pos() - area.topLeft(), Render(*sub));
            sub->close();
        }
        painter.end();
        root->close();
    });
    window.OpenBookmarks();
    save(menuShot, QStringLiteral("menu.png"));

    // The add-bookmark dialog as it opens, in its other form, and the
    // new-folder dialog over it; everything cancelled.
    WhenOpen([&](QWidget& dialog) {
        auto click = [&](int id) {
            if (auto* button = dialog.findChild<QAbstractButton*>(QString::number(id)))
                button->click();
        };
        // The visibility of the child named "7002" tells which form the dialog opened in. Clicking
        // "7001" switches to the other form, and the second shot is named for that form; an
        // expanded dialog is switched back before going on.
        const bool expanded = dialog.findChild<QWidget*>(QStringLiteral("7002"))->isVisible();
        save(Render(dialog), expanded ? QStringLiteral("add-bookmark-expanded.png") : QStringLiteral("add-bookmark.png"));
        click(7001);
        Wait([] { return false; }, 50);
        save(Render(dialog), expanded ? QStringLiteral("add-bookmark.png") : QStringLiteral("add-bookmark-expanded.png"));
        if (expanded)
            click(7001);
        // The nested step closes the dialog opened by "7006". It then queues the close of the add
        // dialog, so that close happens after the nested modal loop has unwound.
        WhenOpen([&](QWidget& newFolder) {
            if (auto* name = newFolder.findChild<QLineEdit*>(QStringLiteral("7004")))
                name->setText(QStringLiteral("Reading"));
            Wait([] { return false; }, 50);
            save(Render(newFolder), QStringLiteral("new-folder.png"));
            newFolder.close();
            QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
        });
        // Clicking here, inside the add dialog's step, opens the new-folder dialog's own modal
        // loop, which the nested step above ends.
        click(7006);
    });
    // AddCurrentPage returns only after the scheduled steps close the dialog.
    window.AddCurrentPage();

    // The tools menu, and the property dialog of the first bookmark.
    WhenOpen([&](QWidget& popup) {
        Wait([] { return false; }, 50);
        save(Render(popup), QStringLiteral("tools-menu.png"));
        popup.close();
    });
    window.OpenTools();
    QTreeWidgetItem* bookmark = nullptr;
    // Walks the rows in tree order and stops at the first bookmark. When there is none, the
    // property shot is skipped.
    for (QTreeWidgetItemIterator it(&window.View()); *it != nullptr && bookmark == nullptr; ++it)
        if (ui::TreeItemObject(*it) && ui::TreeItemObject(*it)->IAm() == "Bookmark")
            bookmark = *it;
    if (bookmark != nullptr) {
        WhenOpen([&](QWidget& dialog) {
            Wait([] { return false; }, 50);
            save(Render(dialog), QStringLiteral("bookmark-property.png"));
            dialog.close();
        });
        window.ShowProperty(ui::TreeItemObject(bookmark));
    }
    return written;
}

} // namespace desktop
