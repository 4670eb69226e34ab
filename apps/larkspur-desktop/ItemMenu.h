#pragma once

#include <QPoint>
#include <QString>

#include <memory>

class BItem;
class QWidget;

namespace desktop {

// The context menu of a bookmark or folder in the host's views: "&Open"
// (bookmarks only), "P&roperty" and "&Delete". Property is offered once the
// host can show it; Property and Delete are greyed while edits are off.
class ItemMenu
{
public:
    enum class Choice
    {
        None,
        Open,
        Property,
        Delete,
    };

    void EnableProperty(bool enable) { m_PropertyEnabled = enable; }
    void EnableEdits(bool enable) { m_EditsEnabled = enable; }
    bool EditsEnabled() const { return m_EditsEnabled; }

    // Shows the menu for `item` at `globalPos` until the user picks or
    // dismisses it; `objectName` names the menu for tests.
    Choice Exec(QWidget* parent, const BItem& item, const QPoint& globalPos, const QString& objectName = {}) const;

private:
    bool m_PropertyEnabled = false;
    bool m_EditsEnabled = true;
};

// Emits the request of `view` (OpenRequested, PropertyRequested or
// DeleteRequested) that `choice` stands for.
template <class View>
void Request(View& view, ItemMenu::Choice choice, const std::shared_ptr<BItem>& item)
{
    switch (choice) {
    case ItemMenu::Choice::Open:
        emit view.OpenRequested(item);
        break;
    case ItemMenu::Choice::Property:
        emit view.PropertyRequested(item);
        break;
    case ItemMenu::Choice::Delete:
        emit view.DeleteRequested(item);
        break;
    case ItemMenu::Choice::None:
        break;
    }
}

} // namespace desktop
