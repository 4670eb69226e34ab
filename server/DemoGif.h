#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

// The demo advertisement's picture: a small looping animated GIF (GIF89a,
// four colours, a few frames of a square moving along a band), made in code
// so the repository holds no binary file.
class DemoGif
{
public:
    static constexpr int kWidth = 48;
    static constexpr int kHeight = 16;
    static constexpr int kFrames = 4;
    // Delay between frames, in hundredths of a second.
    static constexpr int kDelay = 25;

    // The whole GIF file.
    static std::string Make();
    // The colour indices of frame `index`, row by row (kWidth * kHeight values).
    static std::vector<std::uint8_t> Frame(int index);
    // The palette: red, green, blue for each of the four colours.
    static std::vector<std::uint8_t> Palette();
};

} // namespace server
