/*
 * These helpers drive Qt widgets from tests that are blocked inside a modal event loop.
 * WhenMenuOpens and WhenModalOpens queue timer callbacks that poll for the active popup or modal
 * window and then run the caller's steps on it, so they must be called before the call that opens
 * the window. Menu steps run one per event-loop turn, and the step list is shared by the queued
 * callbacks. ProcessUntil pumps events while a test waits for a condition. LoadedTree and TreeXml
 * build bookmark trees from XML text.
 */
#include "UiTestSupport.h"

#include "support/TempDataFolder.h"
#include "tree/BTree.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace testing_support {
namespace {

void RunSteps(std::shared_ptr<std::vector<std::function<void(QMenu&)>>> steps, std::size_t next)
{
    // A zero-delay timer runs on the next turn of whatever event loop is running, including the
    // one a menu starts. The shared_ptr copy keeps the step list alive between turns.
    QTimer::singleShot(0, [steps, next] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr || !popup->isVisible()) {
            // The same index is retried until a visible popup exists.
            RunSteps(steps, next); // not open yet: try again on the next turn
            return;
        }
        (*steps)[next](*popup);
        // Each further step is queued separately, so it runs after the events its previous step
        // caused, on the popup active at that time.
        if (next + 1 < steps->size())
            RunSteps(steps, next + 1);
    });
}

void PollModal(std::function<void(QWidget&)> step, QPointer<QWidget> besides, ModalWait wait,
               std::chrono::steady_clock::time_point deadline)
{
    // Polls every 5 ms. A mutable lambda is needed so that step can be moved into the next poll.
    QTimer::singleShot(5, [step = std::move(step), besides, wait, deadline]() mutable {
        // QPointer becomes null when besides is deleted, so a closed or deleted besides ends the
        // wait without a failure.
        if (wait.whileBesidesOpen && (besides.isNull() || !besides->isVisible()))
            return;
        // When popups count, an active popup is preferred over a modal window.
        QWidget* window = wait.popups ? QApplication::activePopupWidget() : nullptr;
        if (window == nullptr)
            window = QApplication::activeModalWidget();
        // besides itself never counts, so a dialog that is already open is not mistaken for the
        // one being waited for.
        if (window == nullptr || window == besides || !window->isVisible()) {
            if (std::chrono::steady_clock::now() < deadline)
                PollModal(std::move(step), besides, wait, deadline);
            else
                ADD_FAILURE() << "no modal window opened";
            return;
        }
        step(*window);
    });
}

} // namespace

void WhenModalOpens(std::function<void(QWidget&)> step, QWidget* besides, ModalWait wait)
{
    PollModal(std::move(step), besides, wait, std::chrono::steady_clock::now() + wait.timeout);
}

void WhenMenuOpens(std::vector<std::function<void(QMenu&)>> steps)
{
    // An empty list schedules nothing, because RunSteps would index step 0.
    if (steps.empty())
        return;
    RunSteps(std::make_shared<std::vector<std::function<void(QMenu&)>>>(std::move(steps)), 0);
}

void Highlight(QMenu& menu, QAction& action)
{
    menu.setActiveAction(&action);
}

void PressKey(QMenu& menu, int key)
{
    QTest::keyClick(&menu, static_cast<Qt::Key>(key));
}

QAction* ActionNamed(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

std::vector<std::string> Texts(QMenu& menu)
{
    std::vector<std::string> texts;
    for (QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
    return texts;
}

bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // done is tested before the deadline, so a condition that already holds returns true even with
    // a zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Callers wait inside queued calls (the menu steps run from
        // QTimer::singleShot(0)). There the event loop hands out an event
        // posted before the call began only once something newer is posted,
        // so a message that arrived early would wait for the call to end:
        // deliver the posted events outright.
        QCoreApplication::sendPostedEvents();
        // Events are processed for at most 20 ms per pass, and the 1 ms sleep keeps the loop from
        // spinning when nothing is pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::shared_ptr<BTree> LoadedTree(const TempDataFolder& folder, const std::string& xml)
{
    // The XML goes to BookmarkTree.xml in the folder, and the tree then loads from
    // BTree::TreeFilePath().
    folder.Write("BookmarkTree.xml", xml);
    auto tree = std::make_shared<BTree>();
    tree->LoadFromFile(BTree::TreeFilePath());
    return tree;
}

std::string TreeXml(const std::string& folders, const std::string& bookmarks)
{
    return "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders>" + folders + "</Folders><Bookmarks>" + bookmarks
           + "</Bookmarks></BookmarkTree>";
}

QImage Render(QWidget& widget)
{
    return widget.grab().toImage();
}

} // namespace testing_support
