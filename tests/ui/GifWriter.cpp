/*
 * Builds small GIF byte strings in memory. Each file gets a header, the logical screen, a fixed
 * four-entry global palette and an optional application extension. Then, for every frame, it
 * writes optional comment and graphic control extensions and an image descriptor whose pixel data
 * comes from Lzw. The trailer closes the file. Word and SubBlocks supply the little-endian numbers
 * and the length-prefixed framing that the blocks share.
 */
#include "GifWriter.h"

#include <cstdint>

namespace testing_support {
namespace {

// Writes the low 16 bits little-endian: 300 gives 0x2C then 0x01, and larger values lose their
// upper bits.
void Word(std::string& out, int value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void SubBlocks(std::string& out, const std::string& data)
{
    // Splits data into sub-blocks of at most 255 bytes, each after its length byte: 600 bytes give
    // lengths 255, 255, 90 and then the zero terminator. Empty data gives only the terminator.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        out += static_cast<char>(length);
        out.append(data, at, length);
    }
    out += '\0';
}

// LZW with a minimum code size of 2: 3-bit codes, a clear code before every
// two pixels so the code table never grows past 3 bits.
std::string Lzw(int pixels, int colour)
{
    constexpr int kClear = 4;
    constexpr int kEnd = 5;
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    auto emit = [&](int code) {
        // Codes are packed least significant bit first. For one pixel of colour 1, the codes 4, 1,
        // 5 fill nine bits and give the bytes 0x4C and 0x01.
        bits |= static_cast<std::uint32_t>(code) << count;
        count += 3;
        while (count >= 8) {
            bytes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            emit(kClear);
        emit(colour);
    }
    emit(kEnd);
    // Flushes the last partial byte so the end code is not cut off.
    if (count > 0)
        bytes += static_cast<char>(bits & 0xFF);
    return bytes;
}

void Comment(std::string& out)
{
    out += "\x21\xFE";
    SubBlocks(out, "made for a test");
}

} // namespace

std::string MakeGif(int width, int height, const std::vector<GifFrameSpec>& frames, const std::string& version,
                    bool loopExtension)
{
    std::string out = "GIF" + version;
    Word(out, width);
    Word(out, height);
    out += '\x81'; // global colour table of 4 entries
    out += '\0';   // background colour index
    out += '\0';   // aspect ratio
    out.append("\xFF\xFF\xFF\xE0\x20\x20\x20\xA0\x40\x20\x40\xE0", 12);
    if (loopExtension) {
        out += "\x21\xFF\x0BNETSCAPE2.0";
        out.append("\x03\x01\x00\x00\x00", 5);
    }
    for (const GifFrameSpec& frame : frames) {
        if (frame.commentBefore)
            Comment(out);
        if (frame.delay) {
            out += "\x21\xF9\x04";
            // The disposal method goes into bits 2 to 4 of the packed field; the transparency flag
            // bit stays clear.
            out += static_cast<char>((frame.disposal & 7) << 2);
            Word(out, *frame.delay);
            out += '\0'; // transparent index (unused)
            out += '\0';
        }
        if (frame.commentInside)
            Comment(out);
        out += '\x2C';
        Word(out, frame.left);
        Word(out, frame.top);
        Word(out, frame.width);
        Word(out, frame.height);
        out += '\0'; // no local colour table
        // The LZW minimum code size is 2, matching the 3-bit codes that Lzw writes.
        out += '\x02';
        SubBlocks(out, Lzw(frame.width * frame.height, frame.colour));
    }
    out += '\x3B';
    return out;
}

} // namespace testing_support
