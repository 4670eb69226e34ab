/*
 * Builds and runs the tools popup: an import submenu enabled only by m_ImportEnabled, a
 * setup-program entry and an about entry. The chosen id is dispatched to the import dialog,
 * StartSetupUtil or the modal about page.
 */
#include "ui/BMenu.h"

#include "foundation/BException.h"
#include "foundation/BUtil.h"
#include "ui/DlgAbout.h"
#include "ui/DlgImport.h"

#include <QMenu>

#include <filesystem>
#include <system_error>

namespace {

// Starts the setup program beside the library; says so when it cannot.
void StartSetupUtil()
{
    const std::string program = BUtil::GetWrenfoldPath() + BMenu::SetupUtilName;
    // A nonzero result counts as started; otherwise the file's existence picks the detail line of
    // the reported error.
    if (BUtil::CreateProcessW(program, {}, 0) != 0)
        return;
    // The error_code overload keeps exists from throwing; when it fails, present is false and the
    // file is reported missing.
    std::error_code error;
    const bool present = std::filesystem::exists(program, error);
    BException("Unable to start the setup program " + program, "BMenu", __LINE__,
               present ? "The file cannot be run." : "The file does not exist.")
        .ReportError();
}

} // namespace

// The owner is not needed: the menu and the dialogs it runs have no parent
// window, and nothing is posted.
int BMenu::TrackToolsMenu(std::shared_ptr<platform::Window> /*owner*/, const QPoint& at)
{
    QMenu tools;
    QMenu* import = tools.addMenu(QStringLiteral("&Import"));
    import->addAction(QStringLiteral("From Internet &Explorer..."))->setData(ImportFavoritesId);
    import->addAction(QStringLiteral("From a browser's bookmark &file..."))->setData(ImportFileId);
    import->menuAction()->setEnabled(m_ImportEnabled);
    tools.addAction(QStringLiteral("&Setup Util"))->setData(SetupUtilId);
    tools.addSeparator();
    tools.addAction(QStringLiteral("&About Fernwick service"))->setData(AboutId);

    const QAction* chosen = tools.exec(at);
    // Returns 1 for any handled entry and 0 when the menu is dismissed, which gives a null action
    // and id 0.
    const int id = chosen != nullptr ? chosen->data().toInt() : 0;
    switch (id) {
    case ImportFavoritesId:
        DlgImport::Run(nullptr, m_Tree, DlgImport::kFavoritesFolder);
        return 1;
    case ImportFileId:
        DlgImport::Run(nullptr, m_Tree, DlgImport::kBookmarkFile);
        return 1;
    case AboutId: {
        DlgAbout about;
        about.DoModal();
        return 1;
    }
    case SetupUtilId:
        StartSetupUtil();
        return 1;
    default:
        return 0;
    }
}
