// Reads arbitrary bytes as a Chromium or Firefox bookmark JSON file: it either
// fails with BookmarkReadError or gives a well-formed entry list.
#include "import/BookmarkJsonReader.h"
#include "import/detail/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool Clean(const std::string& text)
{
    return import::detail::IsValidUtf8(text) && import::detail::XmlSafe(text) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<BookmarkEntry> entries;
    try {
        entries = BookmarkJsonReader::Parse(bytes);
    } catch (const BookmarkReadError&) {
        return 0;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkEntry& e = entries[i];
        if (e.parent != BookmarkEntry::kTopLevel && (e.parent >= i || entries[e.parent].kind != BookmarkEntry::Kind::Folder))
            std::abort();
        if (!Clean(e.name) || !Clean(e.link) || !Clean(e.description))
            std::abort();
        if (e.kind == BookmarkEntry::Kind::Bookmark && (e.link.empty() || e.link.starts_with("place:")))
            std::abort();
    }
    return 0;
}
