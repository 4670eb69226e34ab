/*
 * Runs the add-to-bookmarks dialog: a name, an optional description and a target folder chosen in
 * a tree, with a button that folds the folder part away. The template is created expanded, and
 * OnInitDialog collapses it when the last stored choice was collapsed; ShowControls then flips the
 * layout on each toggle. New Folder inserts a folder into m_Tree and selects it in the tree
 * control. OK inserts the bookmark, saves the tree changes and stores the expanded state for the
 * next run.
 */
#include "ui/DlgAddBookmark.h"

#include "foundation/BBookmark.h"
#include "foundation/BConfig.h"
#include "foundation/BExceptionBase.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"
#include "ui/DlgNewFolder.h"
#include "ui/TreeControl.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

using ui::GetDlgItem;
using ui::IDCANCEL;
using ui::IDOK;

namespace {

constexpr const char* kCreateInKey = "CreateIn";

// Control ids of template 7000.
constexpr int IDC_CREATE_IN = 7001;
constexpr int IDC_FOLDER_TREE = 7002;
constexpr int IDC_NAME = 7004;
constexpr int IDC_NEW_FOLDER = 7006;
constexpr int IDC_DESCRIPTION_LABEL = 1012;
constexpr int IDC_DESCRIPTION = 1005;

} // namespace

DlgAddBookmark::DlgAddBookmark(QWidget* parent)
    : ModalDialog(parent)
{
    using enum ui::ControlKind;
    ui::SetUpDialog(*this, IDD, QStringLiteral("Add to Bookmarks"), 345, 305);
    // The template, laid out expanded, in its tab order.
    ui::CreateControls(*this, {
        { Label, "&Name", ui::IDC_STATIC, 6, 7, 19, 8 },
        { Edit, {}, IDC_NAME, 30, 5, 250, 12 },
        { PushButton, "&Create in <<", IDC_CREATE_IN, 288, 4, 50, 14 },
        { Label, "De&scription:", IDC_DESCRIPTION_LABEL, 5, 20, 39, 8 },
        { MultiLineEdit, {}, IDC_DESCRIPTION, 3, 30, 337, 28, ui::kVScroll },
        { TreeView, {}, IDC_FOLDER_TREE, 3, 64, 337, 215 },
        { DefPushButton, "OK", IDOK, 117, 284, 50, 14 },
        { PushButton, "Cancel", IDCANCEL, 177, 284, 50, 14 },
        { PushButton, "New &Folder...", IDC_NEW_FOLDER, 281, 284, 57, 14 },
    });
    m_NameEdit = GetDlgItem<QLineEdit>(*this, IDC_NAME);
    m_CreateIn = GetDlgItem<QPushButton>(*this, IDC_CREATE_IN);
    m_Description = GetDlgItem<QPlainTextEdit>(*this, IDC_DESCRIPTION);
    m_FolderTree = GetDlgItem<QTreeWidget>(*this, IDC_FOLDER_TREE);

    connect(GetDlgItem<QPushButton>(*this, IDOK), &QPushButton::clicked, this, &DlgAddBookmark::OnOk);
    connect(GetDlgItem<QPushButton>(*this, IDCANCEL), &QPushButton::clicked, this, &DlgAddBookmark::reject);
    connect(m_CreateIn, &QPushButton::clicked, this, &DlgAddBookmark::OnCreateIn);
    connect(GetDlgItem<QPushButton>(*this, IDC_NEW_FOLDER), &QPushButton::clicked, this, &DlgAddBookmark::OnNewFolder);

    // Only the exact setting "1" opens the dialog expanded; a missing or other value leaves it
    // collapsed.
    m_Expanded = BConfig().LastSetting(kCreateInKey) == "1" ? 1 : 0;
}

int DlgAddBookmark::OnInitDialog()
{
    // A library error is reported, and the dialog still opens.
    try {
        // The tree images are the control's image list (TreeImageList):
        // bookmark at index 0, folder at index 1.
        if (m_Tree != nullptr)
            ui::PopulateControl(*m_Tree, *m_FolderTree, true, ui::ItemKeeper::Control);
        // The controls stand in their expanded places, so only a collapsed state needs the one
        // ShowControls flip.
        if (m_Expanded == 0)
            ShowControls();
        m_NameEdit->setText(QString::fromStdString(m_Name));
        m_NameEdit->setFocus();
    } catch (const BExceptionBase& failure) {
        failure.ReportError(0, 0);
    }
    return 1;
}

void DlgAddBookmark::ShowControls()
{
    const bool expanded = m_Expanded != 0;
    m_CreateIn->setText(expanded ? QStringLiteral("&Create in <<") : QStringLiteral("&Create in >>"));
    for (int id : { IDC_NEW_FOLDER, IDC_FOLDER_TREE, IDC_DESCRIPTION_LABEL, IDC_DESCRIPTION })
        GetDlgItem(*this, id)->setVisible(expanded);
    MoveControl(IDOK);
    MoveControl(IDCANCEL);
    // ShowControls moves OK and Cancel and resizes relative to the current layout, so each call
    // must follow a change of m_Expanded, or the buttons move twice.
    const int height = this->height() + (expanded ? kFolderPartHeight : -kFolderPartHeight);
    setFixedSize(width(), height);
    update();
}

void DlgAddBookmark::MoveControl(int id)
{
    QWidget* control = GetDlgItem(*this, id);
    control->move(control->pos() + QPoint(0, m_Expanded != 0 ? kFolderPartHeight : -kFolderPartHeight));
    control->update();
}

void DlgAddBookmark::OnCreateIn()
{
    m_Expanded = m_Expanded != 0 ? 0 : 1;
    ShowControls();
}

void DlgAddBookmark::OnNewFolder()
{
    if (m_Tree == nullptr)
        return;
    try {
        DlgNewFolder ask(this);
        if (ask.DoModal() != IDOK)
            return;
        // The current item counts only while it is selected; otherwise the folder goes to the top
        // level with an empty parent id.
        QTreeWidgetItem* parent = m_FolderTree->currentItem();
        if (parent != nullptr && !parent->isSelected())
            parent = nullptr;
        std::string parentID;
        if (parent != nullptr) {
            std::shared_ptr<BItem> object = ui::TreeItemObject(parent);
            // A selected item without an object ends the command without creating a folder.
            if (!object)
                return;
            parentID = object->ID();
        }
        auto folder = std::make_shared<BFolder>();
        folder->Action(BAction::Insert);
        folder->Name(ask.GetFodlerName());
        folder->ParentID(parentID);
        folder->ID(BUtil::CreateGUID());
        // The folder enters m_Tree here, with no save in this method.
        m_Tree->Insert(folder);

        auto* item = new ui::TreeControlItem(folder, ui::TreeControlItem::FolderImage);
        if (parent != nullptr)
            parent->addChild(item);
        else
            m_FolderTree->addTopLevelItem(item);
        // setCurrentItem also selects the new folder, so a following OK puts the bookmark into it.
        m_FolderTree->setCurrentItem(item);
        m_FolderTree->scrollToItem(item);
    } catch (const BExceptionBase& failure) {
        failure.ReportError(0, 0);
    }
}

void DlgAddBookmark::OnOk()
{
    if (m_Tree == nullptr)
        return;
    try {
        std::string parentID;
        // A collapsed dialog ignores the tree's selection and adds the bookmark at the top level.
        if (m_Expanded != 0) {
            QTreeWidgetItem* parent = m_FolderTree->currentItem();
            if (parent != nullptr && parent->isSelected()) {
                std::shared_ptr<BItem> object = ui::TreeItemObject(parent);
                if (!object)
                    return;
                parentID = object->ID();
            }
        }
        auto bookmark = std::make_shared<BBookmark>();
        bookmark->Action(BAction::Insert);
        bookmark->Name(m_NameEdit->text().toStdString());
        bookmark->Description(m_Description->toPlainText().toStdString());
        bookmark->Link(m_Link);
        bookmark->ParentID(parentID);
        bookmark->ID(BUtil::CreateGUID());
        bookmark->UIOrder(1);
        m_Tree->Insert(bookmark);
        m_Tree->SaveTreeChanges();

        BConfig config;
        config.LastSetting(kCreateInKey); // made when missing, so that it can be set
        // Written only after the insert and SaveTreeChanges return, so a cancelled run, or one
        // that fails before this point, keeps the previous state.
        config.LastSetting(kCreateInKey, m_Expanded != 0 ? "1" : "0");
        config.Save();
    } catch (const BExceptionBase& failure) {
        failure.ReportError(0, 0);
        // A failure returns before done, so the dialog stays open.
        return;
    }
    done(IDOK);
}
