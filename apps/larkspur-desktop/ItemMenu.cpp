/*
 * Builds a modal QMenu for one item, runs it, and maps the chosen action back to an
 * ItemMenu::Choice.
 */
#include "ItemMenu.h"

#include "foundation/BItem.h"

#include <QMenu>

namespace desktop {

ItemMenu::Choice ItemMenu::Exec(QWidget* parent, const BItem& item, const QPoint& globalPos, const QString& objectName) const
{
    QMenu menu(parent);
    menu.setObjectName(objectName);
    // Folders get no Open entry; open stays null then, and since chosen is never null at that
    // check, it cannot match.
    QAction* open = item.IAm() == "Bookmark" ? menu.addAction(QStringLiteral("&Open")) : nullptr;
    QAction* property = menu.addAction(QStringLiteral("P&roperty"));
    QAction* remove = menu.addAction(QStringLiteral("&Delete"));
    // Property needs both flags, while Delete needs only the edits flag.
    property->setEnabled(m_PropertyEnabled && m_EditsEnabled);
    remove->setEnabled(m_EditsEnabled);
    QAction* chosen = menu.exec(globalPos);
    if (chosen == nullptr)
        return Choice::None;
    if (chosen == open)
        return Choice::Open;
    if (chosen == property)
        return Choice::Property;
    if (chosen == remove)
        return Choice::Delete;
    return Choice::None;
}

} // namespace desktop
