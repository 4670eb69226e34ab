#pragma once

#include <memory>
#include <string>

namespace platform {
class SealedText;
}

// Turns text into printable encrypted text and back with the library's pass
// phrase (Options/Security/PassPhrase of Config.xml, else a built-in default;
// see BConfig).
//
// The cipher and the layout of the encrypted text (DES-CBC with a
// PBKDF2-derived key and an HMAC, run in an OpenSSL library context of our
// own) are platform::SealedText's, shared with the reference server; this
// class adds the pass phrase from the settings and the library's exceptions.
//
// A BCrypto is meant for one operation on one thread; different objects may be
// used on different threads at the same time.
class BCrypto
{
public:
    // Reads the pass phrase and checks that the cipher is available. Throws
    // HRException "Failed to create Encryptor instance" when it is not.
    BCrypto();
    ~BCrypto();
    BCrypto(const BCrypto&) = delete;
    BCrypto& operator=(const BCrypto&) = delete;

    // `text` (any bytes, normally UTF-8) encrypted, as one line of base64.
    // Throws BException "Failed to encrypt string" when encryption fails.
    std::string Encrypt(const std::string& text);

    // The plain text of an Encrypt result. White space and line breaks
    // anywhere in `text` are ignored. Throws HRException "Failed to decrypt
    // data" when the text is not base64 (E_INVALIDARG), is cut off or has an
    // unknown layout (E_INVALIDARG), fails the integrity check because it was
    // encrypted under another pass phrase or altered (E_ACCESSDENIED), or the
    // cipher fails (E_FAIL).
    std::string Decrypt(const std::string& text);

private:
    void Init();

    std::unique_ptr<const platform::SealedText> m_pEncryptor;
};
