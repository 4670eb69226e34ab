/*
 * Turns client tokens into stored users. A token is a cipher-sealed "name password" string. Open
 * decrypts and splits it, CheckPassword verifies the password against the stored hash, and
 * Authenticate runs both behind a cache keyed by the token's SHA-256 digest. Failures are counted
 * per user name in m_Users and per peer address in m_Addresses. Those are asked before decrypting
 * or verifying, and an empty peer skips address tracking.
 */
#include "server/Authenticator.h"

#include "server/PasswordHash.h"
#include "server/TextRules.h"

#include <openssl/evp.h>

namespace server {
namespace {

// Cache size at which all remembered tokens are dropped at once.
constexpr std::size_t kMaxRemembered = 10000;

std::string Digest(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot hash a token");
    // Returns the raw digest bytes, used as the cache key so the token text itself is never kept
    // in the map.
    return std::string(reinterpret_cast<const char*>(digest), size);
}

} // namespace

bool IsValidUserName(std::string_view name)
{
    if (name.empty() || name.size() > 64 || !IsValidUtf8(name))
        return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        // Rejects space and everything below it, plus DEL; a space in a name would also break the
        // split at the first blank in Open.
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

Authenticator::Authenticator(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher)
    : Authenticator(std::move(storage), std::move(cipher), Options{})
{
}

Authenticator::Authenticator(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher, Options options)
    : m_Storage(std::move(storage)), m_Cipher(std::move(cipher)), m_Users(options.perUser), m_Addresses(options.perAddress)
{
}

std::optional<Credentials> Authenticator::Open(std::string_view token, std::string_view peer)
{
    // A blocked address is refused before any decryption, and a failed token counts against the
    // address only when a peer is given.
    if (!peer.empty() && !m_Addresses.Allowed(peer))
        return std::nullopt;
    std::optional<Credentials> credentials = Open(token);
    if (!credentials && !peer.empty())
        m_Addresses.Failed(peer);
    return credentials;
}

bool Authenticator::CheckPassword(const UserRecord& user, std::string_view password, std::string_view peer)
{
    // Either throttle refuses before the hash is verified, so a blocked name or address costs no
    // hashing.
    if (!m_Users.Allowed(user.name) || (!peer.empty() && !m_Addresses.Allowed(peer)))
        return false;
    if (PasswordHash::Verify(password, user.passwordHash)) {
        m_Users.Succeeded(user.name);
        return true;
    }
    m_Users.Failed(user.name);
    if (!peer.empty())
        m_Addresses.Failed(peer);
    return false;
}

std::optional<Credentials> Authenticator::Open(std::string_view token) const
{
    if (token.empty() || token.size() > kMaxTokenLength)
        return std::nullopt;
    std::optional<std::string> plain;
    if (platform::SealedText::Layout(token) == 1) {
        // Tokens of the first layout cost a full key derivation each; one at
        // a time, so forged ones can take at most one core.
        std::lock_guard lock(m_LegacyMutex);
        plain = m_Cipher->Decrypt(token);
    } else {
        plain = m_Cipher->Decrypt(token);
    }
    if (!plain)
        return std::nullopt;
    // The first space ends the name and the rest is the password, spaces included; for example,
    // "ann a b" gives name "ann" and password "a b".
    std::size_t blank = plain->find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    Credentials credentials{ plain->substr(0, blank), plain->substr(blank + 1) };
    if (!IsValidUserName(credentials.name))
        return std::nullopt;
    return credentials;
}

std::string Authenticator::MakeToken(std::string_view name, std::string_view password) const
{
    // Builds the "name password" layout that Open splits at the first blank.
    return m_Cipher->Encrypt(std::string(name) + " " + std::string(password));
}

std::optional<UserRecord> Authenticator::Authenticate(const std::optional<std::string>& token, std::string_view peer)
{
    if (!token || token->empty() || token->size() > kMaxTokenLength)
        return std::nullopt;
    const std::string key = Digest(*token);
    std::optional<Remembered> remembered;
    {
        std::lock_guard lock(m_Mutex);
        auto found = m_Checked.find(key);
        if (found != m_Checked.end())
            remembered = found->second;
    }
    // A cached entry counts only while the stored user still has the same password hash; otherwise
    // it is removed and the full check runs. The lock is not held during FindUser.
    if (remembered) {
        std::optional<UserRecord> user = m_Storage->FindUser(remembered->userId);
        if (user && user->passwordHash == remembered->passwordHash)
            return user;
        std::lock_guard lock(m_Mutex);
        m_Checked.erase(key);
    }

    std::optional<Credentials> credentials = Open(*token, peer);
    if (!credentials)
        return std::nullopt;
    std::optional<UserRecord> user = m_Storage->FindUser(credentials->name);
    // An unknown name counts against the address only, since there is no user to charge.
    if (!user) {
        if (!peer.empty())
            m_Addresses.Failed(peer);
        return std::nullopt;
    }
    if (!CheckPassword(*user, credentials->password, peer))
        return std::nullopt;

    std::lock_guard lock(m_Mutex);
    // A crude bound: forgetting everything only costs one more check per client.
    if (m_Checked.size() >= kMaxRemembered)
        m_Checked.clear();
    // Stores the user id and password hash, not the password, so a later hit skips decryption and
    // hash verification.
    m_Checked[key] = Remembered{ user->id, user->passwordHash };
    return user;
}

} // namespace server
