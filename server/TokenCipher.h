#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace server {

namespace detail {
class CipherLibrary;
}

// The encryption the client library applies to "NAME PASSWORD" when it makes
// a security token, done here on the server side so that a token can be
// opened and checked, and add-user can hand out one. Same versioned layout as
// the client, before base64:
//
//   "LKS" 0x01 | salt (16) | IV (8) | DES-CBC ciphertext, PKCS#7 padded | HMAC-SHA256 (32)
//
// with 40 bytes of PBKDF2-HMAC-SHA256 (100000 iterations) over the pass
// phrase and the salt: 8 for the DES key, 32 for the HMAC over all before it.
// DES comes from OpenSSL's legacy provider, loaded into a library context of
// our own. Safe to use from several threads.
class TokenCipher
{
public:
    // Throws std::runtime_error when the cipher is not available.
    explicit TokenCipher(std::string passPhrase);
    ~TokenCipher();
    TokenCipher(const TokenCipher&) = delete;
    TokenCipher& operator=(const TokenCipher&) = delete;

    // `text` encrypted as one line of base64; a fresh salt and IV every time.
    std::string Encrypt(std::string_view text) const;
    // The plain text, or nullopt when `token` is not base64, has another
    // layout, was made under another pass phrase or was altered. White space
    // in `token` is ignored.
    std::optional<std::string> Decrypt(std::string_view token) const;

    // The pass phrase the client library uses when its deployment sets none.
    static std::string DefaultPassPhrase();

private:
    std::shared_ptr<const detail::CipherLibrary> m_Library;
    std::string m_PassPhrase;
};

} // namespace server
