#include "server/DemoGif.h"

#include <gtest/gtest.h>

#include <map>

namespace server {
namespace {

// A plain GIF LZW decoder, written from the format's description, to check
// that the encoder's stream decodes to the intended pixels.
std::vector<std::uint8_t> DecodeLzw(const std::string& data, int minimumCodeSize)
{
    const unsigned clear = 1u << minimumCodeSize;
    const unsigned end = clear + 1;
    std::vector<std::vector<std::uint8_t>> table;
    auto reset = [&] {
        table.clear();
        for (unsigned i = 0; i < clear + 2; ++i)
            table.push_back({ static_cast<std::uint8_t>(i) });
    };
    reset();
    int width = minimumCodeSize + 1;
    std::size_t bit = 0;
    auto read = [&]() -> unsigned {
        unsigned code = 0;
        for (int i = 0; i < width; ++i, ++bit) {
            if (bit / 8 >= data.size())
                return end;
            code |= ((static_cast<unsigned char>(data[bit / 8]) >> (bit % 8)) & 1u) << i;
        }
        return code;
    };
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> previous;
    for (;;) {
        unsigned code = read();
        if (code == end)
            break;
        if (code == clear) {
            reset();
            width = minimumCodeSize + 1;
            previous.clear();
            continue;
        }
        std::vector<std::uint8_t> entry;
        if (code < table.size())
            entry = table[code];
        else if (!previous.empty()) {
            entry = previous;
            entry.push_back(previous.front());
        } else {
            ADD_FAILURE() << "code " << code << " out of range";
            break;
        }
        out.insert(out.end(), entry.begin(), entry.end());
        if (!previous.empty()) {
            std::vector<std::uint8_t> added = previous;
            added.push_back(entry.front());
            table.push_back(added);
            if (table.size() == (1u << width) && width < 12)
                ++width;
        }
        previous = entry;
    }
    return out;
}

TEST(DemoGif, IsALoopingAnimatedGifWhoseFramesDecodeToThePicture)
{
    const std::string gif = DemoGif::Make();
    ASSERT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(static_cast<unsigned char>(gif[6]), DemoGif::kWidth);
    EXPECT_EQ(static_cast<unsigned char>(gif[8]), DemoGif::kHeight);
    EXPECT_NE(gif.find("NETSCAPE2.0"), std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(gif.back()), 0x3B);

    std::size_t position = 13 + 12; // header, screen descriptor, four-colour table
    int frames = 0;
    while (position < gif.size() && static_cast<unsigned char>(gif[position]) != 0x3B) {
        const auto kind = static_cast<unsigned char>(gif[position]);
        if (kind == 0x21) {
            position += 2;
            while (gif[position] != 0)
                position += 1 + static_cast<unsigned char>(gif[position]);
            ++position;
            continue;
        }
        ASSERT_EQ(kind, 0x2C);
        position += 10;
        const int minimum = gif[position++];
        std::string data;
        while (gif[position] != 0) {
            const std::size_t size = static_cast<unsigned char>(gif[position]);
            data.append(gif, position + 1, size);
            position += 1 + size;
        }
        ++position;
        EXPECT_EQ(DecodeLzw(data, minimum), DemoGif::Frame(frames)) << "frame " << frames;
        ++frames;
    }
    EXPECT_EQ(frames, DemoGif::kFrames);
    EXPECT_NE(DemoGif::Frame(0), DemoGif::Frame(1));
}

} // namespace
} // namespace server
