/*
 * Tests BookmarkHtmlReader::Parse on Netscape-style bookmark HTML by flattening its result into an
 * indented text dump and comparing strings. Parse returns a flat vector in document order, where
 * each entry names its parent by index or by kTopLevel. Dump checks that shape while it renders
 * it, so each text comparison also checks that parents come before their children and are folders.
 * Two parameterized suites cover input encodings and the inputs that must raise
 * BookmarkHtmlReader::Error. The error suite captures stderr to show that nothing is printed on
 * the way.
 */
#include "import/BookmarkHtmlReader.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One line per entry: "+ name" for folders, "- name <link> {description}" for
// bookmarks, indented by nesting.
std::string Dump(const std::vector<BookmarkHtmlEntry>& entries)
{
    // depth[i] is filled as entries are visited, and it can read depth[e.parent] only because a
    // parent's index is below its child's, which EXPECT_LT checks; top-level entries keep 0.
    std::vector<int> depth(entries.size(), 0);
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkHtmlEntry& e = entries[i];
        if (e.parent != BookmarkHtmlEntry::kTopLevel) {
            EXPECT_LT(e.parent, i);
            EXPECT_EQ(entries[e.parent].kind, BookmarkHtmlEntry::Kind::Folder);
            // Example: a folder at index 0, a subfolder with parent 0 and a link with parent 1 get
            // depths 0, 1 and 2, so they are indented by 0, 2 and 4 spaces.
            depth[i] = depth[e.parent] + 1;
        }
        out += std::string(depth[i] * 2, ' ');
        if (e.kind == BookmarkHtmlEntry::Kind::Folder) {
            out += "+ " + e.name + "\n";
        } else {
            // A bookmark with an empty name still prints "- " and then the space before the link,
            // which is why a nameless bookmark dumps as "-  <link>".
            out += "- " + e.name + " <" + e.link + ">";
            // Braces appear only for a non-empty description, so an empty description and a
            // missing one dump the same way.
            if (!e.description.empty())
                out += " {" + e.description + "}";
            out += "\n";
        }
    }
    return out;
}

std::string DumpOf(std::string_view html)
{
    return Dump(BookmarkHtmlReader::Parse(html));
}

// The lines a browser export starts with; tests prepend them so the reader must pass over DOCTYPE,
// META, TITLE and H1 without producing entries.
constexpr const char* kHeader = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                                "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                                "<TITLE>Bookmarks</TITLE>\n"
                                "<H1>Bookmarks</H1>\n";

} // namespace

// Each <H3> opens a folder whose contents are the <DL> after it. Entries after that list closes
// return to the outer level, and an empty folder still appears as an entry.
TEST(BookmarkHtmlReader, ReadsNestedFoldersInDocumentOrder)
{
    const std::string html = std::string(kHeader) +
                             "<DL><p>\n"
                             "    <DT><H3 ADD_DATE=\"1\">News</H3>\n"
                             "    <DL><p>\n"
                             "        <DT><A HREF=\"https://lwn.net/\" ADD_DATE=\"2\">LWN</A>\n"
                             "        <DT><H3>Local</H3>\n"
                             "        <DL><p>\n"
                             "            <DT><A HREF=\"https://local.example/\">Town</A>\n"
                             "        </DL><p>\n"
                             "        <DT><A HREF=\"https://news.example/\">After the subfolder</A>\n"
                             "    </DL><p>\n"
                             "    <DT><H3>Empty</H3>\n"
                             "    <DL><p>\n"
                             "    </DL><p>\n"
                             "    <DT><A HREF=\"https://top.example/\">Top</A>\n"
                             "</DL><p>\n";
    EXPECT_EQ(DumpOf(html), "+ News\n"
                            "  - LWN <https://lwn.net/>\n"
                            "  + Local\n"
                            "    - Town <https://local.example/>\n"
                            "  - After the subfolder <https://news.example/>\n"
                            "+ Empty\n"
                            "- Top <https://top.example/>\n");
}

// Named, decimal and hexadecimal character references are decoded alike in folder names, links and
// <DD> text, and the expected output holds UTF-8 bytes.
TEST(BookmarkHtmlReader, DecodesEntitiesInNamesLinksAndDescriptions)
{
    const std::string html = std::string(kHeader) +
                             "<DL><p>\n"
                             "<DT><H3>R&amp;D &lt;lab&gt;</H3>\n"
                             "<DL><p>\n"
                             "<DT><A HREF=\"https://a.example/?x=1&amp;y=2&quot;\">Caf&eacute; &#8364; &#x263A; &quot;q&quot; &#39;s</A>\n"
                             "<DD>Tom &amp; Jerry&apos;s &lt;b&gt;page&lt;/b&gt;\n"
                             "</DL><p>\n"
                             "</DL><p>\n";
    EXPECT_EQ(DumpOf(html), "+ R&D <lab>\n"
                            "  - Caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\xBA \"q\" 's <https://a.example/?x=1&y=2\"> "
                            "{Tom & Jerry's <b>page</b>}\n");
}

// Links are taken exactly as written: case, percent escapes, dot segments, unusual schemes and
// non-ASCII bytes all stay. A raw '&' is kept, and a named reference without ';' inside an
// attribute is left as text.
TEST(BookmarkHtmlReader, LinksKeepTheirExactText)
{
    const std::string html = std::string(kHeader) +
                             "<DL><p>\n"
                             "<DT><A HREF=\"HTTP://Example.COM/a%20b/../c?q=1&r=2#Frag\">upper case, raw ampersand</A>\n"
                             "<DT><A HREF=\"place:sort=8&maxResults=10\">Firefox query</A>\n"
                             "<DT><A HREF=\"javascript:void(alert('x'))\">bookmarklet</A>\n"
                             "<DT><A HREF=\"ftp://ftp.example/pub/\">no http prefix added</A>\n"
                             "<DT><A HREF=\"http://\xE4\xBE\x8B\xE3\x81\x88.jp/\xE3\x83\x91\">not escaped</A>\n"
                             "<DT><A HREF=\"https://x.example/?a=&copy=3\">no legacy entity without semicolon</A>\n"
                             "</DL><p>\n";
    EXPECT_EQ(DumpOf(html), "- upper case, raw ampersand <HTTP://Example.COM/a%20b/../c?q=1&r=2#Frag>\n"
                            "- Firefox query <place:sort=8&maxResults=10>\n"
                            "- bookmarklet <javascript:void(alert('x'))>\n"
                            "- no http prefix added <ftp://ftp.example/pub/>\n"
                            "- not escaped <http://\xE4\xBE\x8B\xE3\x81\x88.jp/\xE3\x83\x91>\n"
                            "- no legacy entity without semicolon <https://x.example/?a=&copy=3>\n");
}

// An unclosed <A> or <H3> ends at the next tag, and a missing final </DL> still yields the last
// bookmark.
TEST(BookmarkHtmlReader, ToleratesUnclosedTags)
{
    // No </A>, no </H3>, no </DL> at the end, lower-case and mixed-case tags.
    const std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                             "<dl><p>\n"
                             "<DT><A HREF=\"https://one.example/\">One\n"
                             "<DD>first description\n"
                             "<DT><a href=\"https://two.example/\">Two\n"
                             "<DT><H3>Folder\n"
                             "<Dl><p>\n"
                             "<DT><A HREF=\"https://three.example/\">Three</a>\n"
                             "</DL><p>\n"
                             "<DT><A HREF=\"https://four.example/\">Four\n";
    // The unclosed "<H3>Folder" still owns the <Dl> that follows, so Three nests under it, and the
    // </DL> puts Four back at top level.
    EXPECT_EQ(DumpOf(html), "- One <https://one.example/> {first description}\n"
                            "- Two <https://two.example/>\n"
                            "+ Folder\n"
                            "  - Three <https://three.example/>\n"
                            "- Four <https://four.example/>\n");
}

TEST(BookmarkHtmlReader, DescriptionsBelongToTheBookmarkBeforeThem)
{
    // A folder's <DD> wraps its list in libxml2's tree; it must neither become a
    // description nor hide the folder's content. A description keeps its own
    // blanks and loses only the line break (and indentation) that ends it.
    const std::string html = std::string(kHeader) +
                             "<DL><p>\n"
                             "<DT><H3>Folder</H3>\n"
                             "<DD>About the folder\n"
                             "<DL><p>\n"
                             "<DT><A HREF=\"https://a.example/\">A</A>\n"
                             "<DD>  Line one\nline two  \n"
                             "<DT><A HREF=\"https://b.example/\">B</A>\n"
                             "</DL><p>\n"
                             "<DD>stray, after a list\n"
                             "<DT><A HREF=\"https://c.example/\">C</A>\n"
                             "</DL><p>\n";
    // The folder's <DD> text and the <DD> after a closed list are both dropped. A's description
    // keeps its leading and trailing spaces and its inner line break.
    EXPECT_EQ(DumpOf(html), "+ Folder\n"
                            "  - A <https://a.example/> {  Line one\nline two  }\n"
                            "  - B <https://b.example/>\n"
                            "- C <https://c.example/>\n");
}

// Only anchors with a non-empty, representable HREF become bookmarks. <HR>, NAME-only anchors, an
// empty HREF and an HREF made only of control characters produce nothing, while an HREF with no
// anchor text gives a nameless bookmark.
TEST(BookmarkHtmlReader, SkipsSeparatorsAnchorsWithoutLinksAndTheTitle)
{
    const std::string html = std::string(kHeader) +
                             "<DL><p>\n"
                             "<DT><A HREF=\"https://a.example/\">A</A>\n"
                             "<HR>\n"
                             "<DT><A NAME=\"anchor\">no link</A>\n"
                             "<DT><A HREF=\"\">empty link</A>\n"
                             "<DT><A HREF=\"\x01\x02\">a link of nothing XML can hold</A>\n"
                             "<DT><A HREF=\"https://b.example/\" ICON=\"data:image/png;base64,iVBORw0KGgo=\"></A>\n"
                             "</DL><p>\n";
    EXPECT_EQ(DumpOf(html), "- A <https://a.example/>\n"
                            "-  <https://b.example/>\n");
}

TEST(BookmarkHtmlReader, ListsWithoutAFolderHeadingStayOnTheirLevel)
{
    // A <DL> directly inside another <DL>, with no <H3> of its own, adds no level: "deep" belongs
    // to F, and "top" follows F at top level.
    const std::string html = "<DL><p><DT><H3>F</H3><DL><p><DL><p><DT><A HREF=\"x:1\">deep</A></DL></DL>"
                             "<DT><A HREF=\"x:2\">top</A></DL>";
    EXPECT_EQ(DumpOf(html), "+ F\n"
                            "  - deep <x:1>\n"
                            "- top <x:2>\n");
}

namespace {

// One encoding case: a label used to name the test, the raw input bytes and the dump expected from
// them.
struct EncodingCase
{
    const char* what;
    std::string bytes;
    std::string dump;
};

// gtest calls PrintTo to describe a parameter in test names and failure output, and printing only
// the label keeps raw bytes out of that output.
void PrintTo(const EncodingCase& c, std::ostream* out)
{
    *out << c.what;
}

class BookmarkHtmlEncoding : public testing::TestWithParam<EncodingCase>
{
};

} // namespace

// Each case gives raw bytes and expects names and links as UTF-8, whether the encoding is guessed,
// marked, declared or wrongly declared.
TEST_P(BookmarkHtmlEncoding, NamesComeOutAsUtf8)
{
    EXPECT_EQ(DumpOf(GetParam().bytes), GetParam().dump) << GetParam().what;
}

// A UTF-8 declaration over bytes that are not valid UTF-8 must give the same dump as undeclared
// Latin-1. In the last case, characters XML cannot hold are removed from both the link and the
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookmarkHtmlEncoding,
    testing::Values(
        EncodingCase{ "UTF-8 without a declaration", "<DL><DT><A HREF=\"x:1\">Caf\xC3\xA9</A></DL>", "- Caf\xC3\xA9 <x:1>\n" },
        EncodingCase{ "UTF-8 with a mark", "\xEF\xBB\xBF<DL><DT><A HREF=\"x:1\">\xD0\x9F\xD1\x80</A></DL>",
                      "- \xD0\x9F\xD1\x80 <x:1>\n" },
        EncodingCase{ "Latin-1 without a declaration", "<DL><DT><A HREF=\"x:1\">Caf\xE9</A></DL>", "- Caf\xC3\xA9 <x:1>\n" },
        EncodingCase{ "Latin-1 under a wrong UTF-8 declaration",
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"
                      "<DL><DT><A HREF=\"x:1\">Caf\xE9</A></DL>",
                      "- Caf\xC3\xA9 <x:1>\n" },
        EncodingCase{ "windows-1251 declared",
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">"
                      "<DL><DT><A HREF=\"x:1\">\xCF\xF0\xE8\xE2\xE5\xF2</A></DL>",
                      "- \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 <x:1>\n" },
        EncodingCase{ "UTF-16 LE with a mark", import_test::Utf16Le(u"<DL><DT><A HREF=\"x:\u00E9\">\u4E2D\u6587</A></DL>"),
                      "- \xE4\xB8\xAD\xE6\x96\x87 <x:\xC3\xA9>\n" },
        EncodingCase{ "characters XML cannot hold are dropped", "<DL><DT><A HREF=\"x:\x01" "1\">a\x02" "b\xEF\xBF\xBF</A></DL>",
                      "- ab <x:1>\n" }));

// Empty text, plain text, binary bytes and HTML without a <DL> each give an empty vector rather
// than an exception.
TEST(BookmarkHtmlReader, InputWithoutBookmarksGivesNothing)
{
    EXPECT_TRUE(BookmarkHtmlReader::Parse("").empty());
    EXPECT_TRUE(BookmarkHtmlReader::Parse("just some text").empty());
    // The explicit length of 16 keeps the embedded NUL bytes in the input instead of ending the
    // string at the first one.
    EXPECT_TRUE(BookmarkHtmlReader::Parse(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)).empty());
    EXPECT_TRUE(BookmarkHtmlReader::Parse("<html><body><p>Hello</p></body></html>").empty());
}

// A thousand nested folders, none of them closed, plus one bookmark give 1001 entries, each
// parented by the one before it, so the depth the reader follows is not capped at this size.
TEST(BookmarkHtmlReader, DeepNestingIsReadWhole)
{
    std::string html = "<DL>";
    for (int i = 0; i < 1000; ++i)
        html += "<DT><H3>level " + std::to_string(i) + "</H3><DL>";
    html += "<DT><A HREF=\"x:bottom\">bottom</A>";
    const auto entries = BookmarkHtmlReader::Parse(html);
    // Entry 999 is the innermost folder with parent 998, and the bookmark at index 1000 hangs
    // under it.
    ASSERT_EQ(entries.size(), 1001u);
    EXPECT_EQ(entries[999].name, "level 999");
    EXPECT_EQ(entries[999].parent, 998u);
    EXPECT_EQ(entries[1000].link, "x:bottom");
    EXPECT_EQ(entries[1000].parent, 999u);
}

TEST(BookmarkHtmlReader, ManyUnclosedLinksStayOnTheirLevel)
{
    // Each unclosed <A> holds the rest of the file in libxml2's document tree;
    // read as events they are siblings.
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>F</H3>\n<DL><p>\n";
    for (int i = 0; i < 1000; ++i)
        html += "<DT><A HREF=\"http://x/" + std::to_string(i) + "\">N" + std::to_string(i) + "\n";
    html += "</DL><p>\n<DT><A HREF=\"http://after/\">after\n</DL><p>\n";
    const auto entries = BookmarkHtmlReader::Parse(html);
    // The 1002 entries are folder F, the 1000 links and "after". Links 1 to 1000 must all have
    // parent 0, which is F, and must keep their order.
    ASSERT_EQ(entries.size(), 1002u);
    for (std::size_t i = 1; i <= 1000; ++i) {
        ASSERT_EQ(entries[i].parent, 0u) << i;
        ASSERT_EQ(entries[i].name, "N" + std::to_string(i - 1));
    }
    EXPECT_EQ(entries[1001].name, "after");
    // Once F's list closes, "after" is back at top level even though none of the earlier anchors
    // were closed.
    EXPECT_EQ(entries[1001].parent, BookmarkHtmlEntry::kTopLevel);
}

// One failing input: a label, the raw bytes, and the exact text that Error::what() must return.
struct StopCase
{
    const char* what;
    std::string bytes;
    const char* reason;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.what;
}

class BookmarkHtmlStop : public testing::TestWithParam<StopCase>
{
};

// The parser stops silently at these; reading on would lose the rest.
TEST_P(BookmarkHtmlStop, FailsInsteadOfLosingTheRest)
{
    // stderr is captured so that the last check can require the failure to be reported only
    // through the exception, with nothing printed.
    testing::internal::CaptureStderr();
    try {
        BookmarkHtmlReader::Parse(GetParam().bytes);
        // Reaching this line means Parse returned normally, which counts as a failure.
        ADD_FAILURE() << "no exception";
    } catch (const BookmarkHtmlReader::Error& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().reason);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The explicit length 50 keeps the NUL and the text after it in the input; the expected message
// gives the NUL's position, counted from 1 on the second line. In the Shift_JIS case the bytes
// that cannot be converted sit on the third line, which the message must name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookmarkHtmlStop,
    testing::Values(StopCase{ "a NUL character",
                              std::string("<DL>\n<DT><A HREF=\"x:1\">a</A>\0<DT><A HREF=\"x:2\">b</A></DL>", 50),
                              "reading stopped at line 2, column 24" },
                    StopCase{ "text that its declared encoding cannot convert",
                              "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">\n"
                              "<DL><DT><A HREF=\"x:1\">ok</A>\n<DT><A HREF=\"x:2\">bad \x81\x20\xFF\xFE</A>"
                              "<DT><A HREF=\"x:3\">after</A></DL>\n",
                              "the text does not match its declared encoding (line 3)" }));
