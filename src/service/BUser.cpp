/*
 * Builds accounts, makes and reads security tokens, and loads the per-user settings the service
 * keeps. LoadUserInfo reads the stored token first, calls GetUser through a proxy set up from the
 * deployment settings, and passes the HRESULT to the service error handler. Only then does
 * ApplyUserInfo parse the DataSet and set the banner switch, the cache version and the default
 * advertisement, in that order. BUtil::GetServiceVersion follows the same order: token, then call,
 * then handler.
 */
#include "service/BUser.h"

#include "ads/BAd.h"
#include "foundation/BConfig.h"
#include "foundation/BConfigException.h"
#include "foundation/BCrypto.h"
#include "foundation/BException.h"
#include "foundation/BUtil.h"
#include "service/CZizuzuzuZavurirT.h"
#include "xml/Document.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace {

constexpr const char* kUnit = "BUser";

// Leading white space, an optional sign and decimal digits; 0 without digits,
// clamped to the int range.
int LeadingInt(const std::string& text)
{
    // strtoll skips leading white space and stops at the first non-digit. For example, "  42abc"
    // gives 42, "" gives 0, and "99999999999" gives INT_MAX after the clamp below.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

BUser::BUser() : m_ShowAd(0), m_CacheVersion(0)
{
}

BUser::BUser(std::string userName, std::string password)
    : m_UserName(std::move(userName)), m_Password(std::move(password)), m_ShowAd(0), m_CacheVersion(0)
{
}

BUser::BUser(const BUser& other) = default;

BUser& BUser::operator=(const BUser& other) = default;

BUser::~BUser() = default;

BUser BUser::FixedAccount()
{
    return BUser(BConfig::AccountUserName(), BConfig::AccountPassword());
}

std::string BUser::CreateToken() const
{
    return BCrypto().Encrypt(m_UserName + " " + m_Password);
}

std::string BUser::GetToken()
{
    std::string token = BConfig().Options("Security/Token");
    // An empty setting counts as no token. Callers therefore fail here, before any proxy or
    // connection exists.
    if (token.empty())
        throw BConfigException();
    return token;
}

void BUser::ApplyUserInfo(const std::string& dataSet)
{
    xml::Document document;
    if (!document.LoadXml(dataSet))
        BException("Failed to load XML", kUnit, __LINE__, "").Throw();

    xml::Node showBanner = document.SelectSingleNode("//DataSet/Users/ShowBanner");
    if (!showBanner)
        BException("Unable to get ShowAd value", kUnit, __LINE__, "").Throw();
    // Only the exact text "true" gives 1. "True", "1" or an empty element give 0.
    m_ShowAd = showBanner.Text() == "true" ? 1 : 0;

    xml::Node cacheVersion = document.SelectSingleNode("//DataSet/Users/CacheVersion");
    if (!cacheVersion)
        BException("Unable to get CacheVersion value", kUnit, __LINE__, "").Throw();
    // A cache version of "12" gives 12. Text with no leading digits gives 0 rather than an error.
    m_CacheVersion = LeadingInt(cacheVersion.Text());

    xml::Node ad = document.SelectSingleNode("//DataSet/Ad");
    if (!ad)
        BException("Unable to get AdByDefault", kUnit, __LINE__, "").Throw();
    // Filled before it is stored, so a failure keeps the previous advertisement;
    // whoever still holds the previous one keeps it alive.
    auto fresh = std::make_shared<BAd>();
    fresh->Apply(ad.Xml());
    m_AdByDefault = std::move(fresh);
}

void BUser::LoadUserInfo()
{
    // The token is read before the proxy is built, so a missing token stops the call before any
    // network traffic.
    const std::string token = GetToken();
    CZizuzuzuZavurirT proxy(BConfig::Service());
    CZizuzuzuZavurirT::String result;
    const HRESULT hr = proxy.GetUser(token, result);
    // The handler is passed the proxy so it can report the proxy's state for a failed call.
    // Parsing below runs only when the handler returns.
    BException::HandleServiceError_(hr, "Unable to get User Info", kUnit, __LINE__, result, proxy);
    // A nil answer becomes "", which LoadXml rejects, giving "Failed to load XML".
    ApplyUserInfo(result.value_or(std::string()));
}

// Defined here rather than with the other utilities because it needs the
// account's token and the service proxy.
std::string BUtil::GetServiceVersion(const std::string& userVersion)
{
    const std::string token = BUser::GetToken();
    CZizuzuzuZavurirT proxy(BConfig::Service());
    CZizuzuzuZavurirT::String result;
    const HRESULT hr = proxy.UpdateUserVersion(token, userVersion, result);
    BException::HandleServiceError_(hr, "Unable to get User Info", "BUtil", __LINE__, result, proxy);
    // A nil answer from the service is returned as an empty string.
    return result.value_or(std::string());
}
