/*
 * Checks BImage's table of bitmaps and icons. Each known ID must give an image of a fixed size
 * that is mostly drawn. The two inserter bitmaps must both be fully opaque, differing in
 * lightness. The import icons must exist at 48, 32 and 16 pixels only, and unknown IDs give null
 * results. Coverage catches images that load at the right size but are blank.
 */
#include "ui/BImage.h"

#include <QColor>

#include <gtest/gtest.h>

namespace {

struct Bitmap
{
    int id;
    QSize size;
};

// How much of the image is drawn (not transparent), as a fraction.
double Coverage(const QImage& image)
{
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    // For example, a 9×12 bitmap with 33 drawn pixels out of 108 gives about 0.31, just above the
    // 0.3 the tests require.
    return static_cast<double>(drawn) / (image.width() * image.height());
}

} // namespace

TEST(BImage, EachBitmapIsDrawnAtItsFixedSize)
{
    const Bitmap bitmaps[] = {
        { 1008, { 9, 12 } },  { 1006, { 12, 12 } }, { 7012, { 16, 16 } },
        { 7013, { 16, 16 } }, { 7014, { 44, 2 } },  { 7015, { 44, 2 } },
    };
    for (const Bitmap& bitmap : bitmaps) {
        SCOPED_TRACE(bitmap.id);
        EXPECT_EQ(BImage::Size(bitmap.id), bitmap.size);
        const QImage image = BImage::Image(bitmap.id);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), bitmap.size);
        EXPECT_GT(Coverage(image), 0.3) << "mostly empty";
    }
    EXPECT_EQ(BImage().ImgMenuBookmark().size(), QSize(9, 12));
    EXPECT_EQ(BImage().ImgTreeFolder().size(), QSize(16, 16));
}

TEST(BImage, TheInserterMarksAndTheClearOneErasesIt)
{
    const QImage mark = BImage::Image(BImage::TreeInserter);
    const QImage clear = BImage::Image(BImage::TreeClearInserter);
    // Both cover every pixel: the clear inserter is opaque white rather than transparent, so
    // drawing it over the mark erases it.
    EXPECT_EQ(Coverage(mark), 1.0);
    EXPECT_EQ(Coverage(clear), 1.0);
    EXPECT_EQ(QColor(clear.pixel(20, 1)), QColor(Qt::white));
    EXPECT_LT(QColor(mark.pixel(20, 1)).lightness(), 100);
}

TEST(BImage, TheImportIconsComeAtThreeSizes)
{
    for (int id : { BImage::DlgImportIE, BImage::DlgImportFX }) {
        SCOPED_TRACE(id);
        const QIcon icon = BImage::Icon(id);
        ASSERT_FALSE(icon.isNull());
        for (int pixels : { 48, 32, 16 }) {
            const QImage image = BImage::Image(id, pixels);
            EXPECT_EQ(image.size(), QSize(pixels, pixels));
            EXPECT_GT(Coverage(image), 0.3);
            EXPECT_EQ(icon.pixmap(pixels, pixels).size(), QSize(pixels, pixels));
        }
        // 24 is not one of the three sizes, so the result is a null image rather than a scaled
        // one.
        EXPECT_TRUE(BImage::Image(id, 24).isNull());
    }
    EXPECT_FALSE(BImage().ImgDlgImportIE().isNull());
}

TEST(BImage, AnUnknownIdGivesNothing)
{
    EXPECT_TRUE(BImage::Image(4242).isNull());
    EXPECT_FALSE(BImage::Size(4242).isValid());
    // 1008 is a bitmap ID (the 9×12 one above) but not an icon, so Icon gives a null icon.
    EXPECT_TRUE(BImage::Icon(1008).isNull());
}
