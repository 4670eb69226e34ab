/*
 * Reads an exported HTML bookmark file for BImportBrowser's import: the bytes are loaded whole,
 * checked by CutShort, then parsed, and any failure becomes a logged BException before the tree is
 * involved.
 */
#include "import/BImportHtml.h"

#include "foundation/BException.h"
#include "import/BookmarkHtmlReader.h"
#include "platform/FileSystem.h"

#include <system_error>

namespace {

constexpr const char* kUnit = "BImportHtml";

} // namespace

std::vector<BookmarkEntry> BImportHtml::ReadSource()
{
    SourceFormat(Format::Html);
    std::string bytes;
    try {
        bytes = platform::ReadWholeFile(Path());
    } catch (const std::system_error& error) {
        BException("Unable to open " + Path(), kUnit, __LINE__, error.code().message()).Throw();
    }
    // A non-empty reason skips parsing and goes straight to the exception below.
    std::string reason = BookmarkHtmlReader::CutShort(bytes);
    if (reason.empty()) {
        try {
            return BookmarkHtmlReader::Parse(bytes);
        } catch (const BookmarkHtmlReader::Error& error) {
            reason = error.what();
        }
    }
    BException("Unable to read the bookmark file " + Path(), kUnit, __LINE__, reason).Throw();
    return {};
}
