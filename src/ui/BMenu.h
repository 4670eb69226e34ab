#pragma once

#include "ui/BPicture.h"
#include "ui/MenuChoice.h"
#include "ui/MenuMessages.h"

#include <QIcon>
#include <QObject>
#include <QPoint>

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class BAd;
class BBookmark;
class BFolder;
class BItem;
class BTree;
class QAction;
class QMenu;
class QPainter;
class QWidget;

namespace platform {
class Window;
}
namespace ui::detail {
class LazyItems;
}

// The bookmark menu: two fixed commands, the optional advertisement banner
// and the tree's root level; each folder is a submenu filled the first time it
// is highlighted or opened. Lives on the user-interface thread.
class BMenu : public QObject
{
    Q_OBJECT
public:
    static constexpr int BannerId = 24; // "PicturePlace"
    static constexpr int EmptyId = 1;   // "(Empty)"
    static constexpr int BannerWidth = 468;
    static constexpr int BannerHeight = 60;

    explicit BMenu(QObject* parent = nullptr);
    // Safe while banner downloads run: they hold no reference to the menu.
    ~BMenu() override;

    // The tree to show; shared, so a banner download can finish after the host let go of it.
    void SetTree(std::shared_ptr<BTree> tree);
    const std::shared_ptr<BTree>& Tree() const { return m_Tree; }
    // Non-zero: the banner item and its separator are shown.
    void DoShowAd(int show);
    // The advertisement shown while the tree has no loaded one.
    void AdByDefault(std::shared_ptr<BAd> ad);

    // Shows the menu at `at` (screen coordinates) and waits for the choice.
    // `owner` (may be null) receives the banner's messages; its host routes
    // 0x403/0x404 back to ProcessMessage. Discards the items of the previous
    // run; the chosen bookmark stays readable. Throws what the tree throws.
    // Stops and unloads the banner picture before it returns. A call made
    // while the menu is open returns nothing.
    ui::MenuChoice TrackMenu(std::shared_ptr<platform::Window> owner, const QPoint& at);

    // The message router (see ui::message for payloads): 0x117 RunAd (and fills
    // an unfilled submenu), 0x11F SelectMenu, 0x122 ShowShortCutMenu, 0x403
    // ShowAd, 0x404 redraws the banner item only. Others are ignored.
    void ProcessMessage(unsigned message, const std::any& payload = {});

    // Fills `item`'s submenu from the tree the first time; never rebuilds it.
    void SelectMenu(QMenu* menu, QAction* item);
    // Starts the banner download for `popup`: a folder's popup always, the root
    // only while the tree's advertisement is not loaded.
    void RunAd(QMenu* popup);
    // Takes a finished download (user-interface thread).
    void ShowAd(const std::shared_ptr<const ui::BannerResult>& result);
    // 468 x 60 for the banner while the show-ad flag is set; nothing otherwise.
    std::optional<QSize> MeasureItem(int id) const;
    // Draws the banner into `rect`, centring a smaller picture.
    void DrawItem(QPainter& painter, const QRect& rect);

    // Ids of the tools menu's commands.
    static constexpr int ImportFavoritesId = 21; // "From Internet &Explorer..."
    static constexpr int ImportFileId = 22;      // from a browser's bookmark file
    static constexpr int AboutId = 23;           // "&About Fernwick service"
    static constexpr int SetupUtilId = 33;       // "&Setup Util"
    // The setup program's file name in the data folder (BUtil::GetWrenfoldPath).
    static constexpr const char* SetupUtilName = "SetupUtil";

    // Shows the tools menu at `at` (screen coordinates), carries out the
    // chosen command to its end and returns 1; returns 0 when the menu was
    // dismissed. Failures are shown to the user, not thrown. The setup
    // program is started without waiting for it.
    int TrackToolsMenu(std::shared_ptr<platform::Window> owner, const QPoint& at);
    // Off: the tools menu's Import is greyed (a host whose tree holds no
    // document yet, where an import could insert nothing). On by default.
    void EnableImport(bool enable) { m_ImportEnabled = enable; }

    // The right-click row (0x122): a bookmark's shortcut menu ("Delete",
    // "Property") at the cursor; other items open nothing.
    void ShowShortCutMenu(QMenu& menu, QAction* item);
    // The property dialog of `item` (null: nothing) over the owner's window,
    // editing the menu's tree. Callable by the host for any item.
    void ShowItemProperty(const std::shared_ptr<BItem>& item);

    // Appends one level of the tree to `target`: the folders whose ParentID is
    // `parentID` (the root level for "") as empty submenus, then its bookmarks,
    // each group in document order; "(Empty)" greyed when there is neither.
    // Reads only each item's ID and Name: a bookmark's object is made when
    // asked for (ItemOf, the choice). The level stays until the next TrackMenu.
    void ShowBranch(QMenu& target, const std::string& parentID);

    // For the pieces built on the menu:
    // the open root popup, null between runs;
    QMenu* Popup() const { return m_Root.get(); }
    // the owner passed to the running or last TrackMenu;
    const std::shared_ptr<platform::Window>& Owner() const { return m_Owner; }
    // the item behind a bookmark's action of this run (its data word), made
    // from the tree on the first call and the same object after; null for other
    // actions and for a bookmark no longer in the tree;
    std::shared_ptr<BItem> ItemOf(const QAction* action) const;
    // the folder ID a submenu of this run shows, or null for the root and others;
    const std::string* FolderOf(const QMenu* popup) const;
    // the banner picture and its widget (null unless the menu is open with the banner).
    BPicture& Picture() { return m_Picture; }
    QWidget* BannerWidget() const { return m_Banner; }

    // Banner threads started by this menu so far.
    int BannerThreadsStarted() const { return m_ThreadsStarted; }
    // Waits until no banner thread of any menu runs; false on timeout.
    static bool WaitForBannerThreads(std::chrono::milliseconds timeout);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QMenu& popup);
    // Deletes the bookmark behind `item` from the tree and, once gone from the
    // tree, from `menu`; failures are reported.
    void DeleteBookmark(QMenu& menu, QAction* item, const std::shared_ptr<BItem>& object);
    // Closes the open bookmark menu (the platform's cancel-mode message).
    void CancelMode();
    // Drops the bookmark `action` from the level `menu` shows.
    void ForgetBookmark(const QMenu& menu, const QAction* action);
    void Clear();
    void Ad2Picture(const ui::AdSnapshot& ad);
    // The tree's current advertisement when no banner thread holds it, else the
    // last one a thread handed over.
    ui::AdSnapshot CurrentAd() const;
    void PostRedraw();

    std::unique_ptr<QMenu> m_Root;
    std::shared_ptr<platform::Window> m_Owner;
    std::shared_ptr<BTree> m_Tree;
    // The filled levels of this run by popup (see BMenu.cpp).
    struct Level;
    mutable std::unordered_map<const QMenu*, std::unique_ptr<Level>> m_Levels;
    std::unordered_map<const QMenu*, std::string> m_Submenus;
    BPicture m_Picture;
    QIcon m_BookmarkIcon;
    QIcon m_FolderIcon;
    int m_ShowAd = 0;
    bool m_ImportEnabled = true;
    std::shared_ptr<BAd> m_DefaultAd;
    std::optional<ui::AdSnapshot> m_LastAd;
    QWidget* m_Banner = nullptr; // owned by the root popup
    int m_ThreadsStarted = 0;
};
