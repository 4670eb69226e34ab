#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

// The library's own images, compiled into the ui library and looked up by
// their resource ids. Each bitmap has one fixed size; the two import icons
// come at 48, 32 and 16 pixels.
class BImage
{
public:
    // Resource ids.
    static constexpr int MenuBookmark = 1008;      // 9 x 12
    static constexpr int MenuFolder = 1006;        // 12 x 12
    static constexpr int TreeBookmark = 7012;      // 16 x 16
    static constexpr int TreeFolder = 7013;        // 16 x 16
    static constexpr int TreeInserter = 7014;      // 44 x 2
    static constexpr int TreeClearInserter = 7015; // 44 x 2
    static constexpr int DlgImportIE = 7010;       // icon: 48, 32, 16
    static constexpr int DlgImportFX = 7011;       // icon: 48, 32, 16
    static constexpr int AboutPicture = 7017;      // 236 x 41, the about page's "res:/IMG/#7017"

    BImage() = default;

    // The bitmaps at their fixed sizes (a QGuiApplication must exist).
    QPixmap ImgMenuBookmark() const { return QPixmap::fromImage(Image(MenuBookmark)); }
    QPixmap ImgMenuFolder() const { return QPixmap::fromImage(Image(MenuFolder)); }
    QPixmap ImgTreeBookmark() const { return QPixmap::fromImage(Image(TreeBookmark)); }
    QPixmap ImgTreeFolder() const { return QPixmap::fromImage(Image(TreeFolder)); }
    QPixmap ImgTreeInserter() const { return QPixmap::fromImage(Image(TreeInserter)); }
    QPixmap ImgTreeClearInserter() const { return QPixmap::fromImage(Image(TreeClearInserter)); }
    // The import icons with their 48, 32 and 16 pixel images.
    QIcon ImgDlgImportIE() const { return Icon(DlgImportIE); }
    QIcon ImgDlgImportFX() const { return Icon(DlgImportFX); }

    // The fixed size of bitmap `id`, or of an icon's largest image; an invalid
    // size for an unknown id.
    static QSize Size(int id);
    // Bitmap `id` at its fixed size, or an icon's image of `pixels` (48, 32 or
    // 16; 0 takes the largest). A null image for an unknown id or size.
    static QImage Image(int id, int pixels = 0);
    // Icon `id` with all its sizes; a null icon for an unknown id.
    static QIcon Icon(int id);
};
