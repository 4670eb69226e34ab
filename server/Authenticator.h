#pragma once

#include "server/Storage.h"
#include "server/TokenCipher.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

// The name and password a token carries.
struct Credentials
{
    std::string name;
    std::string password;
};

// Tells who sent a request. A token is the client's encrypted "NAME PASSWORD";
// it is opened with the pass phrase and the password is checked against the
// user's stored hash. Tokens already checked are remembered (by their SHA-256,
// with the hash they were checked against), so a client pays for the key
// derivation once, and a changed password or removed user ends the token at once.
class Authenticator
{
public:
    Authenticator(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher);

    // The user the token belongs to; nullopt for a null, unknown, malformed or
    // outdated token. Never throws for bad tokens; StorageError passes through.
    std::optional<UserRecord> Authenticate(const std::optional<std::string>& token);

    // The credentials inside `token`, nullopt when it does not open.
    std::optional<Credentials> Open(std::string_view token) const;
    // A token for `name` and `password`, as the client library makes it.
    std::string MakeToken(std::string_view name, std::string_view password) const;

    // Tokens longer than this are refused without any work.
    static constexpr std::size_t kMaxTokenLength = 4096;

private:
    struct Remembered
    {
        std::int64_t userId;
        std::string passwordHash;
    };

    std::shared_ptr<Storage> m_Storage;
    std::shared_ptr<const TokenCipher> m_Cipher;
    std::mutex m_Mutex;
    std::unordered_map<std::string, Remembered> m_Checked;
    mutable std::mutex m_LegacyMutex;
};

// True for a name a user may have: 1 to 64 bytes of valid UTF-8 without blanks
// or control characters (the token separates name and password by a blank).
bool IsValidUserName(std::string_view name);

} // namespace server
