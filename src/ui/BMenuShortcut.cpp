#include "ui/BMenu.h"

// The shortcut menu of a right-clicked item comes with the tools menu; until
// then a right click only keeps the item from being chosen.
void BMenu::ShowShortCutMenu(QMenu& /*menu*/, QAction* /*item*/)
{
}
