#pragma once

// The GIF block walker of the banner picture. Free of Qt, so the fuzz target
// and the tests drive it on bytes alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ui::detail {

// Delay of a frame without a graphic control extension.
constexpr std::uint32_t kNoDelay = 0xFFFFFFFF;

struct GifFrame
{
    // The frame's own blocks in the data: from its graphic control extension
    // (when it has one) through the end of its image data or plain-text block.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t delay = kNoDelay; // hundredths of a second
    int disposal = 0;               // (packed byte >> 2) & 7
    int left = 0;                   // from the image descriptor
    int top = 0;
    int width = 0;
    int height = 0;
};

struct GifStream
{
    int width = 0; // logical screen
    int height = 0;
    std::size_t colorTableSize = 0; // bytes of the global colour table
    std::vector<GifFrame> frames;
};

// True when the data begins with "GIF87a" or "GIF89a".
bool IsGif(std::span<const std::uint8_t> data);

// Walks the blocks after the header and global colour table and splits them
// into frames. An unknown block, the trailer or the end of the data ends the
// walk; a frame cut off by the end is left out. Null when the data is not GIF
// or too short for its header and colour table.
std::optional<GifStream> WalkGif(std::span<const std::uint8_t> data);

// One stand-alone GIF for `frame`: the 13-byte header and screen descriptor,
// the global colour table, the frame's blocks and the trailer 0x3B.
std::vector<std::uint8_t> FrameImage(std::span<const std::uint8_t> data, const GifStream& stream,
                                     const GifFrame& frame);

// How long a frame stays, in milliseconds: 100 below 5 hundredths, else
// delay x 10 in 32-bit arithmetic.
std::uint32_t FrameWaitMs(std::uint32_t delay);

} // namespace ui::detail
