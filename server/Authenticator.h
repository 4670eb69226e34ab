#pragma once

#include "server/LoginThrottle.h"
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
// Failed sign-ins are slowed down per user name and per client address
// (LoginThrottle); a token already checked is never held up by them.
class Authenticator
{
public:
    struct Options
    {
        LoginThrottle::Options perUser;
        // An address may be shared by many users (a NAT), so it gets more room.
        LoginThrottle::Options perAddress{ .freeFailures = 50 };
    };

    Authenticator(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher);
    Authenticator(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher, Options options);

    // The user the token belongs to; nullopt for a null, unknown, malformed or
    // outdated token, or while its user or `peer` (the client's address) is
    // shut out after failures. Never throws for bad tokens; StorageError passes through.
    std::optional<UserRecord> Authenticate(const std::optional<std::string>& token, std::string_view peer = {});

    // The credentials inside `token`, nullopt when it does not open.
    std::optional<Credentials> Open(std::string_view token) const;
    // Open for a request from `peer`: nullopt too while `peer` is shut out,
    // and a token that does not open counts as a failure of `peer`.
    std::optional<Credentials> Open(std::string_view token, std::string_view peer);
    // Whether `password` is `user`'s; false too while the user or `peer` is
    // shut out (without checking). Counts the outcome.
    bool CheckPassword(const UserRecord& user, std::string_view password, std::string_view peer);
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
    LoginThrottle m_Users;
    LoginThrottle m_Addresses;
    std::mutex m_Mutex;
    std::unordered_map<std::string, Remembered> m_Checked;
    mutable std::mutex m_LegacyMutex;
};

// True for a name a user may have: 1 to 64 bytes of valid UTF-8 without blanks
// or control characters (the token separates name and password by a blank).
bool IsValidUserName(std::string_view name);

} // namespace server
