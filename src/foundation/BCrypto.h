#pragma once

#include <memory>
#include <string>

namespace detail {
class CryptoLibrary;
}

// Turns text into printable encrypted text and back with the library's pass
// phrase (Options/Security/PassPhrase of Config.xml, else a built-in default;
// see BConfig).
//
// The cipher is DES in CBC mode, run by OpenSSL in a library context of our
// own (default and legacy providers loaded into that context only), so the
// host's OpenSSL configuration is neither read nor changed. Layout of the
// encrypted text, version 1, before base64:
//
//   "LKS" 0x01 | salt (16) | IV (8) | DES-CBC ciphertext, PKCS#7 padded (8n) | HMAC (32)
//
// The key material is PBKDF2-HMAC-SHA256 over the pass phrase with the
// message's random salt, 100000 iterations, 40 bytes: the first 8 are the DES
// key, the other 32 the key of an HMAC-SHA256 over everything before it.
// Each message has a fresh salt and IV, so the same text never encrypts to the
// same output. The HMAC lets Decrypt tell a wrong pass phrase or altered text
// from a real message, which the padding check alone cannot.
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

    std::shared_ptr<const detail::CryptoLibrary> m_pEncryptor;
    std::string m_PassPhrase;
};
