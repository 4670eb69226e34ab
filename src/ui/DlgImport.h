#pragma once

#include "import/BookmarkProgress.h"
#include "ui/ModalDialog.h"

#include <QIcon>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class BImport;
class BTree;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The modal dialog that imports bookmarks kept by another browser into the
// tree (template 1007). Mode 1 imports an Internet Explorer Favorites folder
// (BImportIE), mode 2 a browser's bookmark file of any format BImportBrowser
// recognises. One import per dialog: afterwards OK is greyed and Cancel reads
// "&Close".
//
// Threads: OK runs the import on a worker thread, so the dialog keeps painting
// and answers Cancel while a large source is read. The tree is not locked; the
// contract is that nothing else touches it while the import runs. The dialog
// is modal (DoModal, Run), which keeps the user's own menus and views away, and
// a host must not change or save the tree from a thread or timer of its own
// until the dialog has closed. The worker never outlives the dialog: closing it
// waits for a running import to end.
class DlgImport : public ui::ModalDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 1007;

    // Mode 1: an Internet Explorer Favorites folder; mode 2: a browser's
    // bookmark file. Any other mode shows no texts and imports nothing.
    static constexpr unsigned long kFavoritesFolder = 1;
    static constexpr unsigned long kBookmarkFile = 2;

    // Sets the mode's title, note, icon and importer; the tree is shared with
    // the import, which may still hold it while the dialog closes.
    DlgImport(std::shared_ptr<BTree> tree, unsigned long mode, QWidget* parent = nullptr);
    ~DlgImport() override;

    // The host's entry point: runs the dialog of `mode` for `tree` modally and
    // returns 2 once the user has closed it (1 is never returned: the dialog
    // stays open after an import).
    static int Run(QWidget* parent, std::shared_ptr<BTree> tree, unsigned long mode);

    // Replaces the mode's importer (a host bringing a format of its own); to
    // be called before OK. Only a BImportBrowser can be cancelled.
    void SetImporter(std::unique_ptr<BImport> importer);

    // 1: takes the path from edit 1010 and starts the import on the worker
    // thread. Its end clears the status line, shows "Data was successfully
    // imported", greys OK and renames Cancel "&Close"; a failure of the
    // library is shown and leaves the dialog open with OK enabled.
    void OnOk();
    // 1003: mode 1 browses for a folder from the Favorites folder, mode 2 for
    // a file from the path edit's; the result goes into the path edit.
    void OnBrowse();
    // Shows the folder browser at `path`; a chosen folder replaces `path`, a
    // cancelled browser leaves it.
    void BrowseFolder(std::string& path);
    // Shows the open-file dialog at `initialName`; the path member becomes the
    // chosen file, or `initialName` when the user cancels.
    void BrowseFile(const std::string& initialName);

    // Mode 1's starting folder: the first of ~/Favorites and the Favorites
    // folder of the Wine prefix's user ($WINEPREFIX, else ~/.wine) that
    // exists, else the home folder.
    static std::string FavoritesFolder();
    // The same below `home`, for the Wine prefix `winePrefix` ("" for
    // home/.wine) and its user `user`.
    static std::string FavoritesFolder(const std::string& home, const std::string& winePrefix, const std::string& user);

    // True while an import runs on the worker thread.
    bool Importing() const { return m_Worker.joinable(); }

    // Cancel, Escape and the window's close box: close with 2; while an import
    // runs, ask it to stop and close once it has (an import that had already
    // changed the tree completes and is reported).
    void reject() override;

protected:
    // Puts the note, path, title and icon into their controls, clears the
    // status line and binds the importer's progress to it; returns 1. Runs
    // once, when the dialog first shows.
    int OnInitDialog() override;

private:
    // Binds the importer's progress to the status line and the bar.
    void BindStatus();
    // Posted by the worker: show the newest progress.
    void ShowProgress();
    // Posted by the worker when Import has returned or thrown.
    void ImportEnded();
    void SetRunning(bool running);

    unsigned long m_Mode;
    QString m_Title;
    QString m_Note;
    std::string m_Path;
    QIcon m_Icon;
    QLabel* m_IconCtrl;
    std::unique_ptr<BImport> m_Importer;
    QLabel* m_StatusCtrl;

    std::shared_ptr<BTree> m_Tree;
    QLineEdit* m_PathEdit;
    QPushButton* m_Ok;
    QPushButton* m_Cancel;
    QPushButton* m_Browse;
    QProgressBar* m_ProgressBar;
    bool m_CloseWhenEnded = false;

    // Handed from the worker to the dialog's thread.
    std::mutex m_Lock;
    BookmarkProgress m_Progress;
    bool m_ProgressPosted = false;
    int m_Result = 0;
    std::exception_ptr m_Failure;

    // Last, so that it is joined before the importer and the tree go.
    std::jthread m_Worker;
};
