/*
 * Runs an import of another browser's bookmarks into the shared tree from a modal dialog. The
 * constructor builds the controls and picks the title, note, icon and importer by mode, and
 * OnInitDialog puts them on screen. OK hands the path to the importer and starts Import on a
 * jthread. The worker's progress callback stores the newest value under m_Lock and posts
 * ShowProgress at most once until that has run. Its end posts ImportEnded, which joins the thread,
 * reports the result or failure, and closes when reject asked for it. Importing() is just whether
 * the worker is joinable, so the join in ImportEnded is what ends the running state.
 */
#include "ui/DlgImport.h"

#include "foundation/BExceptionBase.h"
#include "import/BImportBrowser.h"
#include "import/BImportIE.h"
#include "platform/MessageBox.h"
#include "ui/BImage.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using ui::GetDlgItem;
using ui::IDCANCEL;
using ui::IDOK;

namespace {

// Control ids of template 1007.
constexpr int IDC_ICON = 1000;
constexpr int IDC_BROWSE = 1003;
constexpr int IDC_NOTE = 1009;
constexpr int IDC_PATH = 1010;
constexpr int IDC_STATUS = 1011;
// Ours: the progress bar beside the status line.
constexpr int IDC_PROGRESS = 1012;

const char* const kFavoritesNote = "Please provide the path to the Internet Explorer Favorites folder.";

// Returns $HOME when it is set and not empty, else the password database's home of the real user
// id, else "/", so callers always get a path.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

// Returns $USER, else the password database's name; it is empty when neither is known, which makes
// FavoritesFolder skip the Wine candidate.
std::string UserName()
{
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0')
        return user;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return {};
}

// Strips trailing slashes but keeps a lone "/": "/home/a//" becomes "/home/a" and "/" stays "/".
std::string WithoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

DlgImport::DlgImport(std::shared_ptr<BTree> tree, unsigned long mode, QWidget* parent)
    : ModalDialog(parent)
    , m_Mode(mode)
    , m_Tree(std::move(tree))
{
    using enum ui::ControlKind;
    ui::SetUpDialog(*this, IDD, QStringLiteral("Import"), 328, 81);
    // The template, in its tab order. The status line gives the right part of
    // its row to the progress bar.
    ui::CreateControls(*this, {
        { Label, "Note", IDC_NOTE, 6, 3, 318, 11, ui::kPlainText },
        { Icon, {}, IDC_ICON, 11, 22, 21, 18 },
        { Label, "Path", ui::IDC_STATIC, 40, 28, 16, 8 },
        { Edit, {}, IDC_PATH, 60, 26, 210, 12 },
        { PushButton, "&Browse...", IDC_BROWSE, 276, 25, 50, 14 },
        { Label, "Importing...", IDC_STATUS, 6, 49, 240, 8, ui::kPlainText },
        { ProgressBar, {}, IDC_PROGRESS, 250, 48, 74, 10, ui::kHidden },
        { DefPushButton, "OK", IDOK, 108, 63, 50, 14 },
        { PushButton, "Cancel", IDCANCEL, 168, 63, 50, 14 },
    });
    m_IconCtrl = GetDlgItem<QLabel>(*this, IDC_ICON);
    m_PathEdit = GetDlgItem<QLineEdit>(*this, IDC_PATH);
    m_Browse = GetDlgItem<QPushButton>(*this, IDC_BROWSE);
    m_StatusCtrl = GetDlgItem<QLabel>(*this, IDC_STATUS);
    m_ProgressBar = GetDlgItem<QProgressBar>(*this, IDC_PROGRESS);
    m_Ok = GetDlgItem<QPushButton>(*this, IDOK);
    m_Cancel = GetDlgItem<QPushButton>(*this, IDCANCEL);

    connect(m_Ok, &QPushButton::clicked, this, &DlgImport::OnOk);
    connect(m_Cancel, &QPushButton::clicked, this, &DlgImport::reject);
    connect(m_Browse, &QPushButton::clicked, this, &DlgImport::OnBrowse);

    const BImage images;
    if (m_Mode == kFavoritesFolder) {
        m_Title = QStringLiteral("Import Favorites");
        m_Note = QString::fromLatin1(kFavoritesNote);
        m_Icon = images.ImgDlgImportIE();
        auto importer = std::make_unique<BImportIE>();
        // With a null tree the importer is left without one.
        if (m_Tree)
            importer->Tree(*m_Tree);
        m_Importer = std::move(importer);
    } else if (m_Mode == kBookmarkFile) {
        m_Title = QStringLiteral("Import Bookmarks");
        m_Note = QStringLiteral("Please provide the path to the Firefox Bookmark XML file.");
        m_Icon = images.ImgDlgImportFX();
        auto importer = std::make_unique<BImportBrowser>();
        if (m_Tree)
            importer->Tree(*m_Tree);
        m_Importer = std::move(importer);
        // The browser profile used last; the user browses from there.
        m_Path = BImportBrowser::FindProfileBookmarks();
    }
}

DlgImport::~DlgImport()
{
    // A running browser import is asked to stop first, so the join below does not wait for a whole
    // large file; any other importer is waited for to its end.
    if (auto* browser = dynamic_cast<BImportBrowser*>(m_Importer.get()))
        browser->Cancel();
    if (m_Worker.joinable())
        m_Worker.join();
}

int DlgImport::Run(QWidget* parent, std::shared_ptr<BTree> tree, unsigned long mode)
{
    DlgImport dialog(std::move(tree), mode, parent);
    return dialog.DoModal();
}

void DlgImport::SetImporter(std::unique_ptr<BImport> importer)
{
    // Replacing the importer while the worker uses it would free it under the thread, so the call
    // is ignored while importing.
    if (Importing())
        return;
    m_Importer = std::move(importer);
    if (m_Importer && m_Tree)
        m_Importer->Tree(*m_Tree);
    // Before the dialog has initialised, OnInitDialog does the binding; afterwards the new
    // importer needs its callback set here.
    if (Initialised())
        BindStatus();
}

int DlgImport::OnInitDialog()
{
    // Mode 1 finds its starting folder from the environment and the disk when the dialog shows;
    // mode 2's came from the constructor.
    if (m_Mode == kFavoritesFolder)
        m_Path = FavoritesFolder();
    GetDlgItem<QLabel>(*this, IDC_NOTE)->setText(m_Note);
    m_PathEdit->setText(QString::fromStdString(m_Path));
    setWindowTitle(m_Title);
    m_IconCtrl->setPixmap(m_Icon.pixmap(ui::kIconPixels, ui::kIconPixels));
    m_StatusCtrl->clear();
    BindStatus();
    m_PathEdit->setFocus();
    return 1;
}

void DlgImport::BindStatus()
{
    // Without an importer (an unknown mode) there is nothing to bind, and OnOk does nothing
    // either.
    if (!m_Importer)
        return;
    // Called on the worker: keep the newest and post only when the dialog has
    // taken the last one, so a fast import does not flood the event queue and
    // the line shows the link being inserted now.
    m_Importer->SetStatusCtrl([this](const BookmarkProgress& progress) {
        bool post = false;
        {
            const std::lock_guard lock(m_Lock);
            m_Progress = progress;
            post = !m_ProgressPosted;
            m_ProgressPosted = true;
        }
        // The post happens outside the lock, so the worker never holds m_Lock while queueing.
        if (post)
            QMetaObject::invokeMethod(this, [this] { ShowProgress(); }, Qt::QueuedConnection);
    });
}

void DlgImport::OnOk()
{
    if (!m_Importer || Importing())
        return;
    m_Path = m_PathEdit->text().toStdString();
    m_Importer->Path(m_Path);
    SetRunning(true);
    // The thread keeps a raw importer pointer. It stays valid because SetImporter refuses a swap
    // while importing and the destructor joins before m_Importer goes.
    m_Worker = std::jthread([this, importer = m_Importer.get()] {
        int result = 0;
        std::exception_ptr failure;
        try {
            result = importer->Import();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(m_Lock);
            m_Result = result;
            m_Failure = failure;
        }
        // Queued, so ImportEnded runs on the dialog's thread, where it joins this worker, which by
        // then is only returning.
        QMetaObject::invokeMethod(this, [this] { ImportEnded(); }, Qt::QueuedConnection);
    });
}

void DlgImport::SetRunning(bool running)
{
    // Cancel is left enabled while running so the user can stop the import; the end enables it
    // again because reject greys it.
    m_Ok->setEnabled(!running);
    m_Browse->setEnabled(!running);
    m_PathEdit->setReadOnly(running);
    if (running) {
        m_StatusCtrl->clear();
        m_ProgressBar->setRange(0, 0); // busy until the source's size is known
        m_ProgressBar->show();
    } else {
        m_ProgressBar->hide();
        m_Cancel->setEnabled(true);
    }
}

void DlgImport::ShowProgress()
{
    BookmarkProgress progress;
    {
        const std::lock_guard lock(m_Lock);
        progress = m_Progress;
        m_ProgressPosted = false;
    }
    // Clearing the posted flag first lets later progress post again. A post that arrives after
    // ImportEnded finds the worker joined and is dropped, so the cleared status line stays
    // cleared.
    if (!Importing())
        return;
    m_StatusCtrl->setText(QString::fromStdString(progress.link));
    // Counts are clamped to QProgressBar's int range and the value never passes the maximum: for
    // example, expected 200 with 150 bookmarks and 60 skipped shows 200 of 200. While expected is
    // 0 the bar stays busy.
    if (progress.expected > 0) {
        const auto clamp = [](std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); };
        m_ProgressBar->setRange(0, clamp(progress.expected));
        m_ProgressBar->setValue(clamp(std::min(progress.bookmarks + progress.skipped, progress.expected)));
    }
}

void DlgImport::ImportEnded()
{
    // The worker posted this as its last act, so the join only waits for it to return; after it
    // Importing() is false.
    if (m_Worker.joinable())
        m_Worker.join();
    int result = 0;
    std::exception_ptr failure;
    {
        const std::lock_guard lock(m_Lock);
        result = m_Result;
        failure = m_Failure;
        m_Failure = nullptr;
    }
    SetRunning(false);
    if (failure) {
        // The dialog stays open with OK enabled, so the user can correct the
        // path and try again.
        try {
            std::rethrow_exception(failure);
        } catch (const BExceptionBase& error) {
            error.ReportError(0, 0);
        } catch (const std::exception& error) {
            platform::ShowMessageBox(error.what(), platform::MessageIcon::Error);
        }
    } else {
        m_StatusCtrl->clear();
        // A result of 0 gets no success message; any other result counts as data imported.
        if (result != 0) {
            QMessageBox box(QMessageBox::Information, m_Title, QStringLiteral("Data was successfully imported"),
                            QMessageBox::Ok, this);
            box.exec();
        }
        // A successful import makes the dialog one-shot, and so does a zero result when the user
        // had not asked to close. A failed import skips this and keeps OK, so the path can be
        // corrected.
        if (result != 0 || !m_CloseWhenEnded) {
            m_Ok->setEnabled(false);
            m_Cancel->setText(QStringLiteral("&Close"));
        }
    }
    // Cancel pressed during the import closes the dialog now, after the failure or success has
    // been shown.
    if (m_CloseWhenEnded)
        done(IDCANCEL);
}

void DlgImport::reject()
{
    // With no import running, the dialog closes with 2 at once.
    if (!Importing()) {
        done(IDCANCEL);
        return;
    }
    // Otherwise closing waits for ImportEnded, since the worker still uses this dialog and the
    // importer. Cancel is greyed so it cannot be pressed twice, and only a browser import is asked
    // to stop.
    m_CloseWhenEnded = true;
    m_Cancel->setEnabled(false);
    if (auto* browser = dynamic_cast<BImportBrowser*>(m_Importer.get()))
        browser->Cancel();
}

void DlgImport::OnBrowse()
{
    // Mode 1 always starts the browser at the detected Favorites folder, not at the edit's text. A
    // cancelled browser also puts that folder into the edit.
    if (m_Mode == kFavoritesFolder) {
        std::string path = FavoritesFolder();
        BrowseFolder(path);
        m_PathEdit->setText(QString::fromStdString(path));
        return;
    }
    // Mode 2 starts from the edit's text, and a cancel leaves m_Path at that text, so the edit
    // keeps what was typed; another mode writes m_Path back unchanged.
    if (m_Mode == kBookmarkFile)
        BrowseFile(m_PathEdit->text().toStdString());
    m_PathEdit->setText(QString::fromStdString(m_Path));
}

void DlgImport::BrowseFolder(std::string& path)
{
    QFileDialog browser(this, QString::fromLatin1(kFavoritesNote), QString::fromStdString(path));
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly);
    browser.setAcceptMode(QFileDialog::AcceptOpen);
    if (browser.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = browser.selectedFiles();
    // The chosen folder is stored without a trailing "/", like the detected folders.
    if (!chosen.isEmpty() && !chosen.front().isEmpty())
        path = WithoutTrailingSeparator(QDir::toNativeSeparators(chosen.front()).toStdString());
}

void DlgImport::BrowseFile(const std::string& initialName)
{
    // Set first so that a cancelled browser leaves the path at the initial name.
    m_Path = initialName;
    const QString initial = QString::fromStdString(initialName);
    QFileDialog browser(this, QString(), initial);
    browser.setFileMode(QFileDialog::ExistingFile);
    browser.setAcceptMode(QFileDialog::AcceptOpen);
    // Browsers keep their profiles in hidden folders (~/.mozilla, ~/.config).
    browser.setFilter(browser.filter() | QDir::Hidden);
    if (!initial.isEmpty())
        browser.selectFile(initial);
    if (browser.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = browser.selectedFiles();
    if (!chosen.isEmpty() && !chosen.front().isEmpty())
        m_Path = chosen.front().toStdString();
}

std::string DlgImport::FavoritesFolder()
{
    // An unset WINEPREFIX is passed as "", which selects ~/.wine.
    const char* prefix = std::getenv("WINEPREFIX");
    return FavoritesFolder(HomeFolder(), prefix != nullptr ? prefix : "", UserName());
}

std::string DlgImport::FavoritesFolder(const std::string& home, const std::string& winePrefix, const std::string& user)
{
    namespace fs = std::filesystem;
    const fs::path homePath(home);
    // For example, home "/home/a", no prefix and user "a" check "/home/a/Favorites" and then
    // "/home/a/.wine/drive_c/users/a/Favorites"; without a user only the first is checked.
    const fs::path prefix = winePrefix.empty() ? homePath / ".wine" : fs::path(winePrefix);
    std::vector<fs::path> candidates { homePath / "Favorites" };
    if (!user.empty())
        candidates.push_back(prefix / "drive_c" / "users" / user / "Favorites");
    for (const fs::path& candidate : candidates) {
        // The error_code overload makes a missing or unreadable path count as no folder instead of
        // throwing.
        std::error_code error;
        if (fs::is_directory(candidate, error))
            return WithoutTrailingSeparator(candidate.string());
    }
    // When no candidate exists, the home folder itself is returned: "/home/a/" becomes "/home/a".
    return WithoutTrailingSeparator(home);
}
