/*
 * Wraps platform::SealedText under one pass phrase; a failed seal throws, while a failed open
 * yields nullopt.
 */
#include "server/TokenCipher.h"

#include <stdexcept>

namespace server {

TokenCipher::TokenCipher(std::string passPhrase)
    : m_Sealer(std::move(passPhrase))
{
    // A missing cipher stops construction, so a constructed object has passed this check.
    if (!platform::SealedText::Available())
        throw std::runtime_error("DES-CBC, PBKDF2 or HMAC is not available from OpenSSL (is the legacy provider installed?)");
}

TokenCipher::~TokenCipher() = default;

std::string TokenCipher::DefaultPassPhrase()
{
    return platform::SealedText::DefaultPassPhrase();
}

std::string TokenCipher::Encrypt(std::string_view text) const
{
    platform::SealResult sealed = m_Sealer.Seal(text);
    if (!sealed)
        throw std::runtime_error("cannot encrypt a token");
    return std::move(sealed.text);
}

std::optional<std::string> TokenCipher::Decrypt(std::string_view token) const
{
    platform::SealResult opened = m_Sealer.Open(token);
    // Every open failure maps to nullopt, so callers cannot tell a wrong pass phrase from an
    // altered token.
    if (!opened)
        return std::nullopt;
    return std::move(opened.text);
}

} // namespace server
