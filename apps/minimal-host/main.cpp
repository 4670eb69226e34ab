// The smallest desktop host of the library: loads the tree of a data folder,
// shows the bookmark menu once and opens the chosen bookmark in the browser.
//
//   minimal-host DATA_FOLDER
#include "foundation/BBookmark.h"
#include "foundation/BExceptionBase.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"
#include "ui/BMenu.h"
#include "ui/HostWindow.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: minimal-host DATA_FOLDER\n");
        return 2;
    }
    BUtil::SetWrenfoldPath(argv[1]);
    try {
        auto tree = std::make_shared<BTree>();
        tree->RetriveTree(); // the newer of BookmarkTree.xml and the service's copy
        BMenu menu;
        ui::HostWindow host(nullptr, &menu); // routes the banner's messages to the menu
        menu.SetTree(tree);
        ui::MenuChoice choice = menu.TrackMenu(host.Window(), QCursor::pos());
        if (choice.Bookmark())
            QDesktopServices::openUrl(QUrl(QString::fromStdString(choice.Bookmark()->Link())));
    } catch (const BExceptionBase& failure) {
        failure.ReportError(0, 0);
        return 1;
    }
    return 0;
}
