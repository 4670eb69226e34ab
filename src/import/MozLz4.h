#pragma once

#include <string>
#include <string_view>

// Firefox's compressed files (bookmark backups *.jsonlz4, session stores): the
// magic "mozLz40\0", the size of the decompressed data as 4 bytes little
// endian, then one LZ4 block.
class MozLz4
{
public:
    static constexpr std::string_view kMagic{ "mozLz40\0", 8 };

    // True when `bytes` begins with the magic.
    static bool IsMozLz4(std::string_view bytes) { return bytes.starts_with(kMagic); }

    // The decompressed data. Throws BookmarkReadError when the magic or the
    // size is missing, when the block is damaged or cut short, or when it
    // decompresses to another size than the header says.
    static std::string Decompress(std::string_view bytes);

    // `data` in the same layout (for tests and tools that write such files).
    static std::string Compress(std::string_view data);
};
