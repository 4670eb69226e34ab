#include "platform/SealedText.h"

#include "platform/Base64.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace platform {
namespace detail {

// One OpenSSL library context for the whole process, holding the algorithms
// sealing needs. Its providers are loaded into this context only, so the
// host's default context and configuration stay as the host left them.
// Fetched algorithms are safe to use from several threads at once.
class SealLibrary
{
public:
    SealLibrary()
    {
        // Initialise OpenSSL first, so that its exit-time cleanup is
        // registered before this object's destructor and runs after it.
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
        m_Expand = EVP_KDF_fetch(m_Context, "HKDF", nullptr);
        m_Mac = EVP_MAC_fetch(m_Context, "HMAC", nullptr);
    }

    ~SealLibrary()
    {
        EVP_MAC_free(m_Mac);
        EVP_KDF_free(m_Expand);
        EVP_KDF_free(m_Kdf);
        EVP_CIPHER_free(m_Cipher);
        if (m_Legacy != nullptr)
            OSSL_PROVIDER_unload(m_Legacy);
        if (m_Default != nullptr)
            OSSL_PROVIDER_unload(m_Default);
        OSSL_LIB_CTX_free(m_Context);
    }

    SealLibrary(const SealLibrary&) = delete;
    SealLibrary& operator=(const SealLibrary&) = delete;

    bool Ready() const { return m_Cipher != nullptr && m_Kdf != nullptr && m_Expand != nullptr && m_Mac != nullptr; }
    OSSL_LIB_CTX* Context() const { return m_Context; }
    const EVP_CIPHER* Cipher() const { return m_Cipher; }
    EVP_KDF* Kdf() const { return m_Kdf; }
    EVP_KDF* Expand() const { return m_Expand; }
    EVP_MAC* Mac() const { return m_Mac; }

    static std::shared_ptr<const SealLibrary> Instance()
    {
        static const std::shared_ptr<const SealLibrary> library = std::make_shared<const SealLibrary>();
        return library;
    }

private:
    OSSL_LIB_CTX* m_Context = nullptr;
    OSSL_PROVIDER* m_Default = nullptr;
    OSSL_PROVIDER* m_Legacy = nullptr;
    EVP_CIPHER* m_Cipher = nullptr;
    EVP_KDF* m_Kdf = nullptr;
    EVP_KDF* m_Expand = nullptr;
    EVP_MAC* m_Mac = nullptr;
};

} // namespace detail

namespace {

using detail::SealLibrary;

constexpr std::array<unsigned char, 3> kMagic { 'L', 'K', 'S' };
// Layout 1 derived the message keys from the pass phrase with PBKDF2 for every
// message, which made opening anything (a forged token too) cost a full
// derivation; it is still read. Layout 2 derives one key per pass phrase and
// process, and each message's keys from it and the message's salt with HKDF.
constexpr unsigned char kLayoutPerMessagePbkdf2 = 0x01;
constexpr unsigned char kLayoutHkdf = 0x02;
constexpr std::size_t kVersionSize = 1;
constexpr std::size_t kPassPhraseKeySize = 32;
// Layout 2's pass phrase key has no per-message salt, so it gets a fixed one
// of its own, kept apart from any other use of the pass phrase.
constexpr std::string_view kPassPhraseKeySalt = "Larkspur sealed text, layout 2";
constexpr std::string_view kMessageKeysInfo = "LKS2 DES-CBC and HMAC-SHA256 keys";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kIvSize = 8;
constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kDesKeySize = 8;
constexpr std::size_t kMacKeySize = 32;
constexpr std::size_t kMacSize = 32;
constexpr unsigned kIterations = 100000;
constexpr std::size_t kHeaderSize = kMagic.size() + kVersionSize + kSaltSize + kIvSize;

// Leaves the thread's OpenSSL error queue as it was found, so the host never
// sees errors raised inside our own context.
class ErrorQueueMark
{
public:
    ErrorQueueMark() { ERR_set_mark(); }
    ~ErrorQueueMark() { ERR_pop_to_mark(); }
    ErrorQueueMark(const ErrorQueueMark&) = delete;
    ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

// Key material that is wiped when it goes out of scope.
struct Keys
{
    std::array<unsigned char, kDesKeySize + kMacKeySize> bytes {};
    ~Keys() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    const unsigned char* Des() const { return bytes.data(); }
    const unsigned char* Mac() const { return bytes.data() + kDesKeySize; }
};

struct CipherContext
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

std::atomic<std::uint64_t> g_Stretches { 0 };

// PBKDF2-HMAC-SHA256 of the pass phrase, the slow step (about 50 ms).
bool Stretch(const SealLibrary& library, const std::string& passPhrase, const unsigned char* salt, std::size_t saltSize,
             unsigned char* out, std::size_t outSize)
{
    EVP_KDF_CTX* kdf = EVP_KDF_CTX_new(library.Kdf());
    if (kdf == nullptr)
        return false;
    unsigned iterations = kIterations;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(passPhrase.data()),
                                          passPhrase.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), saltSize),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = EVP_KDF_derive(kdf, out, outSize, params) == 1;
    EVP_KDF_CTX_free(kdf);
    ++g_Stretches;
    return derived;
}

// A pass phrase's layout 2 key, wiped when the process ends.
struct PassPhraseKey
{
    std::array<unsigned char, kPassPhraseKeySize> bytes {};
    ~PassPhraseKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Layout 2 keys of the pass phrases used in this process, each derived once.
// Indexed by the pass phrase's SHA-256, so the map holds no pass phrase.
class PassPhraseKeys
{
public:
    static PassPhraseKeys& Instance()
    {
        static PassPhraseKeys keys;
        return keys;
    }

    // The key for `passPhrase`, derived on first use; nullptr when derivation fails.
    std::shared_ptr<const PassPhraseKey> Find(const SealLibrary& library, const std::string& passPhrase)
    {
        std::array<unsigned char, 32> digest {};
        unsigned int size = 0;
        if (EVP_Digest(passPhrase.data(), passPhrase.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
            return nullptr;
        std::string index(reinterpret_cast<const char*>(digest.data()), size);
        // Held while deriving, so that threads starting together derive once.
        std::lock_guard lock(m_Mutex);
        auto found = m_Keys.find(index);
        if (found != m_Keys.end())
            return found->second;
        auto key = std::make_shared<PassPhraseKey>();
        if (!Stretch(library, passPhrase, reinterpret_cast<const unsigned char*>(kPassPhraseKeySalt.data()),
                     kPassPhraseKeySalt.size(), key->bytes.data(), key->bytes.size()))
            return nullptr;
        // A process uses one or two pass phrases; the bound only stops a
        // caller that makes up new ones from growing the map.
        if (m_Keys.size() >= 64)
            m_Keys.clear();
        m_Keys.emplace(std::move(index), key);
        return key;
    }

private:
    std::mutex m_Mutex;
    std::map<std::string, std::shared_ptr<const PassPhraseKey>> m_Keys;
};

// The message keys of layout 1: PBKDF2 over the pass phrase with the message's salt.
bool DeriveLegacyKeys(const SealLibrary& library, const std::string& passPhrase, const unsigned char* salt, Keys& keys)
{
    return Stretch(library, passPhrase, salt, kSaltSize, keys.bytes.data(), keys.bytes.size());
}

// The message keys of layout 2: HKDF-SHA256 of the pass phrase key with the message's salt.
bool DeriveKeys(const SealLibrary& library, const PassPhraseKey& key, const unsigned char* salt, Keys& keys)
{
    EVP_KDF_CTX* kdf = EVP_KDF_CTX_new(library.Expand());
    if (kdf == nullptr)
        return false;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key.bytes.data()),
                                          key.bytes.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), kSaltSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kMessageKeysInfo.data()),
                                          kMessageKeysInfo.size()),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = EVP_KDF_derive(kdf, keys.bytes.data(), keys.bytes.size(), params) == 1;
    EVP_KDF_CTX_free(kdf);
    return derived;
}

std::optional<std::array<unsigned char, kMacSize>> Mac(const SealLibrary& library, const Keys& keys,
                                                       const unsigned char* data, std::size_t size)
{
    EVP_MAC_CTX* mac = EVP_MAC_CTX_new(library.Mac());
    if (mac == nullptr)
        return std::nullopt;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    std::array<unsigned char, kMacSize> out {};
    std::size_t written = 0;
    const bool ok = EVP_MAC_init(mac, keys.Mac(), kMacKeySize, params) == 1
                    && EVP_MAC_update(mac, data, size) == 1
                    && EVP_MAC_final(mac, out.data(), &written, out.size()) == 1 && written == out.size();
    EVP_MAC_CTX_free(mac);
    if (!ok)
        return std::nullopt;
    return out;
}

// Runs DES-CBC over `input` into `output` (resized to the produced length).
bool RunCipher(const SealLibrary& library, bool encrypt, const Keys& keys, const unsigned char* iv,
               const unsigned char* input, std::size_t size, std::string& output)
{
    if (size > static_cast<std::size_t>(INT_MAX) - kBlockSize)
        return false;
    CipherContext cipher;
    if (cipher.ctx == nullptr)
        return false;
    if (EVP_CipherInit_ex2(cipher.ctx, library.Cipher(), keys.Des(), iv, encrypt ? 1 : 0, nullptr) != 1)
        return false;
    output.resize(size + kBlockSize);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int produced = 0;
    int last = 0;
    if (EVP_CipherUpdate(cipher.ctx, out, &produced, input, static_cast<int>(size)) != 1
        || EVP_CipherFinal_ex(cipher.ctx, out + produced, &last) != 1) {
        OPENSSL_cleanse(output.data(), output.size());
        output.clear();
        return false;
    }
    output.resize(static_cast<std::size_t>(produced + last));
    return true;
}

SealResult Failed(SealFailure failure)
{
    return SealResult { failure, {} };
}

} // namespace

SealedText::SealedText(std::string passPhrase)
    : m_Library(SealLibrary::Instance())
    , m_PassPhrase(std::move(passPhrase))
{
}

SealedText::~SealedText()
{
    OPENSSL_cleanse(m_PassPhrase.data(), m_PassPhrase.size());
}

bool SealedText::Available()
{
    return SealLibrary::Instance()->Ready();
}

SealResult SealedText::Seal(std::string_view text) const
{
    if (!m_Library->Ready())
        return Failed(SealFailure::Unavailable);
    ErrorQueueMark mark;
    const SealLibrary& library = *m_Library;

    std::string message(kHeaderSize, '\0');
    auto* header = reinterpret_cast<unsigned char*>(message.data());
    std::memcpy(header, kMagic.data(), kMagic.size());
    header[kMagic.size()] = kLayoutHkdf;
    unsigned char* salt = header + kMagic.size() + kVersionSize;
    unsigned char* iv = salt + kSaltSize;

    std::shared_ptr<const PassPhraseKey> key = PassPhraseKeys::Instance().Find(library, m_PassPhrase);
    Keys keys;
    std::string ciphertext;
    std::optional<std::array<unsigned char, kMacSize>> mac;
    bool ok = key != nullptr && RAND_bytes_ex(library.Context(), salt, kSaltSize + kIvSize, 0) == 1
              && DeriveKeys(library, *key, salt, keys)
              && RunCipher(library, true, keys, iv, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                           ciphertext);
    if (ok) {
        message += ciphertext;
        mac = Mac(library, keys, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        ok = mac.has_value();
    }
    if (!ok)
        return Failed(SealFailure::Cipher);
    message.append(reinterpret_cast<const char*>(mac->data()), mac->size());
    return SealResult { SealFailure::None, base64::Encode(message) };
}

SealResult SealedText::Open(std::string_view sealed, SealLayouts layouts) const
{
    if (!m_Library->Ready())
        return Failed(SealFailure::Unavailable);
    ErrorQueueMark mark;
    const SealLibrary& library = *m_Library;

    std::optional<std::string> decoded = base64::DecodeStrict(sealed);
    if (!decoded)
        return Failed(SealFailure::NotBase64);
    const std::string& message = *decoded;
    // At least one cipher block: even empty text is padded to a full block.
    // These cheap checks come first, so that junk never costs a key derivation.
    if (message.size() < kHeaderSize + kBlockSize + kMacSize
        || (message.size() - kHeaderSize - kMacSize) % kBlockSize != 0
        || std::memcmp(message.data(), kMagic.data(), kMagic.size()) != 0)
        return Failed(SealFailure::Malformed);
    const auto layout = static_cast<unsigned char>(message[kMagic.size()]);
    if (layout != kLayoutHkdf && (layout != kLayoutPerMessagePbkdf2 || layouts == SealLayouts::Current))
        return Failed(SealFailure::Malformed);

    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const unsigned char* salt = bytes + kMagic.size() + kVersionSize;
    const unsigned char* iv = salt + kSaltSize;
    const std::size_t signedSize = message.size() - kMacSize;

    Keys keys;
    if (layout == kLayoutHkdf) {
        std::shared_ptr<const PassPhraseKey> key = PassPhraseKeys::Instance().Find(library, m_PassPhrase);
        if (key == nullptr || !DeriveKeys(library, *key, salt, keys))
            return Failed(SealFailure::Cipher);
    } else if (!DeriveLegacyKeys(library, m_PassPhrase, salt, keys)) {
        return Failed(SealFailure::Cipher);
    }
    auto mac = Mac(library, keys, bytes, signedSize);
    if (!mac)
        return Failed(SealFailure::Cipher);
    if (CRYPTO_memcmp(mac->data(), bytes + signedSize, kMacSize) != 0)
        return Failed(SealFailure::Integrity);

    SealResult result;
    if (!RunCipher(library, false, keys, iv, bytes + kHeaderSize, signedSize - kHeaderSize, result.text))
        return Failed(SealFailure::Cipher);
    return result;
}

std::uint64_t SealedText::Stretches()
{
    return g_Stretches.load();
}

int SealedText::Layout(std::string_view sealed)
{
    // The first eight base64 characters (white space skipped) carry the first six bytes.
    std::string head;
    for (char c : sealed) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        head += c;
        if (head.size() == 8)
            break;
    }
    std::optional<std::string> bytes = head.size() == 8 ? base64::DecodeStrict(head) : std::nullopt;
    if (!bytes || bytes->size() < kMagic.size() + kVersionSize
        || std::memcmp(bytes->data(), kMagic.data(), kMagic.size()) != 0)
        return 0;
    return static_cast<unsigned char>((*bytes)[kMagic.size()]);
}

std::string SealedText::DefaultPassPhrase()
{
    std::string phrase;
    for (char piece : { 'W', 'r', '3', 'n', 'f', '0', 'l', 'd', '#' })
        phrase += piece;
    return phrase;
}

} // namespace platform
