#include "server/DemoGif.h"

#include <algorithm>

namespace server {
namespace {

void Put16(std::string& out, int value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Packs codes least significant bit first, as GIF's LZW stream wants.
class BitWriter
{
public:
    void Write(unsigned code, int width)
    {
        m_Accumulator |= code << m_Bits;
        m_Bits += width;
        while (m_Bits >= 8) {
            m_Bytes += static_cast<char>(m_Accumulator & 0xFF);
            m_Accumulator >>= 8;
            m_Bits -= 8;
        }
    }
    std::string Finish()
    {
        if (m_Bits > 0)
            m_Bytes += static_cast<char>(m_Accumulator & 0xFF);
        return m_Bytes;
    }

private:
    std::string m_Bytes;
    unsigned m_Accumulator = 0;
    int m_Bits = 0;
};

// An LZW stream that never grows the code table: a clear code after every two
// literals keeps every code 3 bits wide. Larger than real compression, but
// trivially correct, and the picture is tiny.
std::string Compress(const std::vector<std::uint8_t>& pixels)
{
    constexpr unsigned kClear = 4;
    constexpr unsigned kEnd = 5;
    constexpr int kWidth = 3;
    BitWriter bits;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0)
            bits.Write(kClear, kWidth);
        bits.Write(pixels[i], kWidth);
    }
    bits.Write(kEnd, kWidth);
    return bits.Finish();
}

} // namespace

std::vector<std::uint8_t> DemoGif::Palette()
{
    return {
        0xFF, 0xFF, 0xFF, // background
        0x1F, 0x4E, 0x9A, // band
        0xF2, 0x8C, 0x28, // moving square
        0x20, 0x20, 0x20, // frame border
    };
}

std::vector<std::uint8_t> DemoGif::Frame(int index)
{
    std::vector<std::uint8_t> pixels(kWidth * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t colour = 0;
            if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1)
                colour = 3;
            else if (y >= 4 && y < 12)
                colour = 1;
            const int left = 4 + index * 10;
            if (x >= left && x < left + 8 && y >= 4 && y < 12)
                colour = 2;
            pixels[static_cast<std::size_t>(y * kWidth + x)] = colour;
        }
    }
    return pixels;
}

std::string DemoGif::Make()
{
    std::string gif = "GIF89a";
    Put16(gif, kWidth);
    Put16(gif, kHeight);
    gif += static_cast<char>(0x91); // global colour table of 4 entries, 2 bits of colour resolution
    gif += '\0';                    // background colour index
    gif += '\0';                    // no aspect ratio
    for (std::uint8_t component : Palette())
        gif += static_cast<char>(component);

    // Loop forever.
    gif += "\x21\xFF\x0B";
    gif += "NETSCAPE2.0";
    gif += "\x03\x01";
    Put16(gif, 0);
    gif += '\0';

    for (int frame = 0; frame < kFrames; ++frame) {
        gif += "\x21\xF9\x04";
        gif += static_cast<char>(0x04); // dispose: leave in place
        Put16(gif, kDelay);
        gif += '\0'; // no transparent colour
        gif += '\0';

        gif += static_cast<char>(0x2C);
        Put16(gif, 0);
        Put16(gif, 0);
        Put16(gif, kWidth);
        Put16(gif, kHeight);
        gif += '\0'; // no local colour table, not interlaced

        gif += static_cast<char>(2); // minimum code size
        const std::string data = Compress(Frame(frame));
        for (std::size_t offset = 0; offset < data.size(); offset += 255) {
            const std::size_t size = std::min<std::size_t>(255, data.size() - offset);
            gif += static_cast<char>(size);
            gif.append(data, offset, size);
        }
        gif += '\0';
    }
    gif += static_cast<char>(0x3B);
    return gif;
}

} // namespace server
