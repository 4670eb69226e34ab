/*
 * Checks the GIF signature, reads the logical screen size and global color table size from the
 * header, then walks the blocks after it to record each frame's byte range, position, size,
 * disposal and delay. A frame starts at its graphic control extension, or else at its image
 * descriptor or plain-text extension, and ends after that block's sub-blocks. The walk stops at
 * the trailer, an unknown block or truncated data, and keeps the frames found so far. FrameImage
 * wraps one frame into a single-frame GIF, and FrameWaitMs turns its delay into milliseconds.
 */
#include "ui/detail/GifStream.h"

#include <cstring>

namespace ui::detail {
namespace {

constexpr std::size_t kHeaderSize = 13;
constexpr std::size_t kTruncated = static_cast<std::size_t>(-1);

int Word(std::span<const std::uint8_t> data, std::size_t at)
{
    // GIF words are little-endian, so bytes 0x40 0x01 give 320.
    return data[at] | (data[at + 1] << 8);
}

// The position after the sub-blocks starting at `at` (after their zero
// terminator), or kTruncated when the data ends first.
std::size_t SkipSubBlocks(std::span<const std::uint8_t> data, std::size_t at)
{
    while (at < data.size()) {
        const std::size_t length = data[at];
        if (length == 0)
            return at + 1;
        // Each sub-block is a length byte followed by that many bytes; a jump past the end leaves
        // the loop and reports truncation.
        at += 1 + length;
    }
    return kTruncated;
}

} // namespace

bool IsGif(std::span<const std::uint8_t> data)
{
    return data.size() >= 6
           && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

std::optional<GifStream> WalkGif(std::span<const std::uint8_t> data)
{
    if (!IsGif(data) || data.size() < kHeaderSize)
        return std::nullopt;
    GifStream stream;
    stream.width = Word(data, 6);
    stream.height = Word(data, 8);
    const std::uint8_t packed = data[10];
    // The top bit says a global color table follows; it holds 2 to the power of (low three bits +
    // 1) entries of three bytes each, so low bits 7 give 3 << 8 = 768 bytes.
    if (packed & 0x80)
        stream.colorTableSize = 3u << ((packed & 7) + 1);
    if (data.size() < kHeaderSize + stream.colorTableSize)
        return std::nullopt;

    GifFrame frame;
    bool started = false; // a graphic control extension opened the frame
    std::size_t at = kHeaderSize + stream.colorTableSize;
    while (at < data.size()) {
        const std::uint8_t introducer = data[at];
        if (introducer == 0x21) {
            if (at + 1 >= data.size())
                break;
            const std::uint8_t label = data[at + 1];
            if (label != 0xF9 && label != 0x01 && label != 0xFE && label != 0xFF)
                break; // unknown extension
            const std::size_t next = SkipSubBlocks(data, at + 2);
            if (next == kTruncated)
                break;
            if (label == 0xF9) {
                if (!started) {
                    frame = GifFrame();
                    frame.begin = at;
                    started = true;
                }
                // Bytes 3 to 5 of the extension, when the extension holds them.
                if (at + 5 < next) {
                    // Bits 2 to 4 of the packed byte hold the disposal method; the delay that
                    // follows is in hundredths of a second.
                    frame.disposal = (data[at + 3] >> 2) & 7;
                    frame.delay = static_cast<std::uint32_t>(Word(data, at + 4));
                }
            } else if (label == 0x01) {
                if (!started) {
                    frame = GifFrame();
                    frame.begin = at;
                }
                frame.end = next;
                stream.frames.push_back(frame);
                started = false;
            }
            // Application and comment extensions: skipped before a control
            // extension, kept inside a frame after one.
            at = next;
            continue;
        }
        if (introducer == 0x2C) {
            // An image descriptor is ten bytes: the separator, then left, top, width and height,
            // then a packed byte.
            if (at + 10 > data.size())
                break;
            if (!started) {
                frame = GifFrame();
                frame.begin = at;
            }
            frame.left = Word(data, at + 1);
            frame.top = Word(data, at + 3);
            frame.width = Word(data, at + 5);
            frame.height = Word(data, at + 7);
            const std::uint8_t descriptor = data[at + 9];
            std::size_t next = at + 10;
            // A local color table follows the descriptor, sized the same way as the global one.
            if (descriptor & 0x80)
                next += 3u << ((descriptor & 7) + 1);
            next += 1; // LZW minimum code size
            if (next > data.size())
                break;
            next = SkipSubBlocks(data, next);
            if (next == kTruncated)
                break;
            frame.end = next;
            stream.frames.push_back(frame);
            started = false;
            at = next;
            continue;
        }
        break; // the trailer 0x3B or an unknown block
    }
    return stream;
}

std::vector<std::uint8_t> FrameImage(std::span<const std::uint8_t> data, const GifStream& stream,
                                     const GifFrame& frame)
{
    std::vector<std::uint8_t> image;
    image.reserve(kHeaderSize + stream.colorTableSize + (frame.end - frame.begin) + 1);
    // The frame's bytes depend on the header's screen size and global color table, so both are
    // copied ahead of them.
    image.insert(image.end(), data.begin(), data.begin() + kHeaderSize + stream.colorTableSize);
    image.insert(image.end(), data.begin() + frame.begin, data.begin() + frame.end);
    image.push_back(0x3B);
    return image;
}

std::uint32_t FrameWaitMs(std::uint32_t delay)
{
    // Delays under 5 hundredths become 100 ms; any other delay is multiplied by ten, so 7 gives 70
    // ms.
    return delay < 5 ? 100u : delay * 10u;
}

} // namespace ui::detail
