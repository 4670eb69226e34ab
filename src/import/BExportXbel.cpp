/*
 * Builds an XBEL document from a tree document by handing a TreeVisitor to WalkTree: opening a
 * folder writes a folder element with its title, closing it writes the end tag, and each bookmark
 * becomes a bookmark element with an href attribute, a title and an optional desc. WriteXbel fills
 * a BookmarkProgress as it goes. ToXbel drops those counts, and Export returns them after writing
 * the text to the file. Indentation is two blanks per depth.
 */
#include "import/BExportXbel.h"

#include "foundation/BException.h"
#include "import/detail/TreeWalk.h"
#include "platform/FileSystem.h"
#include "xml/Document.h"

#include <system_error>

namespace {

constexpr const char* kUnit = "BExportXbel";

constexpr std::string_view kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<!DOCTYPE xbel>\n"
                                     "<xbel version=\"1.0\">\n";

// Escapes text for element content or a double-quoted attribute. A carriage
// return would be read back as a line feed, and in an attribute tabs and line
// breaks as blanks, so those go as character references.
void AppendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Inside element content a double quote needs no escaping, so it is written as is.
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        default: out += c; break;
        }
    }
}

// Writes one line `<name>text</name>` at `indent`, with the text escaped as element content, so
// line breaks and tabs in a title or description stay literal.
void AppendElement(std::string& out, const std::string& indent, const char* name, std::string_view text)
{
    out += indent;
    out += '<';
    out += name;
    out += '>';
    AppendEscaped(out, text, false);
    out += "</";
    out += name;
    out += ">\n";
}

std::string WriteXbel(const xml::Document& tree, const BImport::Progress& progress, BookmarkProgress& counts)
{
    std::string out(kHeader);
    import::detail::TreeVisitor visitor;
    // The folder's own child elements go two blanks deeper than its tag: at depth 1 that is "
    // <folder>" and then "    <title>".
    visitor.openFolder = [&](const xml::Node& folder, std::size_t depth) {
        const std::string indent(depth * 2, ' ');
        out += indent;
        out += "<folder>\n";
        AppendElement(out, indent + "  ", "title", folder.AttributeText("Name"));
        ++counts.folders;
    };
    visitor.closeFolder = [&](std::size_t depth) {
        out += std::string(depth * 2, ' ');
        out += "</folder>\n";
    };
    visitor.bookmark = [&](const xml::Node& bookmark, std::size_t depth) {
        const std::string indent(depth * 2, ' ');
        const std::string link = bookmark.AttributeText("Link");
        out += indent;
        out += "<bookmark href=\"";
        AppendEscaped(out, link, true);
        out += "\">\n";
        AppendElement(out, indent + "  ", "title", bookmark.AttributeText("Name"));
        const std::string description = bookmark.AttributeText("Description");
        // An empty description writes no desc element, so an empty description and a missing one
        // export alike.
        if (!description.empty())
            AppendElement(out, indent + "  ", "desc", description);
        out += indent;
        out += "</bookmark>\n";
        ++counts.bookmarks;
        // counts.link is assigned only when there is a progress callback, so without one the
        // counts that Export returns keep an empty link.
        if (progress) {
            counts.link = link;
            progress(counts);
        }
    };
    import::detail::WalkTree(tree, visitor);
    // The root closes only after WalkTree has returned, once every folder opened by the visitor
    // has been closed.
    out += "</xbel>\n";
    return out;
}

} // namespace

std::string BExportXbel::ToXbel(const xml::Document& tree, const BImport::Progress& progress)
{
    // The counts are filled but not returned; only Export hands them back.
    BookmarkProgress counts;
    return WriteXbel(tree, progress, counts);
}

BookmarkProgress BExportXbel::Export(const xml::Document& tree, const std::string& path, const BImport::Progress& progress)
{
    BookmarkProgress counts;
    const std::string text = WriteXbel(tree, progress, counts);
    // A std::system_error from the write becomes a BException that names the path and gives the
    // error code's message as the reason.
    try {
        platform::WriteFileAtomically(path, text);
    } catch (const std::system_error& error) {
        BException("Unable to save " + path, kUnit, __LINE__, error.code().message()).Throw();
    }
    return counts;
}
