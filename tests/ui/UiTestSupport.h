#pragma once

// Helpers of the user interface tests: driving a modal menu or window from
// inside its own event loop, waiting for posted events, and making trees.

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BTree;
class QMenu;
class QAction;
class QWidget;

namespace testing_support {

class TempDataFolder;

// Runs `step` once the popup menu is open (from the modal loop that TrackMenu
// runs), then each of `more` after the previous one, each given the popup that
// is active then. Call before TrackMenu.
void WhenMenuOpens(std::vector<std::function<void(QMenu&)>> steps);

// How WhenModalOpens waits for its window.
struct ModalWait
{
    // A popup (a menu) that opens counts as well.
    bool popups = false;
    // Give up quietly once `besides` has closed or gone: the window waited for
    // would be over it, and a step that waits in vain must not outlive its test.
    bool whileBesidesOpen = false;
    // Past this the test fails and the wait ends.
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// Runs `step` on the next visible modal window other than `besides` that
// opens (a nested dialog, a file dialog or a message box), from inside its own
// event loop. Call before the call that opens it. `besides` may close or be
// deleted meanwhile (a question whose answer brings up the window waited for).
void WhenModalOpens(std::function<void(QWidget&)> step, QWidget* besides = nullptr, ModalWait wait = {});

// Highlights `action` in `menu` the way the keyboard does, which also opens
// nothing; then presses `key` on the menu.
void Highlight(QMenu& menu, QAction& action);
void PressKey(QMenu& menu, int key);

// The action of `menu` whose text is `text`, or null.
QAction* ActionNamed(QMenu& menu, const QString& text);
// The texts of `menu`'s actions, "-" for a separator.
std::vector<std::string> Texts(QMenu& menu);

// Processes events until `done` holds or `timeout` passes; returns `done()`.
bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A tree loaded from `xml` (written to BookmarkTree.xml in `folder`).
std::shared_ptr<BTree> LoadedTree(const TempDataFolder& folder, const std::string& xml);
// "<BookmarkTree ...><Folders>folders</Folders><Bookmarks>bookmarks</Bookmarks></BookmarkTree>"
std::string TreeXml(const std::string& folders, const std::string& bookmarks);

// Renders `widget` (with its children) to an image.
QImage Render(QWidget& widget);

} // namespace testing_support
