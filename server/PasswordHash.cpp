/*
 * Produces and checks password hashes stored as one '$'-separated string. Create draws a 16-byte
 * random salt, runs PBKDF2-HMAC-SHA256 for the given count and joins scheme, count, base64 salt
 * and base64 hash. Verify splits such a string, rejects any part that does not parse exactly,
 * derives again with the stored salt and count, and compares the two 32-byte hashes.
 */
#include "server/PasswordHash.h"

#include "platform/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <climits>
#include <stdexcept>
#include <vector>

namespace server {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
// Bounds the count both on creation and when read back, so a stored string cannot make Verify run
// for an unbounded time.
constexpr int kMaxIterations = 10000000;

std::string Derive(std::string_view password, const std::string& salt, int iterations)
{
    std::string hash(kHashSize, '\0');
    // OpenSSL takes lengths as int, so a longer password is refused instead of being truncated by
    // the cast.
    if (password.size() > static_cast<std::size_t>(INT_MAX) ||
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(hash.size()),
                          reinterpret_cast<unsigned char*>(hash.data())) != 1)
        throw std::runtime_error("cannot derive a password hash");
    return hash;
}

// Keeps empty parts: "a$$b" gives "a", "", "b", and "" gives one empty part, so the four-part
// check in Verify sees them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        // When no separator is left, end is npos and substr takes the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

std::string PasswordHash::Create(std::string_view password, int iterations)
{
    if (iterations < 1 || iterations > kMaxIterations)
        throw std::invalid_argument("iteration count out of range");
    std::string salt(kSaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random bytes for a salt");
    // For example "pbkdf2-sha256$100000$<24 base64 chars>$<44 base64 chars>": 16 salt bytes and 32
    // hash bytes.
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + base64::Encode(salt) + "$" +
           base64::Encode(Derive(password, salt, iterations));
}

bool PasswordHash::Verify(std::string_view password, std::string_view encoded)
{
    std::vector<std::string_view> parts = Split(encoded, '$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    int iterations = 0;
    // The whole field must be digits of an int: "12x", "" and a leading '+' all fail here.
    auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 || iterations > kMaxIterations)
        return false;
    std::optional<std::string> salt = base64::DecodeStrict(parts[2]);
    std::optional<std::string> expected = base64::DecodeStrict(parts[3]);
    // The stored hash must be exactly 32 bytes, so the comparison below reads within both strings.
    if (!salt || !expected || expected->size() != kHashSize)
        return false;
    std::string actual = Derive(password, *salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ; the derived hash is then wiped
    // from memory.
    bool same = CRYPTO_memcmp(actual.data(), expected->data(), kHashSize) == 0;
    OPENSSL_cleanse(actual.data(), actual.size());
    return same;
}

} // namespace server
