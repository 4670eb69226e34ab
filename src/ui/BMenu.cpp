/*
 * Builds the bookmark popup on QMenu and runs it. TrackMenu makes the root popup, fills its top
 * level with ShowBranch and blocks in exec. Meanwhile Watch feeds each popup's show, hover and
 * right-click events to ProcessMessage, which fills folder submenus and starts banner downloads.
 * Each filled popup keeps a Level keyed by its QMenu pointer, and each submenu keeps its folder
 * ID. Both maps are cleared at the start and end of each run, so only the chosen bookmark outlives
 * the run, inside the returned choice.
 */
#include "ui/BMenu.h"

#include "foundation/BBookmark.h"
#include "tree/BTree.h"
#include "ui/BImage.h"
#include "ui/detail/BannerThread.h"
#include "ui/detail/BannerWidget.h"
#include "ui/detail/LazyItems.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>

// One filled level: the entries it listed and, for its bookmarks, their
// actions and the objects made for them so far.
struct BMenu::Level
{
    explicit Level(const BTree& tree)
        : entries(tree)
    {
    }
    ui::detail::LazyItems entries;
    struct Bookmark
    {
        const QAction* action;
        std::uint32_t entry;
        // Null until ItemOf first asks for it; after that the same object is returned.
        std::shared_ptr<BItem> made;
    };
    std::vector<Bookmark> bookmarks;
};

BMenu::BMenu(QObject* parent)
    : QObject(parent)
{
    BImage images;
    m_BookmarkIcon = QIcon(images.ImgMenuBookmark());
    m_FolderIcon = QIcon(images.ImgMenuFolder());
    // Picture redraw requests reach the banner through PostRedraw.
    m_Picture.SetRedraw([this] { PostRedraw(); });
}

BMenu::~BMenu()
{
    m_Picture.Stop();
    Clear();
}

void BMenu::SetTree(std::shared_ptr<BTree> tree)
{
    m_Tree = std::move(tree);
}

void BMenu::DoShowAd(int show)
{
    m_ShowAd = show;
}

void BMenu::AdByDefault(std::shared_ptr<BAd> ad)
{
    m_DefaultAd = std::move(ad);
}

void BMenu::Clear()
{
    m_Levels.clear();
    m_Submenus.clear();
}

ui::MenuChoice BMenu::TrackMenu(std::shared_ptr<platform::Window> owner, const QPoint& at)
{
    // A non-null root means a run is open (exec nests an event loop), so a nested call returns an
    // empty choice instead of building a second menu.
    if (m_Root)
        return {};
    Clear();
    m_Owner = std::move(owner);
    m_Root = std::make_unique<QMenu>();
    QMenu& root = *m_Root;
    root.addAction(QStringLiteral("&Add to Bookmarks..."))->setData(ui::MenuChoice::AddToBookmarks);
    root.addAction(QStringLiteral("&Manage Bookmarks..."))->setData(ui::MenuChoice::ManageBookmarks);
    root.addSeparator();
    if (m_ShowAd != 0) {
        auto* banner = new QWidgetAction(&root);
        banner->setText(QStringLiteral("PicturePlace"));
        banner->setData(BannerId);
        // The QWidgetAction owns the released widget. m_Banner is only a raw pointer and is nulled
        // before the root popup is destroyed.
        banner->setDefaultWidget(ui::detail::MakeBannerWidget(*this).release());
        m_Banner = banner->defaultWidget();
        root.addAction(banner);
        root.addSeparator();
    }
    Watch(root);

    QAction* chosen = nullptr;
    try {
        ShowBranch(root, std::string());
        chosen = root.exec(at);
    } catch (...) {
        m_Picture.Unload();
        m_Banner = nullptr;
        m_Root.reset();
        throw;
    }

    m_Picture.Unload(); // stops the animation first
    ui::MenuChoice choice;
    if (chosen != nullptr) {
        // The choice shares the made item, so the bookmark outlives the Clear below.
        if (std::shared_ptr<BItem> item = ItemOf(chosen)) {
            choice = ui::MenuChoice::Of(std::dynamic_pointer_cast<BBookmark>(item));
        } else {
            // Other actions carry 24 for the banner, 1 for "(Empty)", or no data for a submenu's
            // action (toInt gives 0). Only the two command ids become a choice.
            const int id = chosen->data().toInt();
            if (id == ui::MenuChoice::AddToBookmarks || id == ui::MenuChoice::ManageBookmarks)
                choice = ui::MenuChoice::Command(id);
        }
    }
    // The popups go now; the chosen bookmark lives on in the choice.
    m_Banner = nullptr;
    m_Root.reset();
    // Both maps are keyed by pointers to popups that the reset just destroyed.
    Clear();
    return choice;
}

void BMenu::Watch(QMenu& popup)
{
    QMenu* menu = &popup;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { ProcessMessage(ui::message::InitMenuPopup, menu); });
    connect(menu, &QMenu::hovered, this,
            [this, menu](QAction* item) { ProcessMessage(ui::message::MenuSelect, ui::MenuItem { menu, item }); });
    menu->installEventFilter(this);
}

namespace {

// Item names are the user's text, not menu markup: an "&" stays an "&"
// instead of underlining the next letter.
QString ItemText(const std::string& name)
{
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // For example, "R&D" becomes "R&&D", which the menu shows as "R&D".
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

} // namespace

void BMenu::ShowBranch(QMenu& target, const std::string& parentID)
{
    // Straight from the tree's children lookup: no query text, no scan.
    const std::vector<xml::Node> folders = m_Tree ? m_Tree->ChildFolders(parentID) : std::vector<xml::Node>();
    const std::vector<xml::Node> bookmarks = m_Tree ? m_Tree->ChildBookmarks(parentID) : std::vector<xml::Node>();
    if (m_Tree && (!folders.empty() || !bookmarks.empty())) {
        auto made = std::make_unique<Level>(*m_Tree);
        Level& level = *made;
        m_Levels[&target] = std::move(made); // a popup filled again forgets its old level
        level.bookmarks.reserve(bookmarks.size());
        xml::Node::PrefetchAttributes(folders);
        xml::Node::PrefetchAttributes(bookmarks);
        // Add writes each entry's ID and name into these two strings, which are reused on every
        // iteration.
        std::string id;
        std::string name;
        for (const xml::Node& node : folders) {
            if (!node)
                continue;
            level.entries.Add(node, tree::ItemKind::Folder, id, name);
            QMenu* submenu = target.addMenu(m_FolderIcon, ItemText(name));
            // SelectMenu looks this ID up to fill the submenu when it is first highlighted or
            // opened.
            m_Submenus[submenu] = id;
            Watch(*submenu);
        }
        for (const xml::Node& node : bookmarks) {
            if (!node)
                continue;
            const std::uint32_t entry = level.entries.Add(node, tree::ItemKind::Bookmark, id, name);
            // Only the action and the entry index are kept here; ItemOf makes the object later.
            level.bookmarks.push_back(Level::Bookmark { target.addAction(m_BookmarkIcon, ItemText(name)), entry, nullptr });
        }
    }
    // Without a tree both lists are empty, so only "(Empty)" is added.
    if (folders.empty() && bookmarks.empty()) {
        QAction* empty = target.addAction(QStringLiteral("(Empty)"));
        empty->setData(EmptyId);
        empty->setEnabled(false);
    }
}

void BMenu::ProcessMessage(unsigned message, const std::any& payload)
{
    switch (message) {
    case ui::message::InitMenuPopup:
        // A payload of another type fails the any_cast and the message is dropped. The root popup
        // also has a menuAction but no folder to fill, so it is kept out of SelectMenu.
        if (auto* const* popup = std::any_cast<QMenu*>(&payload); popup != nullptr && *popup != nullptr) {
            // A submenu opened without being highlighted first is filled now.
            if (QAction* owner = (*popup)->menuAction(); owner != nullptr && *popup != m_Root.get())
                SelectMenu(nullptr, owner);
            RunAd(*popup);
        }
        return;
    case ui::message::MenuSelect:
        if (const auto* item = std::any_cast<ui::MenuItem>(&payload))
            SelectMenu(item->menu, item->item);
        return;
    case ui::message::MenuRButtonUp:
        if (const auto* item = std::any_cast<ui::MenuItem>(&payload); item != nullptr && item->menu != nullptr)
            ShowShortCutMenu(*item->menu, item->item);
        return;
    case ui::message::BannerDownloaded:
        if (const auto* result = std::any_cast<std::shared_ptr<const ui::BannerResult>>(&payload))
            ShowAd(*result);
        return;
    case ui::message::RedrawBanner:
        if (m_Root && m_Banner != nullptr) {
            m_Banner->updateGeometry();
            m_Banner->update();
        }
        return;
    default:
        return;
    }
}

void BMenu::SelectMenu(QMenu* /*menu*/, QAction* item)
{
    if (item == nullptr || item->menu() == nullptr)
        return;
    QMenu* submenu = item->menu();
    auto folder = m_Submenus.find(submenu);
    // Returns for popups ShowBranch did not create, for an empty folder ID, and for a submenu
    // already holding actions. A submenu that has been filled is therefore not filled again.
    if (folder == m_Submenus.end() || folder->second.empty() || !submenu->isEmpty())
        return;
    ShowBranch(*submenu, folder->second);
}

std::shared_ptr<BItem> BMenu::ItemOf(const QAction* action) const
{
    if (action == nullptr)
        return nullptr;
    // A bookmark's action is made by the popup it shows in.
    auto level = m_Levels.find(qobject_cast<const QMenu*>(action->parent()));
    if (level == m_Levels.end())
        return nullptr;
    // Commands and other non-bookmark actions of a filled popup match no record and fall through
    // to null.
    for (Level::Bookmark& bookmark : level->second->bookmarks) {
        if (bookmark.action != action)
            continue;
        // When Make yields null, nothing is cached and the next call tries again.
        if (!bookmark.made)
            bookmark.made = level->second->entries.Make(bookmark.entry);
        return bookmark.made;
    }
    return nullptr;
}

void BMenu::ForgetBookmark(const QMenu& menu, const QAction* action)
{
    auto level = m_Levels.find(&menu);
    if (level == m_Levels.end())
        return;
    std::erase_if(level->second->bookmarks, [action](const Level::Bookmark& bookmark) { return bookmark.action == action; });
}

const std::string* BMenu::FolderOf(const QMenu* popup) const
{
    auto found = m_Submenus.find(popup);
    return found != m_Submenus.end() ? &found->second : nullptr;
}

bool BMenu::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton)
        return false;
    auto* popup = qobject_cast<QMenu*>(watched);
    if (popup == nullptr)
        return false;
    // The right button never chooses an item; its release opens the shortcut menu.
    if (type == QEvent::MouseButtonRelease)
        ProcessMessage(ui::message::MenuRButtonUp, ui::MenuItem { popup, popup->actionAt(mouse->position().toPoint()) });
    // Every right-button press, release and double-click is consumed, so QMenu never acts on it;
    // actionAt gives null when the cursor is over no action.
    return true;
}

bool BMenu::WaitForBannerThreads(std::chrono::milliseconds timeout)
{
    // Covers the banner threads of every menu, not just this one.
    return ui::detail::WaitForBannerThreads(timeout);
}
