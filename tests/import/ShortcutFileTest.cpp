/*
 * Checks how ShortcutFile finds the link line of an Internet shortcut: FindUrlLine on bytes held
 * in memory, driven by one table row per case, and ReadUrlLine on real files that it reads in
 * pieces. Each row gives the raw bytes and the expected line with its prefix, or nullopt when no
 * line qualifies. The file tests place the link across the 64 KiB piece border, in UTF-16 at an
 * odd unit offset and after a long run of NUL bytes, and check that failures to open surface as
 * std::system_error.
 */
#include "import/ShortcutFile.h"

#include "ImportTestSupport.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <system_error>

using import_test::Utf16Le;
using testing_support::TempDataFolder;

namespace {

// One case: a label printed in failures, the raw file bytes, and the expected URL= line as UTF-8,
// or nullopt when no link line should be found.
struct UrlLineCase
{
    const char* what;
    std::string bytes;
    std::optional<std::string> line;
};

// gtest calls a PrintTo overload to show a test parameter, so a failing row is named by its label
// rather than dumped as raw bytes.
void PrintTo(const UrlLineCase& c, std::ostream* out)
{
    *out << c.what;
}

// The rows fix the rules: a line must start with the case-sensitive "URL=", the first such line
// wins, line ends and a missing last line end are dropped, unmarked text is read as UTF-8 when
// valid and as Latin-1 otherwise, unmarked UTF-16 is not read as text, and marked UTF-8 or UTF-16
// LE turns bad bytes and unpaired surrogates into the replacement character and drops a trailing
// odd byte.
const UrlLineCase kUrlLineCases[] = {
    { "LF line ends", "[InternetShortcut]\nURL=http://example.org/\n", "URL=http://example.org/" },
    { "CRLF line ends", "[InternetShortcut]\r\nURL=http://example.org/\r\nIDList=\r\n", "URL=http://example.org/" },
    { "last line without a line end", "[InternetShortcut]\r\nURL=http://example.org/", "URL=http://example.org/" },
    { "BASEURL in a DEFAULT section is not the link",
      "[DEFAULT]\r\nBASEURL=http://base.example/\r\n[InternetShortcut]\r\nURL=http://example.org/page\r\n",
      "URL=http://example.org/page" },
    { "only BASEURL and IconFile: no link",
      "[DEFAULT]\r\nBASEURL=http://base.example/\r\n[InternetShortcut]\r\nIconFile=http://example.org/favicon.ico\r\n",
      std::nullopt },
    { "the prefix is case-sensitive", "[InternetShortcut]\nurl=http://example.org/\n", std::nullopt },
    { "the prefix must start the line", "[InternetShortcut]\n URL=http://example.org/\n", std::nullopt },
    { "the prefix needs its equals sign", "URL http://example.org/\nURLS=x\n", std::nullopt },
    { "the first link line wins", "URL=http://first/\nURL=http://second/\n", "URL=http://first/" },
    { "an empty link line counts", "URL=\r\n", "URL=" },
    { "empty file", "", std::nullopt },
    { "lines shorter than the prefix", "U\nUR\r\nURL", std::nullopt },
    { "blanks and tabs are kept", "URL=http://a/ b\t\r\n", "URL=http://a/ b\t" },
    { "UTF-8 without mark", "URL=http://b\xC3\xBC" "cher.example/\n", "URL=http://b\xC3\xBC" "cher.example/" },
    { "Latin-1 line read as Latin-1", "URL=http://caf\xE9.example/\n", "URL=http://caf\xC3\xA9.example/" },
    { "UTF-8 mark", "\xEF\xBB\xBF" "URL=http://\xC3\xA4.example/\r\n", "URL=http://\xC3\xA4.example/" },
    { "UTF-8 mark with a broken byte", "\xEF\xBB\xBF" "URL=http://x\xFF/\n", "URL=http://x\xEF\xBF\xBD/" },
    { "UTF-16 LE mark",
      Utf16Le(u"[InternetShortcut]\r\nURL=http://\u4F8B\u3048.jp/\r\n"),
      "URL=http://\xE4\xBE\x8B\xE3\x81\x88.jp/" },
    { "UTF-16 LE with a surrogate pair", Utf16Le(u"URL=http://x/\U0001F600\n"), "URL=http://x/\xF0\x9F\x98\x80" },
    { "UTF-16 LE with an unpaired surrogate", Utf16Le(u"URL=a\xD800z"), "URL=a\xEF\xBF\xBDz" },
    { "UTF-16 LE BASEURL is not the link", Utf16Le(u"[DEFAULT]\r\nBASEURL=http://b/\r\nIconFile=x\r\n"), std::nullopt },
    { "UTF-16 LE with a trailing odd byte", Utf16Le(u"URL=http://x/") + "\x41", "URL=http://x/" },
    { "UTF-16 without a mark is not read as text", std::string("U\0R\0L\0=\0x\0", 10), std::nullopt },
    { "a lone mark", "\xFF\xFE", std::nullopt },
};

class ShortcutUrlLine : public testing::TestWithParam<UrlLineCase>
{
};

} // namespace

TEST_P(ShortcutUrlLine, FindsTheLineThatBeginsWithUrl)
{
    const UrlLineCase& c = GetParam();
    // The expectations are optionals, so a nullopt row passes only when FindUrlLine finds no line
    // at all.
    EXPECT_EQ(ShortcutFile::FindUrlLine(c.bytes), c.line) << c.what;
}

// Creates one test instance for each row of the table.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcutUrlLine, testing::ValuesIn(kUrlLineCases));

TEST(ShortcutFile, ReadsALinkLineThatStraddlesTheReadPieces)
{
    TempDataFolder folder;
    // Long lines first, so that the link line crosses the 64 KiB piece border.
    std::string bytes = "[InternetShortcut]\r\n";
    // The header is 20 bytes and the filler is 65536 - 20 - 8 - 2 - 2 = 65504 bytes, so the
    // Comment line ends at byte 65534 and "URL=" starts 2 bytes before the 64 KiB border.
    bytes += "Comment=" + std::string(65536 - bytes.size() - 8 - 2 - 2, 'c') + "\r\n";
    bytes += "URL=http://example.org/" + std::string(100000, 'p') + "\r\nIconIndex=0\r\n";
    folder.Write("long.url", bytes);
    auto line = ShortcutFile::ReadUrlLine(folder.File("long.url"));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "URL=http://example.org/" + std::string(100000, 'p'));
}

TEST(ShortcutFile, ReadsUtf16AcrossAnOddPieceBorder)
{
    TempDataFolder folder;
    std::u16string text = u"[InternetShortcut]\r\n";
    // 65536 bytes is 32768 units: the mark takes one, so an odd filler shifts the link.
    text += u"X=" + std::u16string(40000, u'\u00E9') + u"\r\nURL=http://\u00E9t\u00E9.example/\r\n";
    folder.Write("wide.url", Utf16Le(text));
    // Each é comes out as the two UTF-8 bytes C3 A9, and the long X= line before the link is
    // skipped.
    EXPECT_EQ(ShortcutFile::ReadUrlLine(folder.File("wide.url")), "URL=http://\xC3\xA9t\xC3\xA9.example/");
}

TEST(ShortcutFile, AFileWithoutLinkReadsToItsEnd)
{
    TempDataFolder folder;
    // 300000 NUL bytes fill more than four 64 KiB pieces, so the link line sits in the fifth piece
    // and is found only if reading goes on to the end.
    folder.Write("big.bin", std::string(300000, '\0') + "\nURL=http://late/\n");
    EXPECT_EQ(ShortcutFile::ReadUrlLine(folder.File("big.bin")), "URL=http://late/");
}

TEST(ShortcutFile, AMissingFileThrowsWithItsErrno)
{
    TempDataFolder folder;
    try {
        ShortcutFile::ReadUrlLine(folder.File("missing.url"));
        FAIL() << "no exception";
    } catch (const std::system_error& error) {
        // The system_error carries the errno of the failed open, here ENOENT.
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST(ShortcutFile, AFolderCannotBeReadAsAFile)
{
    TempDataFolder folder;
    // Passing the folder itself also throws system_error rather than returning nullopt.
    EXPECT_THROW(ShortcutFile::ReadUrlLine(folder.Path()), std::system_error);
}
