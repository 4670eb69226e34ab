// Reads arbitrary bytes as a Chromium or Firefox bookmark JSON file: it either
// fails with BookmarkReadError or gives a well-formed entry list.
#include "fuzz/support/EntryChecks.h"
#include "import/BookmarkJsonReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<BookmarkEntry> entries;
    try {
        entries = BookmarkJsonReader::Parse(bytes);
    } catch (const BookmarkReadError&) {
        return 0;
    }
    fuzz::CheckEntries(entries);
    // Firefox's smart bookmarks (place: queries) are not links to import.
    for (const BookmarkEntry& e : entries)
        if (e.kind == BookmarkEntry::Kind::Bookmark && e.link.starts_with("place:"))
            std::abort();
    return 0;
}
