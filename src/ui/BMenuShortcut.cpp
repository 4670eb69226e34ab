#include "ui/BMenu.h"

#include "foundation/BBookmark.h"
#include "foundation/BExceptionBase.h"
#include "tree/BTree.h"
#include "ui/DlgItemProperty.h"
#include "ui/HostWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>

#include <optional>

// The shortcut menu of a right-clicked bookmark comes next; until then a
// right click only keeps the item from being chosen.
void BMenu::ShowShortCutMenu(QMenu& /*menu*/, QAction* /*item*/)
{
}

void BMenu::ShowItemProperty(const std::shared_ptr<BItem>& item)
{
    if (!item || !m_Tree)
        return;
    ui::ShowItemProperty(*m_Tree, item, ui::HostWindow::WidgetOf(m_Owner.get()));
}
