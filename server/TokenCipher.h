#pragma once

#include "platform/SealedText.h"

#include <optional>
#include <string>
#include <string_view>

namespace server {

// The encryption the client library applies to "NAME PASSWORD" when it makes
// a security token, done here on the server side so that a token can be
// opened and checked, and add-user can hand out one. The layout is the
// client's own (platform::SealedText, shared with the core library), so the
// two cannot drift apart. Safe to use from several threads.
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
    platform::SealedText m_Sealer;
};

} // namespace server
