/*
 * Tests the low-level GIF walker. WalkGif scans a byte span into a stream holding the screen size,
 * the global colour table size and, for each frame, its position, size, delay, disposal and the
 * byte range it occupies. FrameImage reuses those ranges to cut one frame out as a GIF of its own,
 * and FrameWaitMs turns a frame's delay in hundredths into a wait in milliseconds. Bad signatures,
 * cuts at any length, unknown blocks and oversized colour tables must end the walk without reading
 * past the data.
 */
#include "ui/detail/GifStream.h"

#include "GifWriter.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

using namespace testing_support;
using ui::detail::FrameImage;
using ui::detail::FrameWaitMs;
using ui::detail::GifStream;
using ui::detail::WalkGif;

namespace {

// Views the string's storage without copying, so the string must outlive the returned span.
std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// Same shape as the frame helper in the picture tests, but without a colour.
GifFrameSpec Frame(int left, int top, int width, int height, std::optional<int> delay, int disposal = 0)
{
    GifFrameSpec frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.delay = delay;
    frame.disposal = disposal;
    return frame;
}

} // namespace

TEST(GifStream, ReadsTheScreenTheColourTableAndEachFramesControlValues)
{
    const std::string gif = MakeGif(20, 10, { Frame(0, 0, 20, 10, 7, 1), Frame(2, 3, 4, 5, 0, 2), Frame(1, 1, 2, 2, {}, 0) });
    const auto stream = WalkGif(Bytes(gif));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->width, 20);
    EXPECT_EQ(stream->height, 10);
    EXPECT_EQ(stream->colorTableSize, 12u);
    ASSERT_EQ(stream->frames.size(), 3u);
    EXPECT_EQ(stream->frames[0].delay, 7u);
    EXPECT_EQ(stream->frames[0].disposal, 1);
    EXPECT_EQ(stream->frames[1].delay, 0u);
    EXPECT_EQ(stream->frames[1].disposal, 2);
    EXPECT_EQ(stream->frames[1].left, 2);
    EXPECT_EQ(stream->frames[1].top, 3);
    EXPECT_EQ(stream->frames[1].width, 4);
    EXPECT_EQ(stream->frames[1].height, 5);
    // A frame written without a delay reports kNoDelay, which stays distinct from the explicit
    // delay of 0 in the second frame.
    EXPECT_EQ(stream->frames[2].delay, ui::detail::kNoDelay);
    // A frame starts at its control extension, else at its image descriptor.
    EXPECT_EQ(gif[stream->frames[0].begin], '\x21');
    EXPECT_EQ(gif[stream->frames[2].begin], '\x2C');
    // The last frame's range stops one byte short of the file, so the byte after it belongs to no
    // frame.
    EXPECT_EQ(stream->frames[2].end, gif.size() - 1);
}

TEST(GifStream, CommentsBeforeTheControlExtensionAreSkippedAndThoseAfterItStay)
{
    GifFrameSpec before = Frame(0, 0, 2, 2, 10);
    before.commentBefore = true;
    GifFrameSpec inside = Frame(0, 0, 2, 2, 10);
    inside.commentInside = true;
    const std::string gif = MakeGif(2, 2, { before, inside });
    const auto stream = WalkGif(Bytes(gif));
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->frames.size(), 2u);
    // Both ranges start at a control extension, so the comment written before the first frame's
    // extension is left outside that frame.
    EXPECT_EQ(gif.substr(stream->frames[0].begin, 2), "\x21\xF9");
    EXPECT_EQ(gif.substr(stream->frames[1].begin, 2), "\x21\xF9");
    // The comment inside the second frame stays within its byte range.
    EXPECT_NE(gif.substr(stream->frames[1].begin, stream->frames[1].end - stream->frames[1].begin).find("made for a test"),
              std::string::npos);
}

TEST(GifStream, EachFrameBecomesAStandAloneGif)
{
    const std::string gif = MakeGif(4, 4, { Frame(0, 0, 4, 4, 5), Frame(1, 1, 2, 2, 5) });
    const auto stream = WalkGif(Bytes(gif));
    ASSERT_TRUE(stream);
    const auto& frame = stream->frames[1];
    const std::vector<std::uint8_t> image = FrameImage(Bytes(gif), *stream, frame);
    // The expected image is the first 13 + 12 bytes of the source, then the frame's own byte
    // range, then one closing byte.
    const std::string expected = gif.substr(0, 13 + 12) + gif.substr(frame.begin, frame.end - frame.begin) + "\x3B";
    EXPECT_EQ(std::string(image.begin(), image.end()), expected);
    // Walking the result again finds exactly one frame, so the output stands as a complete GIF on
    // its own.
    const auto again = WalkGif(image);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frames.size(), 1u);
}

TEST(GifStream, WaitsAreAHundredMillisecondsBelowFiveHundredths)
{
    const struct
    {
        std::uint32_t delay;
        std::uint32_t ms;
    } cases[] = { { 0, 100 }, { 4, 100 }, { 5, 50 }, { 12, 120 }, { 65535, 655350 }, { 0xFFFFFFFF, 0xFFFFFFF6 } };
    // Delays under 5 hundredths wait 100 ms; from 5 on, the wait is ten times the delay, so 5
    // gives 50 and 12 gives 120. The largest 32-bit delay times ten is taken modulo 2^32, which
    // gives 0xFFFFFFF6.
    for (const auto& c : cases)
        EXPECT_EQ(FrameWaitMs(c.delay), c.ms) << c.delay;
}

TEST(GifStream, NotGifTruncatedAndHostileDataEndCleanly)
{
    const std::string good = MakeGif(4, 4, { Frame(0, 0, 4, 4, 5), Frame(1, 1, 2, 2, 5) });
    // Changing the version in the six-byte signature makes the walk fail.
    EXPECT_FALSE(WalkGif(Bytes("GIF88a" + good.substr(6))));
    EXPECT_FALSE(WalkGif(Bytes("PNG")));
    EXPECT_FALSE(WalkGif(Bytes(good.substr(0, 20)))) << "cut inside the colour table";
    // Every cut of a good file walks without reading past the end; frames cut off are left out.
    for (std::size_t length = 0; length <= good.size(); ++length) {
        const std::string cut = good.substr(0, length);
        const auto stream = WalkGif(Bytes(cut));
        if (stream) {
            for (const auto& frame : stream->frames)
                EXPECT_LE(frame.end, cut.size());
        }
    }
    // An unknown block ends the walk after the frames before it.
    std::string unknown = good;
    // Inserted just before the final byte, after both frames, so the walk stops there with both
    // frames kept.
    unknown.insert(unknown.size() - 1, "\x21\x77\x00\x2C");
    EXPECT_EQ(WalkGif(Bytes(unknown))->frames.size(), 2u);
    // A local colour table larger than the data.
    std::string hostile = MakeGif(4, 4, { Frame(0, 0, 4, 4, 5) });
    hostile[13 + 12 + 19 + 8 + 9] = '\x87';
    // The walk still succeeds but keeps no frame whose colour table runs past the data.
    EXPECT_TRUE(WalkGif(Bytes(hostile))->frames.empty());
}
