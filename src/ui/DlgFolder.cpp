/*
 * Folder property dialog: the shared name row and OK/Cancel, with OK set at once.
 */
#include "ui/DlgFolder.h"

#include "foundation/BFolder.h"

DlgFolder::DlgFolder(BTree& tree, std::shared_ptr<BFolder> item, QWidget* parent)
    : DlgItemProperty(IDD, QStringLiteral("Folder Property"), 41, 23, tree, std::move(item), parent)
{
    UpdateOk();
}
