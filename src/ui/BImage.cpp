/*
 * Renders the library's built-in SVG drawings into images and icons. A constant table maps each
 * resource id to its drawing paths, its size and whether it is a multi-size icon. Size, Image and
 * Icon look ids up in that table by a linear search. Image renders each request afresh, and Icon
 * collects Image's results at 48, 32 and 16 pixels.
 */
#include "ui/BImage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

struct Art
{
    int id;
    const char* large; // the drawing used at the fixed size (and 48, 32 px for icons)
    const char* small; // an icon's own 16 px drawing, or null
    QSize size;
    bool icon;
};

// Small images are drawn on their pixel grid, so each size has its own
// drawing where scaling would blur it.
constexpr Art kArt[] = {
    { BImage::MenuBookmark, ":/larkspur/art/menu-bookmark.svg", nullptr, { 9, 12 }, false },
    { BImage::MenuFolder, ":/larkspur/art/menu-folder.svg", nullptr, { 12, 12 }, false },
    { BImage::TreeBookmark, ":/larkspur/art/tree-bookmark.svg", nullptr, { 16, 16 }, false },
    { BImage::TreeFolder, ":/larkspur/art/tree-folder.svg", nullptr, { 16, 16 }, false },
    { BImage::TreeInserter, ":/larkspur/art/tree-inserter.svg", nullptr, { 44, 2 }, false },
    { BImage::TreeClearInserter, ":/larkspur/art/tree-clear-inserter.svg", nullptr, { 44, 2 }, false },
    { BImage::DlgImportIE, ":/larkspur/art/import-favorites.svg", ":/larkspur/art/import-favorites-16.svg",
      { 48, 48 }, true },
    { BImage::DlgImportFX, ":/larkspur/art/import-export-file.svg", ":/larkspur/art/import-export-file-16.svg",
      { 48, 48 }, true },
    { BImage::AboutPicture, ":/larkspur/art/about-wrenfold.svg", nullptr, { 236, 41 }, false },
};

constexpr int kIconSizes[] = { 48, 32, 16 };

const Art* Find(int id)
{
    for (const Art& art : kArt)
        if (art.id == id)
            return &art;
    return nullptr;
}

QImage Render(const char* path, QSize size)
{
    QSvgRenderer renderer { QString::fromLatin1(path) };
    // An unreadable resource yields a null image rather than a blank one.
    if (!renderer.isValid())
        return {};
    // The image is premultiplied ARGB filled with transparency, so areas the drawing leaves empty
    // stay see-through.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

} // namespace

QSize BImage::Size(int id)
{
    const Art* art = Find(id);
    return art != nullptr ? art->size : QSize();
}

QImage BImage::Image(int id, int pixels)
{
    const Art* art = Find(id);
    if (art == nullptr)
        return {};
    // Fixed-size bitmaps exist only at their table size. For MenuFolder (12 x 12), pixels of 0 or
    // 12 render it and any other value gives a null image; MenuBookmark (9 x 12) renders only for
    // 0.
    if (!art->icon)
        return pixels == 0 || QSize(pixels, pixels) == art->size ? Render(art->large, art->size) : QImage();
    // 0 selects the icon's table width, 48, which is the largest size.
    if (pixels == 0)
        pixels = art->size.width();
    // 16 px takes the separate small drawing, so the loop below only ever renders the large
    // drawing, at 48 or 32.
    if (pixels == 16)
        return Render(art->small, { 16, 16 });
    for (int size : kIconSizes)
        if (size == pixels)
            return Render(art->large, { size, size });
    return {};
}

QIcon BImage::Icon(int id)
{
    const Art* art = Find(id);
    if (art == nullptr || !art->icon)
        return {};
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(Image(id, size)));
    return icon;
}
