/*
 * Exercises BPicture, which takes raw bytes, splits a GIF into frames with their rectangles,
 * delays and disposal methods, and hands any other data to Qt's image reader. Playback starts with
 * Draw, which paints the first frame into MemoryImage and starts playing only when there is more
 * than one frame. Advance then applies the previous frame's disposal before compositing the next
 * one, and the redraw callback fires on each Draw and each Advance. Stop pauses where playback is,
 * a later Draw resumes there, and Unload clears both loading and playing. Truncated and oversized
 * input must either fail or stay usable.
 */
#include "ui/BPicture.h"

#include "GifWriter.h"
#include "UiTestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

namespace {

// Pixel colours the tests expect back from frames written with kRed, kGreen and kBlue; At results
// are compared against these QColor values.
const QColor kRedColour(0xE0, 0x20, 0x20);
const QColor kGreenColour(0x20, 0xA0, 0x40);
const QColor kBlueColour(0x20, 0x40, 0xE0);

// Builds one frame spec. A null delay is passed through as null, and the last frame of kAnimation
// uses one to check that such a frame reports 0xFFFFFFFF as its delay.
GifFrameSpec Frame(int left, int top, int width, int height, int colour, std::optional<int> delay, int disposal = 0)
{
    GifFrameSpec frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.colour = colour;
    frame.delay = delay;
    frame.disposal = disposal;
    return frame;
}

// Hands the string's bytes to BPicture::Load unchanged, so prefixes, cuts and edited bytes reach
// the decoder exactly as the test built them.
bool Load(BPicture& picture, const std::string& bytes)
{
    return picture.Load(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Reads the composited picture from MemoryImage, which holds whatever the last Draw or Advance
// produced.
QColor At(const BPicture& picture, int x, int y)
{
    return QColor(picture.MemoryImage().pixel(x, y));
}

// Encodes a solid blue 32-bit image as PNG in memory, giving non-GIF data that Qt's own reader can
// open.
std::string Png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Red everywhere, then green with disposal 2, blue with disposal 3, a white dot.
const std::string kAnimation = MakeGif(20, 10,
                                       {
                                           Frame(0, 0, 20, 10, kRed, 1),
                                           Frame(2, 2, 4, 4, kGreen, 2, 2),
                                           Frame(10, 2, 4, 4, kBlue, 12, 3),
                                           Frame(0, 0, 1, 1, kWhite, {}, 0),
                                       });

} // namespace

TEST(BPicture, AnAnimatedGifHasItsFramesDelaysAndDisposals)
{
    BPicture picture;
    ASSERT_TRUE(Load(picture, kAnimation));
    EXPECT_TRUE(picture.IsGif());
    EXPECT_TRUE(picture.IsAnimated());
    EXPECT_EQ(picture.Size(), QSize(20, 10));
    // One entry per written frame; each frame's image is only as large as its own rectangle, not
    // the 20 by 10 screen.
    ASSERT_EQ(picture.Frames().size(), 4u);
    const struct
    {
        QRect rect;
        std::uint32_t delay;
        int disposal;
    } expected[] = { { { 0, 0, 20, 10 }, 1, 0 }, { { 2, 2, 4, 4 }, 2, 2 }, { { 10, 2, 4, 4 }, 12, 3 },
                     { { 0, 0, 1, 1 }, 0xFFFFFFFF, 0 } };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(picture.Frames()[i].rect, expected[i].rect);
        EXPECT_EQ(picture.Frames()[i].delay, expected[i].delay);
        EXPECT_EQ(picture.Frames()[i].disposal, expected[i].disposal);
        EXPECT_EQ(picture.Frames()[i].image.size(), expected[i].rect.size());
    }
}

TEST(BPicture, PlayingFollowsTheDisposalRulesAndRestartsOnTheBackground)
{
    BPicture picture;
    int redraws = 0;
    // Set before Load so that the redraw from the first Draw is counted.
    picture.SetRedraw([&] { ++redraws; });
    ASSERT_TRUE(Load(picture, kAnimation));
    ASSERT_TRUE(picture.Draw());
    EXPECT_TRUE(picture.IsPlaying());
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(At(picture, 3, 3), kRedColour);
    EXPECT_EQ(picture.CurrentWait(), 100) << "1 hundredth is shown for 100 ms";

    picture.Advance();
    EXPECT_EQ(At(picture, 3, 3), kGreenColour);
    EXPECT_EQ(At(picture, 0, 0), kRedColour);
    EXPECT_EQ(picture.CurrentWait(), 100) << "2 hundredths are shown for 100 ms";

    picture.Advance(); // green goes back to the background, blue saves what lies below
    EXPECT_EQ(At(picture, 3, 3), picture.Background());
    EXPECT_EQ(At(picture, 11, 3), kBlueColour);
    EXPECT_EQ(picture.CurrentWait(), 120);

    picture.Advance(); // blue gives the red back
    EXPECT_EQ(At(picture, 11, 3), kRedColour);
    EXPECT_EQ(At(picture, 0, 0), QColor(Qt::white));
    EXPECT_EQ(picture.CurrentFrame(), 3);

    picture.Advance(); // after the last frame: background, then frame 0
    EXPECT_EQ(picture.CurrentFrame(), 0);
    EXPECT_EQ(At(picture, 3, 3), kRedColour);
    // One redraw from Draw plus one for each of the four Advance calls gives 5.
    EXPECT_EQ(redraws, 5);
}

TEST(BPicture, TheTimerPlaysTheFramesAndStopEndsIt)
{
    BPicture picture;
    int redraws = 0;
    picture.SetRedraw([&] { ++redraws; });
    ASSERT_TRUE(Load(picture, kAnimation));
    picture.Draw();
    // ProcessUntil runs the event loop, so the picture's own timer moves through the frames;
    // frames 0 and 1 each wait 100 ms before frame 2 appears.
    ASSERT_TRUE(ProcessUntil([&] { return picture.CurrentFrame() == 2; }));
    picture.Stop();
    EXPECT_FALSE(picture.IsPlaying());
    const int seen = redraws;
    // Only runs events for 250 ms, because the condition never becomes true.
    ProcessUntil([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_EQ(redraws, seen) << "no frame after Stop";
    picture.Draw(); // resumes where it stopped
    EXPECT_EQ(picture.CurrentFrame(), 2);
    picture.Unload();
    EXPECT_FALSE(picture.IsLoaded());
    EXPECT_FALSE(picture.IsPlaying());
}

TEST(BPicture, AOneFrameGifIsShownStill)
{
    BPicture picture;
    int redraws = 0;
    picture.SetRedraw([&] { ++redraws; });
    ASSERT_TRUE(Load(picture, MakeGif(8, 6, { Frame(0, 0, 8, 6, kBlue, 50) })));
    EXPECT_TRUE(picture.IsGif());
    EXPECT_FALSE(picture.IsAnimated());
    ASSERT_TRUE(picture.Draw());
    // A single frame starts no playback, yet Draw still paints once and reports success.
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(At(picture, 4, 3), kBlueColour);
}

TEST(BPicture, OtherDataGoesWholeToQtsReader)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool loads;
        QSize size;
    } cases[] = {
        { "PNG", Png(30, 12), true, { 30, 12 } },
        { "GIF with another version", "GIF88a" + MakeGif(4, 4, { Frame(0, 0, 4, 4, kRed, 5) }).substr(6), false, {} },
        { "text", "hello", false, {} },
    };
    // Neither the PNG nor the GIF with an unrecognised version counts as a GIF. The PNG loads
    // through Qt, the altered header and the plain text fail, and Draw succeeds just when loading
    // did.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BPicture picture;
        EXPECT_EQ(Load(picture, c.bytes), c.loads);
        EXPECT_FALSE(picture.IsGif());
        EXPECT_EQ(picture.IsLoaded(), c.loads);
        EXPECT_EQ(picture.Size(), c.size);
        EXPECT_EQ(picture.Draw(), c.loads);
    }
}

TEST(BPicture, TruncatedAndHostileFilesFailCleanly)
{
    BPicture picture;
    // Steps by 3 bytes through prefixes of kAnimation. Any prefix that loads must survive Draw and
    // Advance, and a prefix that fails must leave the picture unloaded.
    for (std::size_t length = 0; length < kAnimation.size(); length += 3) {
        SCOPED_TRACE(length);
        const std::string cut = kAnimation.substr(0, length);
        if (Load(picture, cut)) {
            // A loaded cut may lose frames, but it must not claim animation while holding no
            // frames.
            EXPECT_FALSE(picture.Frames().empty() && picture.IsAnimated());
            picture.Draw();
            picture.Advance();
        } else {
            EXPECT_FALSE(picture.IsLoaded());
        }
    }
    // A screen of 65535 x 65535 is refused instead of taking 16 GB.
    std::string huge = kAnimation;
    huge[6] = huge[7] = huge[8] = huge[9] = '\xFF';
    EXPECT_FALSE(Load(picture, huge));
    // Frames reaching outside the screen are cut to it.
    const std::string outside = MakeGif(4, 4, { Frame(0, 0, 4, 4, kRed, 5), Frame(2, 2, 300, 300, kBlue, 5) });
    ASSERT_TRUE(Load(picture, outside));
    // The 300 by 300 frame at (2, 2) keeps only the part inside the 4 by 4 screen: 4 - 2 = 2 on
    // each side.
    EXPECT_EQ(picture.Frames()[1].rect, QRect(2, 2, 2, 2));
}
