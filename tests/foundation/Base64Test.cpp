/*
 * Tests base64 Encode and two decoders. DecodeStrict returns an empty optional on any malformed
 * input but skips white space. DecodeLenient returns bytes, skips every character outside the
 * alphabet, '=' included, and decodes whatever full or partial groups remain.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns decoded bytes into a string so they compare with the plain text.
std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(Base64, EncodesTheStandardTestVectors)
{
    struct Case { const char* plain; const char* encoded; };
    // Each case is checked three ways: encoded, decoded strictly and decoded leniently.
    for (const Case& c : { Case { "", "" }, Case { "f", "Zg==" }, Case { "fo", "Zm8=" }, Case { "foo", "Zm9v" },
                           Case { "foob", "Zm9vYg==" }, Case { "fooba", "Zm9vYmE=" }, Case { "foobar", "Zm9vYmFy" } }) {
        EXPECT_EQ(base64::Encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(base64::DecodeStrict(c.encoded), std::optional<std::string>(c.plain)) << c.encoded;
        EXPECT_EQ(Text(base64::DecodeLenient(c.encoded)), c.plain) << c.encoded;
    }
    // These three bytes produce '+' and '/' in the encoded text.
    EXPECT_EQ(base64::Encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
}

TEST(Base64, StrictDecodingSkipsWhiteSpaceOnly)
{
    EXPECT_EQ(base64::DecodeStrict("Zm9v\r\nYmFy\n"), std::optional<std::string>("foobar"));
    // Blanks are skipped even between the two padding characters.
    EXPECT_EQ(base64::DecodeStrict(" Zm 9v\tYg = =\r\n"), std::optional<std::string>("foob"));
    // Rejected inputs: wrong lengths, too little or too much padding, padding at the start or
    // between groups, characters outside the alphabet, non-ASCII bytes, and padding alone.
    for (const char* bad : { "Z", "Zm9vY", "Zg=", "Zg===", "=Zg=", "Zg==Zg==", "Zm9v!", "Zm-v", "Zm9v\xC3\xA9", "====" })
        EXPECT_FALSE(base64::DecodeStrict(bad).has_value()) << bad;
}

TEST(Base64, LenientDecodingSkipsEverythingOutsideTheAlphabet)
{
    EXPECT_EQ(Text(base64::DecodeLenient("Zm9v\r\nYmFy")), "foobar");
    // After the skipped characters, "Zm9vYg" is left, which decodes to "foob".
    EXPECT_EQ(Text(base64::DecodeLenient("Z=m!9@v#Y\xC3\xA9g")), "foob");
    EXPECT_EQ(Text(base64::DecodeLenient("Zm9")), "fo"); // a final group of three gives two bytes
    EXPECT_EQ(Text(base64::DecodeLenient("Zm")), "f");    // of two gives one
    EXPECT_EQ(Text(base64::DecodeLenient("Zm9vY")), "foo"); // of one gives nothing
    // Padding and line breaks alone leave nothing to decode.
    EXPECT_TRUE(base64::DecodeLenient("==\r\n").empty());
}
