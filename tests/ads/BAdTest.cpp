/*
 * Checks BAd, an advertisement record filled from XML by Apply. The tests cover which fields it
 * reads, how it parses the identifier and decodes the base64 picture, and when it counts as
 * loaded. They also cover a failed Apply, which leaves the record unchanged, and copies, which
 * share the document but not the picture. Tests that call Apply first create a TempDataFolder, and
 * the failure test reads Error.xml from it.
 */
#include "ads/BAd.h"
#include "foundation/BException.h"
#include "platform/Base64.h"
#include "support/TempDataFolder.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testing_support::TempDataFolder;

namespace {

// The first bytes of a 1x1 GIF, with bytes that need every base64 character class.
const std::string kPicture("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01\x00\x00\x00\x00,"
                           "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                           43);

std::string Bytes(const BAd& ad)
{
    if (ad.GetPicture() == nullptr)
        return "<none>";
    return std::string(reinterpret_cast<const char*>(ad.GetPicture()), ad.GetPictureSize());
}

// Builds an Ad element with every field. The arguments are pasted in unescaped, so callers pass
// text that is already XML-escaped.
std::string AdXml(const std::string& id, const std::string& link, const std::string& picture)
{
    return "<Ad><ID>" + id + "</ID><Link>" + link + "</Link><Description>Spring sale</Description><Picture>" + picture
           + "</Picture></Ad>";
}

} // namespace

TEST(BAd, ANewRecordIsEmpty)
{
    BAd ad;
    EXPECT_EQ(ad.GetID(), 0u);
    EXPECT_EQ(ad.GetLink(), "");
    EXPECT_EQ(ad.GetDescription(), "");
    EXPECT_EQ(ad.GetPicture(), nullptr);
    EXPECT_EQ(ad.GetPictureSize(), 0u);
    EXPECT_FALSE(ad.GetXMLElement());
    EXPECT_FALSE(ad.IsLoaded());
}

TEST(BAd, ApplyFillsEveryFieldAndKeepsTheDocument)
{
    TempDataFolder folder;
    // The &amp; in the link is XML escaping; the stored link holds a plain &.
    const std::string xml = AdXml("17", "http://example.org/?a=1&amp;b=2", base64::Encode(kPicture));
    BAd ad;
    ad.Apply(xml);
    EXPECT_EQ(ad.GetID(), 17u);
    EXPECT_EQ(ad.GetLink(), "http://example.org/?a=1&b=2");
    EXPECT_EQ(ad.GetDescription(), "Spring sale");
    EXPECT_EQ(Bytes(ad), kPicture);
    EXPECT_EQ(ad.GetPictureSize(), kPicture.size());
    EXPECT_TRUE(ad.IsLoaded());
    // Xml() gives back the applied text unchanged, with nothing added around it.
    EXPECT_EQ(ad.GetXMLElement().Xml(), xml);
}

TEST(BAd, TheAdElementMayLieAnywhereAndOtherContentIsIgnored)
{
    TempDataFolder folder;
    BAd ad;
    ad.Apply("<DataSet><Users><ID>99</ID></Users><Ad xmlns:x=\"urn:x\"><x:Extra/><Link>l</Link><Picture>QUJD</Picture>"
             "<ID>5</ID></Ad></DataSet>");
    // The Ad element is found at any depth, and the ID under Users is not taken. The namespaced
    // child is passed over. The element kept is the document root, DataSet.
    EXPECT_EQ(ad.GetID(), 5u);
    EXPECT_EQ(ad.GetLink(), "l");
    EXPECT_EQ(Bytes(ad), "ABC");
    EXPECT_EQ(ad.GetXMLElement().Name(), "DataSet");
}

TEST(BAd, TheIdentifierIsReadLikeLeadingDecimalDigits)
{
    TempDataFolder folder;
    struct Case { const char* text; std::uint32_t id; };
    // Leading spaces and a plus sign are accepted, and parsing stops at the first non-digit. No
    // digits give 0. -1 wraps to 0xFFFFFFFF, and a value that is too large stops at 2147483647.
    for (const Case& c : { Case { "42abc", 42u }, Case { "  7", 7u }, Case { "+8", 8u }, Case { "abc", 0u },
                           Case { "", 0u }, Case { "-1", 0xFFFFFFFFu }, Case { "99999999999", 2147483647u } }) {
        BAd ad;
        ad.Apply(AdXml(c.text, "l", ""));
        EXPECT_EQ(ad.GetID(), c.id) << c.text;
    }
}

TEST(BAd, MissingElementsKeepTheirPreviousValues)
{
    TempDataFolder folder;
    BAd ad;
    ad.Apply("<Ad><Link>first</Link></Ad>");
    EXPECT_EQ(ad.GetID(), 0u);
    EXPECT_EQ(ad.GetPicture(), nullptr);
    // With no picture and ID 0 the record is not loaded, even though a link was read.
    EXPECT_FALSE(ad.IsLoaded());

    ad.Apply(AdXml("3", "second", "QUJD"));
    ad.Apply("<Ad><Description>only this</Description></Ad>");
    // The second Apply has only a Description, so ID, link and picture keep the values from the
    // Apply before it.
    EXPECT_EQ(ad.GetID(), 3u);
    EXPECT_EQ(ad.GetLink(), "second");
    EXPECT_EQ(ad.GetDescription(), "only this");
    EXPECT_EQ(Bytes(ad), "ABC");
    // Each Apply makes a new document.
    EXPECT_EQ(ad.GetXMLElement().Xml(), "<Ad><Description>only this</Description></Ad>");
}

TEST(BAd, AnEmptyPictureIsPresentWithSizeZero)
{
    TempDataFolder folder;
    BAd ad;
    ad.Apply(AdXml("1", "http://x", ""));
    // An empty Picture element gives a non-null pointer with size 0, unlike a missing one.
    // Together with a link, that is enough to count as loaded.
    EXPECT_NE(ad.GetPicture(), nullptr);
    EXPECT_EQ(ad.GetPictureSize(), 0u);
    EXPECT_TRUE(ad.IsLoaded());
}

TEST(BAd, AnEmptyLinkLeavesTheRecordNotLoaded)
{
    TempDataFolder folder;
    BAd ad;
    ad.Apply(AdXml("1", "", base64::Encode(kPicture)));
    EXPECT_EQ(Bytes(ad), kPicture);
    EXPECT_FALSE(ad.IsLoaded());
}

TEST(BAd, PictureDecodingSkipsCharactersOutsideTheAlphabet)
{
    TempDataFolder folder;
    // Three copies make the text longer than 76 characters, so the wrapped case really contains
    // line breaks.
    const std::string plain = base64::Encode(kPicture + kPicture + kPicture);
    std::string wrapped;
    for (std::size_t at = 0; at < plain.size(); at += 76)
        wrapped += plain.substr(at, 76) + "\r\n";
    struct Case { std::string name; std::string picture; std::string bytes; };
    // Characters outside the base64 alphabet are skipped wherever they occur, including '=', line
    // breaks and non-ASCII bytes. Leftover characters at the end still yield bytes: two give one
    // byte and three give two.
    const Case cases[] = {
        { "one line", plain, kPicture + kPicture + kPicture },
        { "lines of 76 characters", wrapped, kPicture + kPicture + kPicture },
        { "indented lines", "\n    " + plain.substr(0, 40) + "\n    " + plain.substr(40) + "\n  ",
          kPicture + kPicture + kPicture },
        { "filler in the middle", "QU=JD*!Q\xC3\xA9UJD", "ABCABC" },
        { "final group of three", "QUJDRA", "ABCD" },
        { "final group of two", "QUJDREU", "ABCDE" },
    };
    for (const Case& c : cases) {
        BAd ad;
        ad.Apply(AdXml("1", "l", c.picture));
        EXPECT_EQ(Bytes(ad), c.bytes) << c.name;
        EXPECT_EQ(ad.GetPictureSize(), c.bytes.size()) << c.name;
    }
}

TEST(BAd, TextThatIsNotWellFormedIsRefusedAndChangesNothing)
{
    TempDataFolder folder;
    BAd ad;
    ad.Apply(AdXml("9", "kept", "QUJD"));
    // Empty text, a mismatched tag, plain text and two root elements each throw. Each leaves every
    // field and the kept document as they were.
    for (const char* bad : { "", "<Ad><Link>x</Ad>", "not xml", "<Ad/><Ad/>" }) {
        try {
            ad.Apply(bad);
            ADD_FAILURE() << "applied: " << bad;
        } catch (const BException& ex) {
            EXPECT_EQ(ex.Message(), "Failed to apply Ad XML");
            EXPECT_EQ(ex.Description(), "");
            EXPECT_EQ(ex.File(), "BAd");
        }
        EXPECT_EQ(ad.GetID(), 9u);
        EXPECT_EQ(ad.GetLink(), "kept");
        EXPECT_EQ(Bytes(ad), "ABC");
        EXPECT_EQ(ad.GetXMLElement().Xml(), AdXml("9", "kept", "QUJD"));
    }
    // The failure is also written to Error.xml in the data folder.
    EXPECT_NE(folder.Read("Error.xml").find("Failed to apply Ad XML"), std::string::npos);
}

TEST(BAd, ACopyOwnsItsPictureAndOutlivesTheOriginal)
{
    TempDataFolder folder;
    auto original = std::make_unique<BAd>();
    original->Apply(AdXml("4", "http://x", base64::Encode(kPicture)));
    BAd copy(*original);
    EXPECT_NE(copy.GetPicture(), original->GetPicture());
    EXPECT_EQ(copy.GetXMLElement(), original->GetXMLElement()); // the document is shared
    // Destroying the original shows that the copy's fields and element still work on their own.
    original.reset();
    EXPECT_EQ(copy.GetID(), 4u);
    EXPECT_EQ(copy.GetLink(), "http://x");
    EXPECT_EQ(copy.GetDescription(), "Spring sale");
    EXPECT_EQ(Bytes(copy), kPicture);
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_EQ(copy.GetXMLElement().Name(), "Ad");
}

TEST(BAd, AssignmentReplacesTheTargetsPictureWithItsOwnCopy)
{
    TempDataFolder folder;
    BAd source;
    source.Apply(AdXml("1", "s", "QUJD"));
    BAd target;
    target.Apply(AdXml("2", "t", base64::Encode(kPicture)));
    target = source;
    EXPECT_EQ(target.GetID(), 1u);
    EXPECT_EQ(Bytes(target), "ABC");
    // After assignment the target has its own picture buffer, so a later Apply on the source
    // leaves it alone.
    EXPECT_NE(target.GetPicture(), source.GetPicture());
    source.Apply(AdXml("5", "changed", "WFla"));
    EXPECT_EQ(Bytes(target), "ABC");
    EXPECT_EQ(target.GetLink(), "s");

    BAd empty;
    // Assigning an empty record clears the picture and the element. Assigning the record to itself
    // keeps that state.
    target = empty;
    EXPECT_EQ(target.GetPicture(), nullptr);
    EXPECT_FALSE(target.GetXMLElement());
    BAd& same = target;
    target = same;
    EXPECT_EQ(target.GetPicture(), nullptr);
}
