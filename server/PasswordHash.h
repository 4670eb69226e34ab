#pragma once

#include <string>
#include <string_view>

namespace server {

// Salted password hashes: PBKDF2-HMAC-SHA256 with a random 16-byte salt,
// encoded as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>". Only
// this form is stored; the password never is.
class PasswordHash
{
public:
    static constexpr int kDefaultIterations = 100000;

    // A new hash of `password` with a fresh salt. Throws std::runtime_error
    // when OpenSSL cannot produce it.
    static std::string Create(std::string_view password, int iterations = kDefaultIterations);
    // True when `password` matches `encoded`; false for a malformed encoding.
    // Compares in constant time.
    static bool Verify(std::string_view password, std::string_view encoded);
};

} // namespace server
