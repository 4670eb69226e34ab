#pragma once

// Small GIF files made in code for the picture tests, fuzz seeds and the
// benchmark: each frame is one solid rectangle in a four-colour palette.

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Palette indexes of the writer's global colour table.
enum GifColour
{
    kWhite = 0,
    kRed = 1,
    kGreen = 2,
    kBlue = 3,
};

struct GifFrameSpec
{
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    int colour = kRed;
    std::optional<int> delay; // hundredths; a graphic control extension only when set
    int disposal = 0;
    bool commentBefore = false; // a comment extension before the frame's blocks
    bool commentInside = false; // a comment between the control extension and the image
};

// A GIF of `width` x `height` with the frames in order, each an LZW-coded solid
// rectangle, and the trailer. `version` is the three characters after "GIF".
std::string MakeGif(int width, int height, const std::vector<GifFrameSpec>& frames, const std::string& version = "89a",
                    bool loopExtension = true);

} // namespace testing_support
