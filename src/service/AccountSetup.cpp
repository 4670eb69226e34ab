/*
 * Reads, checks, saves and tries out the settings that sign this library in to the bookmark
 * service. Stored gathers the URL, namespace and CA file from BConfig and the token from
 * Config.xml. UrlProblem and CredentialsProblem return an empty string when input is acceptable,
 * and otherwise a sentence to show the user. Save writes those settings into Config.xml and
 * installs the bookmark stylesheet. TestConnection repeats the URL check, calls Login on a proxy
 * built from the settings, and turns every result, including exceptions, into an Outcome with a
 * message.
 */
#include "service/AccountSetup.h"

#include "foundation/BConfig.h"
#include "foundation/BException.h"
#include "foundation/BUtil.h"
#include "foundation/HRException.h"
#include "platform/FileSystem.h"
#include "service/BUser.h"
#include "service/CZizuzuzuZavurirT.h"
#include "service/Url.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kUnit = "AccountSetup";
constexpr const char* kRoot = "WrenfoldConfig";
// What the reference service answers for a token that does not sign in.
constexpr const char* kRefusedToken = "Unknown or malformed token";

// For "Security/Token" this gives "//WrenfoldConfig/Options/Security/Token".
std::string OptionsPath(const char* key)
{
    return std::string("//WrenfoldConfig/Options/") + key;
}

// An empty value writes nothing. It neither creates nor clears the node, so with Write::Update a
// blank field keeps what the file already holds.
void SetOption(xml::Document& config, const char* key, const std::string& value)
{
    if (!value.empty())
        BUtil::CreateNode(&config, OptionsPath(key)).SetText(value);
}

// A URL with host "host" and port 8080 gives "host:8080".
std::string Where(const Url& url)
{
    return fmt::format("{}:{}", url.HostName(), url.Port());
}

// The message inside a "<ServiceException>...</ServiceException>" answer, or
// the answer itself when it is not one.
std::string ServiceMessage(const std::string& answer)
{
    // Text that is not XML, or XML with another root, comes back unchanged.
    xml::Document document;
    if (document.LoadXml(answer))
        if (xml::Node root = document.Root(); root && root.Name() == "ServiceException")
            return root.Text();
    return answer;
}

} // namespace

// Token stays empty when Config.xml is missing, does not parse, or has no token node. The other
// fields come from BConfig::Service() whatever the file holds.
AccountSetup::Settings AccountSetup::Stored()
{
    Settings stored;
    const BConfig::ServiceOptions service = BConfig::Service();
    stored.Url = service.Url;
    stored.Namespace = service.Namespace;
    stored.CaFile = service.CaFile;
    xml::Document config;
    if (config.Load(BUtil::GetWrenfoldPath() + "Config.xml"))
        if (xml::Node token = config.SelectSingleNode(OptionsPath("Security/Token")))
            stored.Token = token.Text();
    return stored;
}

// The checks run in order and only the first problem is reported.
std::string AccountSetup::UrlProblem(const std::string& url)
{
    if (url.empty())
        return "Enter the service URL.";
    const auto parsed = ::Url::Parse(url);
    if (!parsed || parsed->HostName().empty())
        return fmt::format("The service URL is not valid. It looks like http://HOST:PORT{}.",
                           CZizuzuzuZavurirT::kServicePath);
    if (parsed->Scheme() != "http" && parsed->Scheme() != "https")
        return "The service URL must start with http:// or https://.";
    // Settings and messages show the URL: a password has no place in it.
    if (!parsed->UserName().empty() || !parsed->Password().empty())
        return "The service URL must not hold a user name or password; enter them below.";
    return {};
}

// Any byte up to 0x20 is refused, which covers the space, tab and the control characters.
std::string AccountSetup::CredentialsProblem(const std::string& userName, const std::string& password)
{
    if (userName.empty())
        return "Enter the user name.";
    // The token separates the name from the password by a blank.
    if (std::any_of(userName.begin(), userName.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
        return "A user name holds no blanks.";
    if (password.empty())
        return "Enter the password.";
    return {};
}

std::string AccountSetup::MakeToken(const std::string& userName, const std::string& password)
{
    return BUser(userName, password).CreateToken();
}

void AccountSetup::Save(const Settings& settings, Write how)
{
    const std::string folder = BUtil::GetWrenfoldPath();
    const std::string path = folder + "Config.xml";
    xml::Document config;
    // Update keeps every other node of an existing file. Replace, or a missing file, starts from
    // an empty WrenfoldConfig root. A file that fails to load, or has another root, throws before
    // anything is written.
    if (how == Write::Update && platform::FileExists(path)) {
        if (!config.Load(path))
            BException("Failed to load " + path, kUnit, __LINE__, config.ParseErrorReason()).Throw();
        if (config.Root().Name() != kRoot)
            BException("Unable to get Config section", kUnit, __LINE__, "").Throw();
    } else {
        config.AppendChild(config.CreateElement(kRoot));
    }
    // LastSettings is ensured even though nothing below fills it.
    BUtil::CreateNode(&config, "//WrenfoldConfig/LastSettings");
    BUtil::CreateNode(&config, "//WrenfoldConfig/Options");
    SetOption(config, BConfig::kServiceUrlKey, settings.Url);
    SetOption(config, BConfig::kServiceNamespaceKey, settings.Namespace);
    SetOption(config, BConfig::kServiceCaFileKey, settings.CaFile);
    SetOption(config, "Security/Token", settings.Token);

    try {
        std::filesystem::create_directories(folder);
        // The token is the user's credential.
        config.Save(path, platform::FileAccess::OwnerOnly);
        const std::string stylesheet = folder + "BookmarkTree.xsl";
        const std::string shipped = BUtil::GetLibraryPath() + "BookmarkTree.xsl";
        // The stylesheet is not copied onto itself. Update installs it only when it is missing,
        // while Replace always overwrites it.
        if (stylesheet != shipped && (how == Write::Replace || !platform::FileExists(stylesheet)))
            platform::WriteFileAtomically(stylesheet, platform::ReadWholeFile(shipped));
    } catch (const xml::Error& error) {
        HRException("Unable to save config file", kUnit, __LINE__, BException::GetError(error.HResult()), error.HResult())
            .Throw();
    } catch (const std::system_error& error) {
        const HRESULT hr = hresult::FromErrno(error.code().value());
        HRException("Unable to save config file", kUnit, __LINE__, error.what(), hr).Throw();
    }
}

// Nothing derived from std::exception escapes; every failure becomes a Check.
AccountSetup::Check AccountSetup::TestConnection(const Settings& settings, int maxDeadlineMs)
{
    try {
        if (std::string problem = UrlProblem(settings.Url); !problem.empty())
            return { Outcome::BadUrl, problem };
        if (settings.Token.empty())
            return { Outcome::SignInRefused, "There is nothing to sign in with: enter a user name and password, or a token." };
        // UrlProblem has already parsed this URL successfully, so the dereference holds.
        const Url url = *::Url::Parse(settings.Url);

        // The stored service options are the base, and only non-empty fields of `settings`
        // override them.
        BConfig::ServiceOptions options = BConfig::Service();
        options.Url = settings.Url;
        if (!settings.Namespace.empty())
            options.Namespace = settings.Namespace;
        if (!settings.CaFile.empty())
            options.CaFile = settings.CaFile;
        CZizuzuzuZavurirT proxy(options);
        // A positive maxDeadlineMs caps the call. For example, with maxDeadlineMs 5000 and a proxy
        // deadline of 30000, the call gets 5000. The cap is also applied when no call deadline is
        // configured.
        if (maxDeadlineMs > 0 && (options.CallDeadlineSeconds <= 0 || proxy.Deadline() > maxDeadlineMs))
            proxy.Deadline(maxDeadlineMs);

        std::int32_t succeed = 0;
        CZizuzuzuZavurirT::String answer;
        const HRESULT hr = proxy.Login(settings.Token, succeed, answer);
        // A negative status means no HTTP answer arrived, which makes the service Unreachable. A
        // SOAP fault, a non-200 status and any other failure are then told apart, in that order.
        if (hresult::Failed(hr)) {
            if (proxy.StatusCode() < 0)
                return { Outcome::Unreachable,
                         fmt::format("Cannot reach the service at {}: {}. Check that it runs and that the URL is right.",
                                     Where(url), proxy.ErrorText()) };
            if (proxy.ClientError() == SOAPCLIENT_SOAPFAULT)
                return { Outcome::ServiceFailed, fmt::format("The service at {} failed: {}", Where(url),
                                                             proxy.Fault().String.empty() ? proxy.ErrorText()
                                                                                          : proxy.Fault().String) };
            if (proxy.StatusCode() != 200)
                return { Outcome::ServiceFailed,
                         fmt::format("{} answered with HTTP status {}, not as the bookmark service. Check the URL's path.",
                                     Where(url), proxy.StatusCode()) };
            return { Outcome::ServiceFailed,
                     fmt::format("{} did not answer as the bookmark service ({}). Check the URL.", Where(url),
                                 proxy.ErrorText()) };
        }
        // A missing answer counts as empty text.
        const std::string text = answer.value_or(std::string());
        // Only the reference service's refused-token text falls through to SignInRefused; any
        // other service exception becomes ServiceFailed.
        if (text.find("ServiceException") != std::string::npos) {
            const std::string message = ServiceMessage(text);
            if (message != kRefusedToken)
                return { Outcome::ServiceFailed, fmt::format("The service at {} refused the call: {}", Where(url), message) };
        } else if (succeed == 1) {
            return { Outcome::Connected, fmt::format("Connected: the service at {} accepted the sign-in.", Where(url)) };
        }
        // This is reached for a refused token, or for a clean answer whose succeed flag is not 1.
        return { Outcome::SignInRefused,
                 "The service refused the sign-in: the user name and password (or the token) are not right." };
    } catch (const std::exception& error) {
        // Exceptions can come from option reading, proxy construction or the call itself.
        return { Outcome::ServiceFailed, std::string("The connection could not be tested: ") + error.what() };
    }
}
