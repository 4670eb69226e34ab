// Reads arbitrary bytes as a Firefox .jsonlz4 file: decompression either fails
// with BookmarkReadError or gives exactly the size the header claims, and the
// JSON inside is read as a bookmark backup. Whatever decompresses also
// compresses and decompresses back to itself.
#include "import/BookmarkJsonReader.h"
#include "import/MozLz4.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string json;
    try {
        json = MozLz4::Decompress(bytes);
    } catch (const BookmarkReadError&) {
        return 0;
    }
    std::uint32_t claimed = 0;
    for (int i = 3; i >= 0; --i)
        claimed = (claimed << 8) | data[8 + i];
    if (json.size() != claimed)
        std::abort();
    if (MozLz4::Decompress(MozLz4::Compress(json)) != json)
        std::abort();
    try {
        BookmarkJsonReader::Parse(json);
    } catch (const BookmarkReadError&) {
    }
    return 0;
}
