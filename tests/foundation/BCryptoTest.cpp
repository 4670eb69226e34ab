/*
 * Tests BCrypto, whose Encrypt returns one line of base64 holding a versioned binary envelope and
 * whose Decrypt checks the envelope's integrity before returning the text. The key comes from the
 * Security/PassPhrase option in Config.xml and falls back to a built-in phrase when that option is
 * missing or empty. For that reason UsePassPhrase rewrites the file and a fresh BCrypto is
 * constructed afterwards. Failures are logged and raise HRException "Failed to decrypt data":
 * E_InvalidArg for malformed input and E_AccessDenied when the integrity check fails. The tests
 * also check that the phrase is stretched once per process and that the caller's OpenSSL error
 * queue and default providers are left alone.
 */
#include "foundation/BCrypto.h"
#include "platform/Base64.h"
#include "foundation/HRException.h"
#include "platform/SealedText.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/provider.h>

#include <set>

using testing_support::TempDataFolder;

namespace {

// The phrase is inserted without escaping, so it must not contain XML markup characters.
void UsePassPhrase(const TempDataFolder& folder, const std::string& phrase)
{
    folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Security><PassPhrase>" + phrase
                                   + "</PassPhrase></Security></Options></WrenfoldConfig>");
}

// Decrypts `text` expecting failure; returns the result code.
HRESULT DecryptFailure(const std::string& text)
{
    // Returns 0 on an unexpected success, which matches no failure code a caller expects.
    try {
        std::string plain = BCrypto().Decrypt(text);
        ADD_FAILURE() << "decrypted to \"" << plain << "\"";
    } catch (const HRException& ex) {
        EXPECT_EQ(ex.Message(), "Failed to decrypt data");
        EXPECT_EQ(ex.File(), "BCrypto");
        EXPECT_EQ(ex.Description(), BException::GetError(ex.HResult()));
        return ex.HResult();
    }
    return 0;
}

// Flips the lowest bit of the decoded byte at offset `at` and re-encodes. The dereference assumes
// `encrypted` is valid base64.
std::string Tampered(const std::string& encrypted, std::size_t at)
{
    std::string bytes = *base64::DecodeStrict(encrypted);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return base64::Encode(bytes);
}

} // namespace

TEST(BCrypto, DecryptGivesBackWhatEncryptTook)
{
    TempDataFolder folder;
    // The texts are chosen as edge cases. The NUL string takes an explicit length of 10 because
    // the literal would stop at the NUL. The last three lengths, 7, 8 and 9, straddle a multiple
    // of 8.
    const std::string texts[] = {
        "",
        "plum7 plum7",
        "line one\r\nline two\nline three\n",
        "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93",
        std::string("nul\0inside", 10),
        std::string(10000, 'x') + "<Cache Version=\"3\"/>",
        "1234567", "12345678", "123456789",
    };
    for (const std::string& text : texts) {
        BCrypto crypto;
        std::string encrypted = crypto.Encrypt(text);
        // Decrypting with a separate instance shows that nothing from the encrypting object is
        // needed.
        EXPECT_EQ(BCrypto().Decrypt(encrypted), text) << text.substr(0, 40);
    }
}

TEST(BCrypto, EncryptingTheSameTextTwiceGivesTwoTextsThatBothDecrypt)
{
    TempDataFolder folder;
    BCrypto crypto;
    std::string first = crypto.Encrypt("same text");
    std::string second = crypto.Encrypt("same text");
    // Each call seals with fresh random values, so the same text gives different outputs.
    EXPECT_NE(first, second);
    EXPECT_EQ(crypto.Decrypt(first), "same text");
    EXPECT_EQ(crypto.Decrypt(second), "same text");
}

TEST(BCrypto, OutputIsOneLineOfBase64)
{
    TempDataFolder folder;
    std::string encrypted = BCrypto().Encrypt(std::string(500, 'a'));
    // The output contains only base64 alphabet characters, no line breaks, and is padded to a
    // multiple of 4.
    EXPECT_EQ(encrypted.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(encrypted.size() % 4, 0u);
}

TEST(BCrypto, Base64WithLineBreaksPresentOrRemovedStillDecrypts)
{
    TempDataFolder folder;
    const std::string text(300, 'q');
    std::string encrypted = BCrypto().Encrypt(text);
    std::string crlf, lf;
    // The output is split into 76-character lines. 300 bytes of plain text yield more than 3
    // lines, which the assertion below relies on.
    for (std::size_t at = 0; at < encrypted.size(); at += 76) {
        crlf += encrypted.substr(at, 76) + "\r\n";
        lf += encrypted.substr(at, 76) + "\n";
    }
    ASSERT_GT(std::count(crlf.begin(), crlf.end(), '\n'), 2);
    std::string joined;
    for (char c : crlf)
        if (c != '\r' && c != '\n')
            joined += c;
    // Decrypt ignores CR and LF wherever they appear.
    EXPECT_EQ(BCrypto().Decrypt(crlf), text);
    EXPECT_EQ(BCrypto().Decrypt(lf), text);
    EXPECT_EQ(BCrypto().Decrypt(joined), text);
}

TEST(BCrypto, TextEncryptedUnderAnotherPassPhraseFailsTheIntegrityCheck)
{
    TempDataFolder folder;
    std::set<std::string> seen;
    // Each round seals under phrase-i and opens under phrase-(i+1). The wrong key is reported as
    // E_AccessDenied, not returned as garbage, and the set confirms all 8 outputs differ.
    for (int i = 0; i < 8; ++i) {
        UsePassPhrase(folder, "phrase-" + std::to_string(i));
        std::string encrypted = BCrypto().Encrypt("secret text " + std::to_string(i));
        UsePassPhrase(folder, "phrase-" + std::to_string(i + 1));
        EXPECT_EQ(DecryptFailure(encrypted), hresult::E_AccessDenied);
        seen.insert(encrypted);
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(BCrypto, ThePassPhraseSettingIsUsedAndAMissingOneFallsBackToTheDefault)
{
    TempDataFolder folder;
    std::string underDefault = BCrypto().Encrypt("default");
    UsePassPhrase(folder, "deployment");
    std::string underSetting = BCrypto().Encrypt("setting");
    EXPECT_EQ(DecryptFailure(underDefault), hresult::E_AccessDenied);
    EXPECT_EQ(BCrypto().Decrypt(underSetting), "setting");
    // An empty PassPhrase counts as missing, so the built-in default is used again.
    UsePassPhrase(folder, ""); // an empty setting counts as missing
    EXPECT_EQ(BCrypto().Decrypt(underDefault), "default");
    EXPECT_EQ(DecryptFailure(underSetting), hresult::E_AccessDenied);
}

TEST(BCrypto, DamagedOrForeignInputFailsWithoutGarbage)
{
    TempDataFolder folder;
    const std::string good = BCrypto().Encrypt("sixteen bytes...");
    const std::string bytes = *base64::DecodeStrict(good);
    struct Case { std::string name; std::string text; HRESULT hr; };
    // Case order follows the envelope layout. The version is at byte 3, the salt is around byte 5,
    // the IV is around byte 21, the ciphertext is around byte 30, and the MAC is at the end.
    // Cutting 5 bytes breaks the expected sizes and is E_InvalidArg. Cutting a whole 8-byte block
    // keeps the layout valid, so only the MAC check fails, giving E_AccessDenied.
    const Case cases[] = {
        { "empty", "", hresult::E_InvalidArg },
        { "white space only", " \r\n", hresult::E_InvalidArg },
        { "not base64", "this is not base64!", hresult::E_InvalidArg },
        { "base64 cut inside a group", good.substr(0, good.size() - 3), hresult::E_InvalidArg },
        { "a few bytes cut off", base64::Encode(bytes.substr(0, bytes.size() - 5)), hresult::E_InvalidArg },
        { "one block cut off", base64::Encode(bytes.substr(0, bytes.size() - 8)), hresult::E_AccessDenied },
        { "header only", base64::Encode(bytes.substr(0, 28)), hresult::E_InvalidArg },
        { "plain base64 text", base64::Encode("just some words that are long enough to pass size checks ....."),
          hresult::E_InvalidArg },
        { "unknown version", Tampered(good, 3), hresult::E_InvalidArg },
        { "salt altered", Tampered(good, 5), hresult::E_AccessDenied },
        { "iv altered", Tampered(good, 21), hresult::E_AccessDenied },
        { "ciphertext altered", Tampered(good, 30), hresult::E_AccessDenied },
        { "mac altered", Tampered(good, bytes.size() - 1), hresult::E_AccessDenied },
        { "two messages glued", good + good, hresult::E_InvalidArg },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecryptFailure(c.text), c.hr) << c.name;
    // Every decryption failure is also written to Error.xml.
    ASSERT_TRUE(folder.Exists("Error.xml"));
    EXPECT_NE(folder.Read("Error.xml").find("Failed to decrypt data"), std::string::npos);
}

TEST(BCrypto, LeavesTheHostsOpenSslStateAlone)
{
    TempDataFolder folder;
    // The queue is cleared first, so any error found afterwards was left by BCrypto.
    ERR_clear_error();
    BCrypto crypto;
    EXPECT_EQ(crypto.Decrypt(crypto.Encrypt("x")), "x");
    EXPECT_EQ(DecryptFailure(Tampered(crypto.Encrypt("y"), 30)), hresult::E_AccessDenied);
    // The legacy provider lives in our own context only, and no error of ours
    // is left on the thread's queue.
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Text sealed before the pass phrase key was derived once per process: the
// first layout, under the built-in default and under a deployment's phrase.
TEST(BCrypto, TextSealedInTheFirstLayoutStillOpens)
{
    TempDataFolder folder;
    const std::string underDefault = "TEtTAXfbHiOc/xohqHUoKdeqqiiK8owfFgYXyqZJwQiTuMBOBxGBoGqOJZS9qA+1uTn/roCJ/kL6E+38ZqkKOW1HtnKZw9ZLwnL0f/qs0/87l25C";
    const std::string underSetting = "TEtTASZr0Dfn80ltO2lwnb+MNqiK3wsDm7PUkh6QXVUMVyfxfGlCH7DqrYYt73d/2lv9OZbbPR3vHDcFKdwDronR0QYfcsEfYO0Nsw==";
    EXPECT_EQ(BCrypto().Decrypt(underDefault), "alice plum7 pear");
    UsePassPhrase(folder, "another phrase");
    EXPECT_EQ(BCrypto().Decrypt(underSetting), "bob secret");
    // The file now names another phrase, so the text sealed under the default fails the integrity
    // check.
    EXPECT_EQ(DecryptFailure(underDefault), hresult::E_AccessDenied);
}

// Regression: every message cost a full pass phrase derivation (about 50 ms),
// so a forged token kept a core busy that long.
TEST(BCrypto, ThePassPhraseIsStretchedOncePerProcessNotPerMessage)
{
    TempDataFolder folder;
    UsePassPhrase(folder, "stretched once");
    const std::string sealed = BCrypto().Encrypt("first");
    // Byte 3 of a newly sealed envelope holds version 2, the current layout.
    EXPECT_EQ(base64::DecodeStrict(sealed)->at(3), '\x02');
    // The counter is read after the first Encrypt, which already stretched this phrase, so any
    // further stretch would show as a change.
    const std::uint64_t before = platform::SealedText::Stretches();
    std::string forged = *base64::DecodeStrict(sealed);
    const char salt = forged[10];
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(BCrypto().Decrypt(BCrypto().Encrypt("text " + std::to_string(i))), "text " + std::to_string(i));
        // XOR with i+1 is never 0, so byte 10 of the salt always differs from the sealed value.
        forged[10] = static_cast<char>(salt ^ (i + 1));
        EXPECT_EQ(DecryptFailure(base64::Encode(forged)), hresult::E_AccessDenied);
    }
    // Neither the 50 round trips nor the 50 forged salts caused another stretch.
    EXPECT_EQ(platform::SealedText::Stretches(), before);
}
