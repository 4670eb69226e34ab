/*
 * Reads and writes Firefox's mozLz4 container: an 8-byte magic, the decompressed size as 4
 * little-endian bytes, then one raw LZ4 block. Decompress checks the magic and the header, bounds
 * the claimed size before allocating, and requires LZ4 to produce exactly that many bytes.
 * Compress writes the same header ahead of a block compressed into a buffer of LZ4's worst-case
 * size, then trims the buffer.
 */
#include "import/MozLz4.h"

#include "import/BookmarkEntry.h"

#include <lz4.h>

#include <fmt/format.h>

#include <climits>
#include <cstdint>

namespace {

// The 8 magic bytes plus the 4 size bytes, so the LZ4 block starts at offset 12.
constexpr std::size_t kHeaderSize = MozLz4::kMagic.size() + 4;
// LZ4 cannot expand data by more than this factor, so a larger claimed size
// is a damaged header and is refused before anything is allocated.
constexpr std::uint64_t kMaxRatio = 255;

} // namespace

std::string MozLz4::Decompress(std::string_view bytes)
{
    if (!IsMozLz4(bytes))
        throw BookmarkReadError("not a mozLz4 file (the \"mozLz40\" header is missing)");
    if (bytes.size() < kHeaderSize)
        throw BookmarkReadError("the mozLz4 file ends inside its header");
    std::uint32_t size = 0;
    // Reads from the last size byte down to the first, so the first is least significant: bytes 10
    // 27 00 00 (hex) give 0x2710, that is 10000.
    for (int i = 3; i >= 0; --i)
        size = (size << 8) | static_cast<unsigned char>(bytes[MozLz4::kMagic.size() + static_cast<std::size_t>(i)]);
    const std::string_view block = bytes.substr(kHeaderSize);
    // LZ4's functions take int sizes, so both sizes must fit in an int before the casts below.
    if (block.size() > static_cast<std::size_t>(INT_MAX) || size > static_cast<std::uint32_t>(INT_MAX))
        throw BookmarkReadError("the mozLz4 file is too large to read");
    // The 16 bytes of slack let a very short block still claim a small size: 4 compressed bytes
    // allow up to (4 + 16) × 255 = 5100 bytes.
    if (size > (block.size() + 16) * kMaxRatio)
        throw BookmarkReadError(fmt::format(
            "the mozLz4 header claims {} bytes, more than {} compressed bytes can hold", size, block.size()));
    std::string out(size, '\0');
    // LZ4_decompress_safe writes no more than `size` bytes and returns a negative value for a
    // malformed block.
    const int written = LZ4_decompress_safe(block.data(), out.data(), static_cast<int>(block.size()), static_cast<int>(size));
    if (written < 0)
        throw BookmarkReadError("the compressed data is damaged or cut short");
    // A smaller count means the header and the block disagree about the length.
    if (static_cast<std::uint32_t>(written) != size)
        throw BookmarkReadError(
            fmt::format("the compressed data ends early: {} of {} bytes", written, size));
    return out;
}

std::string MozLz4::Compress(std::string_view data)
{
    if (data.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE))
        throw BookmarkReadError("too large to compress");
    const int bound = LZ4_compressBound(static_cast<int>(data.size()));
    std::string out(kHeaderSize + static_cast<std::size_t>(bound), '\0');
    out.replace(0, kMagic.size(), kMagic);
    const auto size = static_cast<std::uint32_t>(data.size());
    // Least significant byte first, the order Decompress reads back.
    for (std::size_t i = 0; i < 4; ++i)
        out[kMagic.size() + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    const int written = LZ4_compress_default(data.data(), out.data() + kHeaderSize, static_cast<int>(data.size()), bound);
    // Drops the unused tail of the worst-case buffer, keeping header plus compressed bytes.
    out.resize(kHeaderSize + static_cast<std::size_t>(written));
    return out;
}
