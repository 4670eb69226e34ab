#pragma once

#include <memory>
#include <string>

class BAd;

// The user's account with the service: the security token that every call
// carries, tokens made from a name and password, and the per-user settings the
// service keeps (banner switch, advertisement cache version, default
// advertisement).
//
// The default advertisement is shared: copies of an account and every caller
// of AdByDefault() hold it jointly, so a later LoadUserInfo replaces the
// account's advertisement without ever freeing one that someone still uses.
// An account is not guarded; one thread uses it at a time.
class BUser
{
public:
    // Empty name and password; settings unloaded (0, null, 0).
    BUser();
    BUser(std::string userName, std::string password);
    BUser(const BUser& other);
    BUser& operator=(const BUser& other);
    virtual ~BUser();

    // The fixed account the tree works with: name and password from the
    // settings Options/Account/UserName and Options/Account/Password of
    // Config.xml (default "plum7" for both).
    static BUser FixedAccount();

    // A new token: "<name> <password>" encrypted with BCrypto. Throws the
    // exceptions of BCrypto.
    std::string CreateToken() const;

    // The stored security token, Options/Security/Token of Config.xml, read
    // afresh on every call. Throws BConfigException when it is empty, and the
    // exceptions of BConfig when the file or the setting is missing.
    static std::string GetToken();

    // Fetches the user's DataSet with the GetUser operation and sets the
    // settings in order (banner switch, cache version, default advertisement);
    // a failure leaves the settings set before it in place. Throws
    // BConfigException without a token (before any network traffic), the
    // service error handler's HRException for a failed call, and BException
    // "Failed to load XML", "Unable to get ShowAd value", "Unable to get
    // CacheVersion value" or "Unable to get AdByDefault" for a DataSet that
    // lacks what is needed.
    void LoadUserInfo();

    // 1 when the service says banners are shown, else 0.
    int DoShowAd() const { return m_ShowAd; }
    // The default advertisement, or null before LoadUserInfo. The account
    // keeps its share; the returned pointer stays valid for as long as the
    // caller holds it, also across a later LoadUserInfo.
    std::shared_ptr<BAd> AdByDefault() const { return m_AdByDefault; }
    // The advertisement cache version the service expects; 0 until loaded.
    int CacheVersion() const { return m_CacheVersion; }

private:
    // Sets the settings from the text of a user DataSet (steps after the call).
    void ApplyUserInfo(const std::string& dataSet);

    std::string m_UserName;
    std::string m_Password;
    int m_ShowAd;
    std::shared_ptr<BAd> m_AdByDefault;
    int m_CacheVersion;
};
