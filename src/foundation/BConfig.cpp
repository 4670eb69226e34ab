/*
 * Wraps Config.xml as a shared XML document that instances read and edit, plus static readers of
 * deployment settings that each parse the file afresh. Every lookup passes IsValidKey before a key
 * goes into an XPath under //WrenfoldConfig/LastSettings or /Options, so an invalid key finds
 * nothing. Instance edits stay in memory until Save, except that LastSetting saves at once when it
 * creates a missing key. The static readers never throw: a missing file, element or text yields a
 * fallback.
 */
#include "foundation/BConfig.h"

#include "foundation/BException.h"
#include "foundation/BUtil.h"
#include "foundation/HRException.h"
#include "platform/FileSystem.h"
#include "platform/SealedText.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <utility>

namespace {

constexpr const char* kUnit = "BConfig";
constexpr const char* kFileName = "Config.xml";
constexpr const char* kLastSettings = "LastSettings";
constexpr const char* kOptions = "Options";

std::string ConfigPath()
{
    return BUtil::GetWrenfoldPath() + kFileName;
}

std::string SectionPath(const char* section, const std::string& key)
{
    return std::string("//WrenfoldConfig/") + section + "/" + key;
}

// Name rules for one step of a key: a letter or underscore first, then also digits, hyphens and
// dots.
bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The fallback pass phrase, put together at run time so that it does not sit
// in the binary as one string. Deployments set their own under
// Options/Security/PassPhrase.
} // namespace

BConfig::BConfig()
{
    // Load either throws or assigns the document, so a constructed BConfig holds one.
    Load();
}

// Defaulted copies share the same shared_ptr document, so an edit through one copy is seen by all.
BConfig::BConfig(const BConfig& other) = default;

BConfig& BConfig::operator=(const BConfig& other) = default;

BConfig::~BConfig() = default;

void BConfig::Load()
{
    auto document = std::make_shared<xml::Document>();
    const std::string path = ConfigPath();
    if (!document->Load(path))
        BException("Failed to load " + path, kUnit, __LINE__, document->ParseErrorReason()).Throw();
    m_XMLConfig = std::move(document);
}

void BConfig::Save()
{
    try {
        // The file holds the security token.
        m_XMLConfig->Save(ConfigPath(), platform::FileAccess::Private);
    } catch (const xml::Error& error) {
        HRException("Unable to save config file", kUnit, __LINE__, BException::GetError(error.HResult()),
                    error.HResult())
            .Throw();
    }
}

bool BConfig::IsValidKey(const std::string& key)
{
    // Walks the key once, with atStepStart marking that the next character begins a step;
    // "Security/Token" passes, while "a//b", "1a", "a/" and "" fail.
    bool atStepStart = true;
    for (char c : key) {
        if (c == '/') {
            if (atStepStart)
                return false; // empty step: leading "/", "//" or a lone "/"
            atStepStart = true;
        } else if (atStepStart) {
            if (!IsNameStart(c))
                return false;
            atStepStart = false;
        } else if (!IsNameChar(c)) {
            return false;
        }
    }
    return !atStepStart; // also rejects "" and a trailing "/"
}

xml::Node BConfig::Find(const char* section, const std::string& key) const
{
    // An invalid key gives an empty node, the same as a missing setting; callers that must tell
    // them apart check IsValidKey again.
    if (!IsValidKey(key))
        return {};
    return m_XMLConfig->SelectSingleNode(SectionPath(section, key));
}

std::string BConfig::LastSetting(const std::string& key)
{
    xml::Node node = Find(kLastSettings, key);
    if (!node) {
        // Only a valid but missing key is created: "Dialog/Width" creates
        // LastSettings/Dialog/Width, saves the file and returns its empty text.
        if (!IsValidKey(key))
            BException("Unable to get Config section", kUnit, __LINE__, "").Throw();
        node = BUtil::CreateNode(m_XMLConfig.get(), SectionPath(kLastSettings, key));
        Save();
    }
    return node.Text();
}

void BConfig::LastSetting(const std::string& key, const std::string& value)
{
    xml::Node node = Find(kLastSettings, key);
    if (!node)
        BException("Unable to get Config section", kUnit, __LINE__, "").Throw();
    node.SetText(value);
}

std::string BConfig::Options(const std::string& key)
{
    xml::Node node = Find(kOptions, key);
    if (!node)
        BException("Unable to get Config section", kUnit, __LINE__, "").Throw();
    return node.Text();
}

void BConfig::Options(const std::string& key, const std::string& value)
{
    xml::Node node = Find(kOptions, key);
    if (!node)
        BException("Unable to get Config section", kUnit, __LINE__, "").Throw();
    node.SetText(value);
}

std::string BConfig::Deployment(const char* key, std::string fallback)
{
    // Read quietly: the service client and the encryption must work (and must
    // not fill the error log) on an installation that leaves these out.
    xml::Document document;
    // A private document read per call: it ignores unsaved edits of any BConfig instance, and a
    // load failure throws nothing.
    if (!document.Load(ConfigPath()))
        return fallback;
    xml::Node node = document.SelectSingleNode(SectionPath(kOptions, key));
    if (!node)
        return fallback;
    std::string value = node.Text();
    // An element that exists but holds no text also takes the fallback.
    return value.empty() ? fallback : value;
}

BConfig::ServiceOptions BConfig::Service()
{
    xml::Document document;
    const bool loaded = document.Load(ConfigPath());
    // A missing key, or any key when the file did not load, reads as "".
    auto text = [&](const char* key) -> std::string {
        xml::Node node = loaded ? document.SelectSingleNode(SectionPath(kOptions, key)) : xml::Node();
        return node ? node.Text() : std::string();
    };
    // Digits only, below `limit`; anything else is 0 (the default).
    auto number = [&](const char* key, unsigned long long limit) -> unsigned long long {
        const std::string value = text(key);
        unsigned long long result = 0;
        // At most 18 digits keeps the value below 10^18, so the running product cannot overflow;
        // "300" gives 300, while "30s", "-5" or a 19-digit value give 0.
        if (value.empty() || value.size() > 18)
            return 0;
        for (char c : value) {
            if (c < '0' || c > '9')
                return 0;
            result = result * 10 + static_cast<unsigned>(c - '0');
        }
        // Values above the limit also become 0: 1 << 40 bytes for the answer size and 86400
        // seconds for the deadline.
        return result <= limit ? result : 0;
    };
    ServiceOptions options;
    options.Url = text(kServiceUrlKey);
    // Unlike the numbers, the text settings get their defaults here, the same ones ServiceUrl and
    // ServiceNamespace use.
    if (options.Url.empty())
        options.Url = "http://localhost/WEBService/ZizuzuzuZavurir.asmx";
    options.Namespace = text(kServiceNamespaceKey);
    if (options.Namespace.empty())
        options.Namespace = "http://tempuri.org/";
    options.MaxAnswerBytes = static_cast<std::size_t>(number(kServiceMaxAnswerBytesKey, std::size_t { 1 } << 40));
    options.CallDeadlineSeconds = static_cast<int>(number(kServiceCallDeadlineKey, 24 * 3600));
    options.CaFile = text(kServiceCaFileKey);
    return options;
}

std::string BConfig::ServiceUrl()
{
    return Deployment(kServiceUrlKey, "http://localhost/WEBService/ZizuzuzuZavurir.asmx");
}

std::string BConfig::ServiceNamespace()
{
    return Deployment(kServiceNamespaceKey, "http://tempuri.org/");
}

std::string BConfig::CryptoPassPhrase()
{
    return Deployment(kPassPhraseKey, platform::SealedText::DefaultPassPhrase());
}

std::string BConfig::AccountUserName()
{
    return Deployment(kAccountUserNameKey, "plum7");
}

std::string BConfig::AccountPassword()
{
    return Deployment(kAccountPasswordKey, "plum7");
}

std::string BConfig::UpgradeDownloadHost()
{
    return Deployment(kUpgradeDownloadHostKey, "");
}
