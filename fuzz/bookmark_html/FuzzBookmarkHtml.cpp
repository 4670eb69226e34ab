// Reads arbitrary bytes as a browser bookmark file, checks the entry list,
// then writes the entries back out as a bookmark file and reads that again:
// the second reading must give the same entries.
#include "fuzz/support/EntryChecks.h"
#include "import/BExportHtml.h"
#include "import/BookmarkHtmlReader.h"
#include "xml/Document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<BookmarkHtmlEntry> entries;
    try {
        entries = BookmarkHtmlReader::Parse(bytes);
    } catch (const BookmarkHtmlReader::Error&) {
        return 0;
    }
    fuzz::CheckEntries(entries);

    xml::Document tree;
    fuzz::BuildTree(entries, tree);
    // The export is always readable (Parse throws nothing here) and says the same.
    const std::vector<BookmarkHtmlEntry> again = BookmarkHtmlReader::Parse(BExportHtml::ToHtml(tree));
    if (fuzz::Canonical(again) != fuzz::Canonical(entries))
        std::abort();
    return 0;
}
