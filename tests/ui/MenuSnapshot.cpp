// Writes a PNG of the open bookmark menu, rendered offscreen: the demo tree,
// the banner with a picture, and the "Reference" folder opened.
//
//   QT_QPA_PLATFORM=offscreen build/bin/menu_snapshot menu.png

#include "ads/BAd.h"
#include "foundation/BUtil.h"
#include "platform/Base64.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "ui/BMenu.h"
#include "ui/HostWindow.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

using namespace testing_support;

namespace {

// A banner picture smaller than the item, so the centring shows: a PNG, which
// goes to Qt's reader whole.
std::string BannerPicture()
{
    // Draws a 440 by 52 picture and encodes it as PNG into an in-memory buffer, so the caller gets
    // the encoded file bytes rather than raw pixels.
    QImage image(440, 52, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 440, 0);
    gradient.setColorAt(0, QColor(0x1d, 0x4e, 0x8f));
    gradient.setColorAt(1, QColor(0x3d, 0x7f, 0xd0));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Your bookmarks, everywhere"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform the caller already set, so offscreen applies only when
    // none was chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The first command-line argument names the output file; without one, menu.png is written to
    // the working directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("menu.png");

    TempDataFolder folder;
    QFile demo(QStringLiteral(LARKSPUR_RESOURCE_DIR "/demo/BookmarkTree.xml"));
    if (!demo.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the demo tree\n");
        return 1;
    }
    auto tree = LoadedTree(folder, demo.readAll().toStdString());
    auto ad = std::make_shared<BAd>();
    // The banner picture is placed base64-encoded inside the ad XML; these are the same PNG bytes
    // that BannerPicture returns.
    ad->Apply("<Ad><ID>1</ID><Link>https://www.example.org/</Link><Description>demo</Description><Picture>"
              + base64::Encode(BannerPicture()) + "</Picture></Ad>");

    BMenu menu;
    ui::HostWindow host(nullptr, &menu);
    menu.SetTree(tree);
    menu.DoShowAd(1);
    menu.AdByDefault(ad);

    QImage shot;
    // The callbacks run in order as the menus open: first the root popup, then the submenu that
    // the Right key opens.
    WhenMenuOpens({ [&](QMenu& root) {
                       Highlight(root, *ActionNamed(root, QStringLiteral("Reference")));
                       PressKey(root, Qt::Key_Right);
                   },
                    [&](QMenu& submenu) {
                        Highlight(submenu, *ActionNamed(submenu, QStringLiteral("Languages")));
                        QMenu& root = *menu.Popup();
                        // Waits up to five seconds for the banner picture to load. The second
                        // call's predicate is never true, so it simply lets queued events run for
                        // 100 ms before rendering.
                        ProcessUntil([&] { return menu.Picture().IsLoaded(); }, std::chrono::seconds(5));
                        ProcessUntil([] { return false; }, std::chrono::milliseconds(100));
                        // Both popups on one white sheet, where they stand on the screen.
                        const QRect area = root.geometry().united(submenu.geometry()).adjusted(-8, -8, 8, 8);
                        shot = QImage(area.size(), QImage::Format_RGB32);
                        shot.fill(Qt::white);
                        QPainter painter(&shot);
                        // Each popup is drawn at its screen position relative to the sheet. For
                        // example, if the root is the top-left of the union at (8, 8), the 8-pixel
                        // margin puts the sheet at (0, 0) and the root is drawn at (8, 8).
                        painter.drawImage(root.pos() - area.topLeft(), Render(root));
                        painter.drawImage(submenu.pos() - area.topLeft(), Render(submenu));
                        painter.end();
                        // Closing both popups lets TrackMenu return, so main can continue.
                        submenu.close();
                        root.close();
                    } });
    menu.TrackMenu(host.Window(), QPoint(8, 8));
    // Waits up to ten seconds for the banner threads before checking the result.
    BMenu::WaitForBannerThreads(std::chrono::seconds(10));
    // A null image means the submenu callback never ran.
    if (shot.isNull() || !shot.save(out)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(out));
    return 0;
}
