#include "server/TokenCipher.h"

#include "server/Base64.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace server {
namespace detail {

// The algorithms, fetched once from a library context that only we use.
class CipherLibrary
{
public:
    CipherLibrary()
    {
        OPENSSL_init_crypto(0, nullptr);
        m_Context = OSSL_LIB_CTX_new();
        if (m_Context == nullptr)
            return;
        m_Default = OSSL_PROVIDER_load(m_Context, "default");
        m_Legacy = OSSL_PROVIDER_load(m_Context, "legacy");
        if (m_Default == nullptr || m_Legacy == nullptr)
            return;
        m_Cipher = EVP_CIPHER_fetch(m_Context, "DES-CBC", nullptr);
        m_Kdf = EVP_KDF_fetch(m_Context, "PBKDF2", nullptr);
        m_Mac = EVP_MAC_fetch(m_Context, "HMAC", nullptr);
    }
    ~CipherLibrary()
    {
        EVP_MAC_free(m_Mac);
        EVP_KDF_free(m_Kdf);
        EVP_CIPHER_free(m_Cipher);
        if (m_Legacy != nullptr)
            OSSL_PROVIDER_unload(m_Legacy);
        if (m_Default != nullptr)
            OSSL_PROVIDER_unload(m_Default);
        OSSL_LIB_CTX_free(m_Context);
    }
    CipherLibrary(const CipherLibrary&) = delete;
    CipherLibrary& operator=(const CipherLibrary&) = delete;

    bool Ready() const { return m_Cipher != nullptr && m_Kdf != nullptr && m_Mac != nullptr; }
    OSSL_LIB_CTX* Context() const { return m_Context; }
    const EVP_CIPHER* Cipher() const { return m_Cipher; }
    EVP_KDF* Kdf() const { return m_Kdf; }
    EVP_MAC* Mac() const { return m_Mac; }

    static std::shared_ptr<const CipherLibrary> Instance()
    {
        static const std::shared_ptr<const CipherLibrary> library = std::make_shared<const CipherLibrary>();
        return library;
    }

private:
    OSSL_LIB_CTX* m_Context = nullptr;
    OSSL_PROVIDER* m_Default = nullptr;
    OSSL_PROVIDER* m_Legacy = nullptr;
    EVP_CIPHER* m_Cipher = nullptr;
    EVP_KDF* m_Kdf = nullptr;
    EVP_MAC* m_Mac = nullptr;
};

} // namespace detail

namespace {

constexpr std::array<unsigned char, 4> kMagic{ 'L', 'K', 'S', 0x01 };
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kIvSize = 8;
constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kDesKeySize = 8;
constexpr std::size_t kMacKeySize = 32;
constexpr std::size_t kMacSize = 32;
constexpr unsigned kIterations = 100000;
constexpr std::size_t kHeaderSize = kMagic.size() + kSaltSize + kIvSize;

// Leaves the thread's OpenSSL error queue as it was.
class ErrorQueueMark
{
public:
    ErrorQueueMark() { ERR_set_mark(); }
    ~ErrorQueueMark() { ERR_pop_to_mark(); }
    ErrorQueueMark(const ErrorQueueMark&) = delete;
    ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

struct Keys
{
    std::array<unsigned char, kDesKeySize + kMacKeySize> bytes{};
    ~Keys() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    const unsigned char* Des() const { return bytes.data(); }
    const unsigned char* Mac() const { return bytes.data() + kDesKeySize; }
};

bool DeriveKeys(const detail::CipherLibrary& library, const std::string& passPhrase, const unsigned char* salt, Keys& keys)
{
    EVP_KDF_CTX* kdf = EVP_KDF_CTX_new(library.Kdf());
    if (kdf == nullptr)
        return false;
    unsigned iterations = kIterations;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(passPhrase.data()), passPhrase.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), kSaltSize),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = EVP_KDF_derive(kdf, keys.bytes.data(), keys.bytes.size(), params) == 1;
    EVP_KDF_CTX_free(kdf);
    return derived;
}

bool Mac(const detail::CipherLibrary& library, const Keys& keys, const unsigned char* data, std::size_t size,
         std::array<unsigned char, kMacSize>& out)
{
    EVP_MAC_CTX* mac = EVP_MAC_CTX_new(library.Mac());
    if (mac == nullptr)
        return false;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    std::size_t written = 0;
    const bool ok = EVP_MAC_init(mac, keys.Mac(), kMacKeySize, params) == 1 && EVP_MAC_update(mac, data, size) == 1 &&
                    EVP_MAC_final(mac, out.data(), &written, out.size()) == 1 && written == out.size();
    EVP_MAC_CTX_free(mac);
    return ok;
}

bool RunCipher(const detail::CipherLibrary& library, bool encrypt, const Keys& keys, const unsigned char* iv,
               const unsigned char* input, std::size_t size, std::string& output)
{
    if (size > static_cast<std::size_t>(INT_MAX) - kBlockSize)
        return false;
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    if (cipher == nullptr)
        return false;
    output.resize(size + kBlockSize);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int produced = 0;
    int last = 0;
    bool ok = EVP_CipherInit_ex2(cipher, library.Cipher(), keys.Des(), iv, encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CipherUpdate(cipher, out, &produced, input, static_cast<int>(size)) == 1 &&
              EVP_CipherFinal_ex(cipher, out + produced, &last) == 1;
    EVP_CIPHER_CTX_free(cipher);
    if (!ok) {
        OPENSSL_cleanse(output.data(), output.size());
        output.clear();
        return false;
    }
    output.resize(static_cast<std::size_t>(produced + last));
    return true;
}

} // namespace

TokenCipher::TokenCipher(std::string passPhrase)
    : m_Library(detail::CipherLibrary::Instance()), m_PassPhrase(std::move(passPhrase))
{
    if (!m_Library->Ready())
        throw std::runtime_error("DES-CBC, PBKDF2 or HMAC is not available from OpenSSL (is the legacy provider installed?)");
}

TokenCipher::~TokenCipher()
{
    OPENSSL_cleanse(m_PassPhrase.data(), m_PassPhrase.size());
}

std::string TokenCipher::DefaultPassPhrase()
{
    // Put together at run time, as the client does, so it is not one string in the binary.
    std::string phrase;
    for (char piece : { 'W', 'r', '3', 'n', 'f', '0', 'l', 'd', '#' })
        phrase += piece;
    return phrase;
}

std::string TokenCipher::Encrypt(std::string_view text) const
{
    ErrorQueueMark mark;
    std::string message(kHeaderSize, '\0');
    auto* header = reinterpret_cast<unsigned char*>(message.data());
    std::memcpy(header, kMagic.data(), kMagic.size());
    unsigned char* salt = header + kMagic.size();
    unsigned char* iv = salt + kSaltSize;

    Keys keys;
    std::string ciphertext;
    std::array<unsigned char, kMacSize> mac{};
    bool ok = RAND_bytes_ex(m_Library->Context(), salt, kSaltSize + kIvSize, 0) == 1 &&
              DeriveKeys(*m_Library, m_PassPhrase, salt, keys) &&
              RunCipher(*m_Library, true, keys, iv, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                        ciphertext);
    if (ok) {
        message += ciphertext;
        ok = Mac(*m_Library, keys, reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac);
    }
    if (!ok)
        throw std::runtime_error("cannot encrypt a token");
    message.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return Base64::Encode(message);
}

std::optional<std::string> TokenCipher::Decrypt(std::string_view token) const
{
    ErrorQueueMark mark;
    std::optional<std::string> decoded = Base64::Decode(token);
    if (!decoded)
        return std::nullopt;
    const std::string& message = *decoded;
    // The cheap checks come first, so that junk never costs a key derivation.
    if (message.size() < kHeaderSize + kBlockSize + kMacSize || (message.size() - kHeaderSize - kMacSize) % kBlockSize != 0 ||
        std::memcmp(message.data(), kMagic.data(), kMagic.size()) != 0)
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const unsigned char* salt = bytes + kMagic.size();
    const unsigned char* iv = salt + kSaltSize;
    const std::size_t signedSize = message.size() - kMacSize;

    Keys keys;
    std::array<unsigned char, kMacSize> mac{};
    if (!DeriveKeys(*m_Library, m_PassPhrase, salt, keys) || !Mac(*m_Library, keys, bytes, signedSize, mac) ||
        CRYPTO_memcmp(mac.data(), bytes + signedSize, kMacSize) != 0)
        return std::nullopt;
    std::string plain;
    if (!RunCipher(*m_Library, false, keys, iv, bytes + kHeaderSize, signedSize - kHeaderSize, plain))
        return std::nullopt;
    return plain;
}

} // namespace server
