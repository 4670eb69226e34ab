#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace xml {
class Document;
class Node;
} // namespace xml

// The settings file Config.xml in the data folder:
//
//   <WrenfoldConfig>
//     <LastSettings>...</LastSettings>   values the dialogs remember
//     <Options>...</Options>             values the host or installation provides
//   </WrenfoldConfig>
//
// A setting is addressed by a key relative to its section, e.g. "Security/Token"
// is the text of Options/Security/Token. A key is a list of element names
// (ASCII letters, digits, "_", "-", "." and not starting with a digit, "-" or
// ".") separated by single "/"; any other key never matches, so outside text
// used as a key cannot change what is selected.
//
// Deployment settings, read by the library and never written by it (each falls
// back to its built-in default when Config.xml cannot be read or the element is
// missing or empty):
//
//   Options/Service/Url          the service endpoint URL
//                                (default "http://localhost/WEBService/ZizuzuzuZavurir.asmx")
//   Options/Service/Namespace    the service namespace URI (default "http://tempuri.org/")
//   Options/Service/MaxAnswerBytes       largest answer body taken from the
//                                        service (default 64 MiB)
//   Options/Service/CallDeadlineSeconds  bound on one whole service call
//                                        (default 300)
//   Options/Service/CaFile       PEM file of the certificate authorities that
//                                https endpoints are checked against, instead
//                                of the system's trust store
//   Options/Security/Token       the security token (no default; see BUser::GetToken)
//   Options/Security/PassPhrase  the pass phrase of the string encryption (BCrypto)
//   Options/Account/UserName     the fixed account's user name (default "plum7")
//   Options/Account/Password     the fixed account's password (default "plum7")
//   Options/Upgrade/DownloadHost where the upgrade page's link fetches the
//                                client's setup program ("https://host[:port]";
//                                default: the service endpoint's host)
//
// Copies share one document; nothing reaches the file until Save. A BConfig is
// meant to live for one operation and is not guarded against concurrent use.
class BConfig
{
public:
    // Keys of the deployment settings under Options.
    static constexpr const char* kServiceUrlKey = "Service/Url";
    static constexpr const char* kServiceNamespaceKey = "Service/Namespace";
    static constexpr const char* kServiceMaxAnswerBytesKey = "Service/MaxAnswerBytes";
    static constexpr const char* kServiceCallDeadlineKey = "Service/CallDeadlineSeconds";
    static constexpr const char* kServiceCaFileKey = "Service/CaFile";
    static constexpr const char* kPassPhraseKey = "Security/PassPhrase";
    static constexpr const char* kAccountUserNameKey = "Account/UserName";
    static constexpr const char* kAccountPasswordKey = "Account/Password";
    static constexpr const char* kUpgradeDownloadHostKey = "Upgrade/DownloadHost";

    // Loads Config.xml. Throws BException "Failed to load <path>" with the
    // parser's reason when the file is missing or not well-formed.
    BConfig();
    // Shares `other`'s document.
    BConfig(const BConfig& other);
    BConfig& operator=(const BConfig& other);
    ~BConfig();

    // Writes the document to Config.xml atomically. Throws HRException
    // "Unable to save config file" with the failing result code.
    void Save();

    // The text of LastSettings/<key>. A missing setting is created (with any
    // missing parents), the file is saved at once and "" is returned. Throws
    // BException "Unable to get Config section" for a key that is not a
    // relative element path.
    std::string LastSetting(const std::string& key);
    // Sets the text of an existing LastSettings/<key> (not saved). Throws
    // BException "Unable to get Config section" when there is no such setting.
    void LastSetting(const std::string& key, const std::string& value);
    // The text of Options/<key>. Throws BException "Unable to get Config
    // section" when there is no such setting.
    std::string Options(const std::string& key);
    // Sets the text of an existing Options/<key> (not saved). Throws BException
    // "Unable to get Config section" when there is no such setting.
    void Options(const std::string& key, const std::string& value);

    // The service client's deployment settings, read together. A number that
    // is missing, malformed or not positive is 0, which leaves the client's
    // default in place.
    struct ServiceOptions
    {
        std::string Url;
        std::string Namespace;
        std::size_t MaxAnswerBytes = 0;
        int CallDeadlineSeconds = 0;
        std::string CaFile;
    };

    // Deployment settings (see above). Each reads Config.xml afresh; never
    // throws and never logs.
    static ServiceOptions Service();
    static std::string ServiceUrl();
    static std::string ServiceNamespace();
    static std::string CryptoPassPhrase();
    static std::string AccountUserName();
    static std::string AccountPassword();
    // "" when not set: the caller falls back to the service endpoint's host.
    static std::string UpgradeDownloadHost();

    // Whether `key` is a relative element path that may be looked up.
    static bool IsValidKey(const std::string& key);

private:
    void Load();
    // The element of `section`/<key>, or an empty node for a missing setting
    // or an invalid key.
    xml::Node Find(const char* section, const std::string& key) const;
    // The text of Options/<key>, or `fallback` when the file cannot be read
    // or the setting is missing or empty.
    static std::string Deployment(const char* key, std::string fallback);

    std::shared_ptr<xml::Document> m_XMLConfig;
};
