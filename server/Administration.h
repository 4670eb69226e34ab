#pragma once

#include "server/Authenticator.h"
#include "server/Storage.h"
#include "server/TokenCipher.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace server {

// A refused administrative command; the message is meant for the operator.
class AdministrationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The operator's commands on the store, shared by the command line and tests.
class Administration
{
public:
    Administration(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher);

    // Adds a user and returns the security token to put into the client's
    // settings. Throws AdministrationError for a bad name or a taken one.
    std::string AddUser(const std::string& name, const std::string& password);

    // Stores an advertisement and returns its id; binds it to `folderId` when given.
    std::int64_t AddAd(const std::string& picture, const std::string& link, const std::string& description,
                       const std::optional<std::string>& folderId, std::optional<int> categoryId = std::nullopt);

    // Changes the settings GetUser reports; a missing value stays as it is.
    void SetUser(const std::string& name, std::optional<bool> showBanner, std::optional<int> cacheVersion,
                 std::optional<std::int64_t> defaultAd);

    // The version UpdateUserVersion answers with.
    void SetServiceVersion(const std::string& version);

    struct Demo
    {
        std::string name;
        std::string token;
    };
    // Makes (or renews) the user "demo" with a fresh random password, a small
    // tree and an animated GIF advertisement as its default and its first
    // folder's ad; returns the user's name and token.
    Demo SeedDemo();

private:
    UserRecord RequireUser(const std::string& name);

    std::shared_ptr<Storage> m_Storage;
    std::shared_ptr<const TokenCipher> m_Cipher;
    Authenticator m_Auth;
};

} // namespace server
