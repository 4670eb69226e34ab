#pragma once

#include "ui/ModalDialog.h"

#include <memory>
#include <string>

class BItem;
class BTree;
class QLineEdit;
class QPushButton;

// What the two property dialogs share: the item they were opened for, its name
// row and OK/Cancel. The edits go into the item and reach the tree with
// BTree::Update and the service with BTree::SaveTreeChanges; an item left as
// it was sends nothing. A failure is shown and the dialog stays open; the
// change is kept in the receipt, so OK again (or the next save) sends it.
class DlgItemProperty : public ui::ModalDialog
{
    Q_OBJECT
public:
    // 1: writes the edits back and closes with 1, unless the library fails.
    void OnOk();

protected:
    // The template `idd` titled `title`, `height` dialog units high, with the
    // name row on top and OK/Cancel at `buttonsY`. Shows the item's name.
    DlgItemProperty(int idd, const QString& title, int height, int buttonsY, BTree& tree, std::shared_ptr<BItem> item,
                    QWidget* parent);

    // Puts the controls' texts into the item (its writers record what differs).
    virtual void ReadControls(BItem& item) const;
    // Whether OK may be pressed: a name is needed.
    virtual bool Complete() const;
    // Enables OK as Complete says; connected to the edits that matter.
    void UpdateOk();

    QLineEdit* NameEdit() const { return m_NameEdit; }
    QPushButton* OkButton() const { return m_Ok; }

private:
    BTree& m_Tree;
    std::shared_ptr<BItem> m_Item;
    QLineEdit* m_NameEdit;
    QPushButton* m_Ok;
    // An applied edit whose save failed: OK sends it again.
    bool m_Unsent = false;
};

namespace ui {

// Opens the property dialog of `item` over `owner` (may be null): DlgBookmark
// for a bookmark, DlgFolder for a folder. Returns 1 (OK), 2 (Cancel), or 0
// when nothing opened (a null item or another kind).
int ShowItemProperty(BTree& tree, const std::shared_ptr<BItem>& item, QWidget* owner = nullptr);

} // namespace ui
