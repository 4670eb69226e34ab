#include "import/BExportHtml.h"

#include "foundation/BException.h"
#include "import/detail/TreeWalk.h"
#include "platform/FileSystem.h"
#include "xml/Document.h"

#include <system_error>

namespace {

constexpr const char* kUnit = "BExportHtml";

constexpr std::string_view kHeader = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                                     "<!-- This is an automatically generated file.\n"
                                     "     It will be read and overwritten.\n"
                                     "     DO NOT EDIT! -->\n"
                                     "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                                     "<TITLE>Bookmarks</TITLE>\n"
                                     "<H1>Bookmarks</H1>\n"
                                     "<DL><p>\n";

void AppendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // A parser may fold raw line breaks and tabs; references come back as they were.
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
        }
    }
}

std::string WriteHtml(const xml::Document& tree, const BImport::Progress& progress, BookmarkProgress& counts)
{
    std::string out(kHeader);
    import::detail::TreeVisitor visitor;
    visitor.openFolder = [&](const xml::Node& folder, std::size_t depth) {
        const std::string indent(depth * 4, ' ');
        out += indent;
        out += "<DT><H3>";
        AppendEscaped(out, folder.AttributeText("Name"));
        out += "</H3>\n";
        out += indent;
        out += "<DL><p>\n";
        ++counts.folders;
    };
    visitor.closeFolder = [&](std::size_t depth) {
        out += std::string(depth * 4, ' ');
        out += "</DL><p>\n";
    };
    visitor.bookmark = [&](const xml::Node& bookmark, std::size_t depth) {
        const std::string indent(depth * 4, ' ');
        const std::string link = bookmark.AttributeText("Link");
        out += indent;
        out += "<DT><A HREF=\"";
        AppendEscaped(out, link);
        out += "\">";
        AppendEscaped(out, bookmark.AttributeText("Name"));
        out += "</A>\n";
        // The line break ends the description: the reader drops the last one
        // (LF, CR or CRLF) and the blanks after it, and nothing else. After a
        // description that ends with a carriage return a lone LF would read as
        // CRLF and take that character with it, so CRLF ends it there.
        const std::string description = bookmark.AttributeText("Description");
        if (!description.empty()) {
            out += indent;
            out += "<DD>";
            AppendEscaped(out, description);
            out += description.back() == '\r' ? "\r\n" : "\n";
        }
        ++counts.bookmarks;
        if (progress) {
            counts.link = link;
            progress(counts);
        }
    };
    import::detail::WalkTree(tree, visitor);
    out += "</DL><p>\n";
    return out;
}

} // namespace

std::string BExportHtml::ToHtml(const xml::Document& tree, const BImport::Progress& progress)
{
    BookmarkProgress counts;
    return WriteHtml(tree, progress, counts);
}

BookmarkProgress BExportHtml::Export(const xml::Document& tree, const std::string& path, const BImport::Progress& progress)
{
    BookmarkProgress counts;
    const std::string html = WriteHtml(tree, progress, counts);
    try {
        platform::WriteFileAtomically(path, html);
    } catch (const std::system_error& error) {
        BException("Unable to save " + path, kUnit, __LINE__, error.code().message()).Throw();
    }
    return counts;
}
