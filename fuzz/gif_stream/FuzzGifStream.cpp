// The GIF block walker on arbitrary bytes: it never reads outside the data,
// every frame lies inside it, and each frame's stand-alone GIF walks again to
// exactly one frame of the same size and control values.

#include "ui/detail/GifStream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto stream = ui::detail::WalkGif(bytes);
    if (!stream)
        return 0;
    for (const ui::detail::GifFrame& frame : stream->frames) {
        if (frame.begin >= frame.end || frame.end > size)
            std::abort();
        const std::vector<std::uint8_t> image = ui::detail::FrameImage(bytes, *stream, frame);
        const auto again = ui::detail::WalkGif(image);
        if (!again || again->frames.size() != 1)
            std::abort();
        const ui::detail::GifFrame& copy = again->frames.front();
        if (copy.width != frame.width || copy.height != frame.height || copy.delay != frame.delay
            || copy.disposal != frame.disposal)
            std::abort();
    }
    return 0;
}
