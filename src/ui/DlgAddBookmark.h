#pragma once

#include "ui/ModalDialog.h"

#include <string>

class BTree;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The modal dialog that files the host's current page as a new bookmark
// (template 7000, "Add to Bookmarks"). Collapsed it shows the name row and
// OK/Cancel, and files at the root; expanded it also shows the description,
// the folder tree and "New &Folder...". The form is remembered in the
// "CreateIn" setting when the user confirms. Each object serves one modal run.
//
// The folder tree's item objects belong to its items and go with the dialog,
// so opening the dialog again and again does not grow the host's memory.
class DlgAddBookmark : public ui::ModalDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 7000;
    // Pixels by which OK, Cancel and the bottom edge move between the forms.
    static constexpr int kFolderPartHeight = 455;

    // Reads "CreateIn": expanded when it is "1". Throws BException when the
    // settings cannot be read.
    explicit DlgAddBookmark(QWidget* parent = nullptr);

    // The tree to show and to file into; not owned, must outlive the run.
    void SetTree(BTree& tree) { m_Tree = &tree; }
    // The page's link and initial name; to be set before the dialog runs.
    void SetLink(const std::string& link) { m_Link = link; }
    void SetName(const std::string& name) { m_Name = name; }

    // 1 while the folder part is shown.
    int Expanded() const { return m_Expanded; }

    // 7001: toggles between the expanded and the collapsed form.
    void OnCreateIn();
    // 7006: asks for a name and inserts a folder under the selected one (or
    // the root), selected at once; saved with the bookmark.
    void OnNewFolder();
    // 1: inserts the bookmark, saves the tree's changes and the form, closes
    // with 1. A failure of the library is shown and the dialog stays open.
    // (Cancel and Escape close with 2 without saving.)
    void OnOk();

protected:
    // Fills the folder tree, collapses when asked, puts the name into its
    // edit with the focus; returns 1. Runs once, when the dialog first shows.
    int OnInitDialog() override;

private:
    void MoveControl(int id);
    void ShowControls();

    QTreeWidget* m_FolderTree;
    std::string m_Name;
    QLineEdit* m_NameEdit;
    BTree* m_Tree = nullptr;
    std::string m_Link;
    int m_Expanded = 0;

    QPlainTextEdit* m_Description;
    QPushButton* m_CreateIn;
};
