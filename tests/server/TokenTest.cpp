/*
 * Checks the token and password pieces that authentication is built from. TokenCipher must
 * round-trip text with fresh output on each call, ignore line breaks, reject anything it did not
 * make with the same pass phrase, interoperate with the client's BCrypto, and still open an older
 * token layout. PasswordHash checks the hash text format and rejects malformed hashes.
 * Authenticator combines a SqliteStorage and a cipher: it opens a token into a name and password,
 * then matches both against the stored user on each call.
 */
#include "server/Authenticator.h"
#include "server/PasswordHash.h"
#include "server/SqliteStorage.h"
#include "server/TokenCipher.h"

#include "foundation/BCrypto.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(TokenCipher, DecryptGivesBackWhatEncryptMade)
{
    TokenCipher cipher(TokenCipher::DefaultPassPhrase());
    // The inputs are a lone blank, text with blanks, and UTF-8 text with a newline.
    for (std::string text : { std::string(" "), std::string("alice pass word"), std::string("\xC3\xA9l\xC3\xA8ve x\ny") }) {
        std::string first = cipher.Encrypt(text);
        std::string second = cipher.Encrypt(text);
        // Encrypting the same text twice gives different tokens, yet both decrypt to the same
        // text.
        EXPECT_NE(first, second);
        EXPECT_EQ(cipher.Decrypt(first), text);
        // A CR LF pair inserted at offset 30 must be skipped when the token is decoded.
        std::string broken = first.substr(0, 30) + "\r\n" + first.substr(30);
        EXPECT_EQ(cipher.Decrypt(broken), text);
    }
}

TEST(TokenCipher, AnythingButAGenuineTokenDoesNotOpen)
{
    TokenCipher cipher(TokenCipher::DefaultPassPhrase());
    std::string token = cipher.Encrypt("alice secret");
    std::string flipped = token;
    // Swaps one character for another Base64 letter, so the text still decodes but its content no
    // longer passes the check.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    // The refused inputs are: empty text, text that is not Base64, short Base64, a token cut by 8
    // characters, the altered token, and a token made under another pass phrase.
    const std::vector<std::string> refused = {
        "", "!!!!", "QUJD", token.substr(0, token.size() - 8), flipped, TokenCipher("another").Encrypt("alice secret"),
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(cipher.Decrypt(text)) << text;
}

// The server opens the tokens the client library makes, and the client library
// opens the server's: both sides use one layout.
TEST(TokenCipher, TheClientLibraryAndTheServerReadEachOthersTokens)
{
    testing_support::TempDataFolder folder;
    TokenCipher cipher(TokenCipher::DefaultPassPhrase());
    BCrypto client;
    EXPECT_EQ(cipher.Decrypt(client.Encrypt("plum7 plum7")), "plum7 plum7");
    EXPECT_EQ(client.Decrypt(cipher.Encrypt("alice pass word")), "alice pass word");
}

// Tokens handed out before today's layout keep working.
TEST(TokenCipher, ATokenOfTheFirstLayoutStillOpens)
{
    TokenCipher cipher(TokenCipher::DefaultPassPhrase());
    EXPECT_EQ(cipher.Decrypt("TEtTAXfbHiOc/xohqHUoKdeqqiiK8owfFgYXyqZJwQiTuMBOBxGBoGqOJZS9qA+1uTn/roCJ/kL6E+38ZqkKOW1HtnKZw9ZLwnL0f/qs0/87l25C"),
              "alice plum7 pear");
}

TEST(PasswordHash, VerifiesOnlyTheRightPassword)
{
    // The iteration count 1000 appears in the hash prefix. rfind with position 0 tests only that
    // prefix.
    std::string hash = PasswordHash::Create("secret", 1000);
    EXPECT_EQ(hash.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(hash.find("secret"), std::string::npos);
    EXPECT_TRUE(PasswordHash::Verify("secret", hash));
    EXPECT_FALSE(PasswordHash::Verify("Secret", hash));
    EXPECT_FALSE(PasswordHash::Verify("", hash));
    // A second Create of the same password gives different text, so the hash carries something
    // that varies per call.
    EXPECT_NE(PasswordHash::Create("secret", 1000), hash);
    // The malformed hashes are: empty, no separators, another scheme, a non-numeric count, a zero
    // count, and a well-formed hash that does not match.
    for (const char* malformed : { "", "secret", "md5$1$a$b", "pbkdf2-sha256$x$AAAA$AAAA", "pbkdf2-sha256$0$AAAA$AAAA",
                                   "pbkdf2-sha256$1000$AAAA$AAAA" })
        EXPECT_FALSE(PasswordHash::Verify("secret", malformed)) << malformed;
}

TEST(Authenticator, TheNameAndPasswordOfATokenMustMatchAStoredUser)
{
    testing_support::TempDataFolder folder;
    auto storage = std::make_shared<SqliteStorage>(folder.File("auth.db"));
    auto cipher = std::make_shared<const TokenCipher>(TokenCipher::DefaultPassPhrase());
    Authenticator auth(storage, cipher);
    UserRecord alice;
    alice.name = "alice";
    alice.passwordHash = PasswordHash::Create("pass word", 1000);
    alice.id = storage->AddUser(alice);

    // The password contains a blank and comes back whole, so Open splits the decrypted text at the
    // first blank.
    std::optional<Credentials> opened = auth.Open(auth.MakeToken("alice", "pass word"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "alice");
    EXPECT_EQ(opened->password, "pass word");

    const std::string token = auth.MakeToken("alice", "pass word");
    EXPECT_EQ(auth.Authenticate(token)->id, alice.id);
    // A second call with the same token gives the same user.
    EXPECT_EQ(auth.Authenticate(token)->id, alice.id);
    EXPECT_FALSE(auth.Authenticate(auth.MakeToken("alice", "pass")));
    EXPECT_FALSE(auth.Authenticate(auth.MakeToken("bob", "pass word")));
    // A token with no blank has no name and password to split, so it fails.
    EXPECT_FALSE(auth.Authenticate(cipher->Encrypt("alicepassword")));
    EXPECT_FALSE(auth.Authenticate(std::nullopt));
    storage->RemoveUser(alice.id);
    // Removing the user makes the same token fail, so each call looks the user up in storage
    // again.
    EXPECT_FALSE(auth.Authenticate(token));
}

TEST(Authenticator, UserNamesHaveNoBlanksOrControlCharacters)
{
    // Non-ASCII UTF-8 letters and the punctuation . - _ @ are accepted.
    for (const char* good : { "alice", "plum7", "\xC3\xA9mile", "a.b-c_d@e" })
        EXPECT_TRUE(IsValidUserName(good)) << good;
    // The rejected names are: empty, a blank, a tab, a control byte, a lone UTF-8 lead byte, and
    // 65 characters, which puts the length limit below 65.
    const std::vector<std::string> bad = { "", "a b", "a\tb", "a\x01", "\xC3", std::string(65, 'a') };
    for (const std::string& name : bad)
        EXPECT_FALSE(IsValidUserName(name)) << name;
}

} // namespace
} // namespace server
