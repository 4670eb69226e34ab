/*
 * Tests the client-side BUser account and BUtil::GetServiceVersion against a ScriptedHttpServer,
 * which answers with queued responses in order and records each request. One more test runs them
 * against the reference server assembled from the server library. Fixture tests first write
 * Config.xml into a temporary data folder, pointing the client at the scripted server with a
 * token. Helpers then wrap a DataSet document, escaped as text, inside a SOAP GetUser reply.
 * Together the tests check how tokens are made, how config is read, how DataSet values are parsed,
 * the error each missing value raises, partial updates, sharing of the default ad, and service and
 * transport failures.
 */
#include "service/BUser.h"

#include "ads/BAd.h"
#include "foundation/BConfigException.h"
#include "foundation/BCrypto.h"
#include "foundation/BException.h"
#include "foundation/BUtil.h"
#include "platform/Base64.h"
#include "foundation/HRException.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDataFolder.h"

#include "server/Administration.h"
#include "server/HttpServer.h"
#include "server/RequestLog.h"
#include "server/SqliteStorage.h"
#include "server/TokenCipher.h"
#include "server/ZavurirService.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using testing_support::ScriptedHttpServer;
using testing_support::TempDataFolder;

namespace {

// Used in both Config.xml and the replies. The request check later expects the SOAPAction to be
// this namespace followed directly by the method name.
constexpr const char* kNamespace = "urn:larkspur:test";

// Escapes only < > and &, which is enough for element text but not for attribute values.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

// Settings that point the client at `url` with `token`.
void Configure(const TempDataFolder& folder, const std::string& url, const std::string& token,
               const std::string& serviceNamespace = kNamespace)
{
    // The token is escaped because tests pass tokens containing & and <. The url and namespace are
    // inserted as they are.
    folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Security><Token>" + Escaped(token)
                                   + "</Token></Security><Service><Url>" + url + "</Url><Namespace>" + serviceNamespace
                                   + "</Namespace></Service></Options></WrenfoldConfig>");
}

std::string Envelope(const std::string& body)
{
    // Declares the xsi prefix so replies can mark a result with xsi:nil.
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>"
        + body + "</soap:Body></soap:Envelope>";
}

// A GetUser answer whose result is `dataSet` (escaped as element text).
std::string GetUserReply(const std::string& dataSet)
{
    // The DataSet is escaped, so it travels as the text of GetUserResult rather than as child
    // elements. The client must unescape it and then parse it as XML.
    return ScriptedHttpServer::Response(200, Envelope(std::string("<GetUserResponse xmlns=\"") + kNamespace
                                                      + "\"><GetUserResult>" + Escaped(dataSet)
                                                      + "</GetUserResult></GetUserResponse>"));
}

std::string DataSet(const std::string& showBanner, const std::string& cacheVersion, const std::string& link,
                    const std::string& picture = "QUJD")
{
    // The ad ID is fixed at 31. Link and picture are inserted raw, so callers pass text that is
    // already escaped, such as &amp;.
    return "<DataSet><Users><Name>plum7</Name><ShowBanner>" + showBanner + "</ShowBanner><CacheVersion>" + cacheVersion
        + "</CacheVersion></Users><Ad><ID>31</ID><Link>" + link + "</Link><Description>Default ad</Description>"
        + "<Picture>" + picture + "</Picture></Ad></DataSet>";
}

std::string PictureOf(const BAd& ad)
{
    // The picture is returned as a byte pointer and a size. Copying it into a std::string with
    // that size keeps any NUL bytes for comparison.
    return std::string(reinterpret_cast<const char*>(ad.GetPicture()), ad.GetPictureSize());
}

// Runs `action` and returns the BException it throws (failing when none).
template <typename Exception = BException>
Exception Thrown(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& ex) {
        return ex;
    }
    ADD_FAILURE() << "nothing was thrown";
    throw std::logic_error("expected an exception");
}

class BUserService : public ::testing::Test
{
protected:
    // Runs after the members are constructed, so every fixture test starts with a config that
    // points at this server with token "tok-1".
    void SetUp() override { Configure(m_Folder, m_Server.Url(), "tok-1"); }

    TempDataFolder m_Folder;
    ScriptedHttpServer m_Server;
};

} // namespace

TEST(BUser, ANewAccountHasNoSettingsLoaded)
{
    BUser user("name", "password");
    // Before any LoadUserInfo, the flag and cache version are 0 and there is no ad.
    EXPECT_EQ(user.DoShowAd(), 0);
    EXPECT_EQ(user.AdByDefault(), nullptr);
    EXPECT_EQ(user.CacheVersion(), 0);
}

TEST(BUser, CreateTokenEncryptsTheNameABlankAndThePassword)
{
    TempDataFolder folder;
    BUser user("plum7", "plum7");
    const std::string token = user.CreateToken();
    // The token is the name, one blank and the password, encrypted with BCrypto. A second call
    // gives a different token.
    EXPECT_EQ(BCrypto().Decrypt(token), "plum7 plum7");
    EXPECT_NE(user.CreateToken(), token);
    // A default account has an empty name and password, so only the separating blank remains.
    EXPECT_EQ(BCrypto().Decrypt(BUser().CreateToken()), " ");
    EXPECT_EQ(BCrypto().Decrypt(BUser("n\xC3\xA4me", "p w").CreateToken()), "n\xC3\xA4me p w");
}

TEST(BUser, TheFixedAccountComesFromTheSettingsWithPlum7AsDefault)
{
    TempDataFolder folder;
    // With no Account section the fixed account is plum7/plum7. Once Config.xml names one, the
    // next call uses it, so the settings are read on each call.
    EXPECT_EQ(BCrypto().Decrypt(BUser::FixedAccount().CreateToken()), "plum7 plum7");
    folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Account><UserName>ann</UserName>"
                               "<Password>s3cret</Password></Account></Options></WrenfoldConfig>");
    EXPECT_EQ(BCrypto().Decrypt(BUser::FixedAccount().CreateToken()), "ann s3cret");
}

TEST(BUser, GetTokenReadsTheStoredTokenAfreshEveryTime)
{
    TempDataFolder folder;
    // Configure escapes & and <, and GetToken returns them unescaped. Rewriting the file changes
    // the next result, so the token is not cached.
    Configure(folder, "http://127.0.0.1:1/", "first & <token>");
    EXPECT_EQ(BUser::GetToken(), "first & <token>");
    Configure(folder, "http://127.0.0.1:1/", "second");
    EXPECT_EQ(BUser::GetToken(), "second");
}

TEST_F(BUserService, AnEmptyTokenFailsBeforeAnyNetworkTraffic)
{
    // Replaces SetUp's token with an empty one. The queued reply is never fetched, which
    // Connections() == 0 confirms.
    Configure(m_Folder, m_Server.Url(), "");
    m_Server.Add(GetUserReply(DataSet("true", "1", "l")));
    BUser user;
    EXPECT_THROW(BUser::GetToken(), BConfigException);
    EXPECT_THROW(user.LoadUserInfo(), BConfigException);
    EXPECT_THROW(BUtil::GetServiceVersion("1.0.0"), BConfigException);
    EXPECT_EQ(m_Server.Connections(), 0);
    EXPECT_FALSE(m_Folder.Exists("Error.xml")); // a missing token is not logged
}

TEST_F(BUserService, AMissingTokenElementFailsBeforeAnyNetworkTraffic)
{
    m_Folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Service><Url>" + m_Server.Url()
                                     + "</Url></Service></Options></WrenfoldConfig>");
    BUser user;
    // Without a Token element the config lookup fails with this message, before any request is
    // sent.
    EXPECT_EQ(Thrown([&] { user.LoadUserInfo(); }).Message(), "Unable to get Config section");
    EXPECT_EQ(m_Server.Connections(), 0);
}

TEST_F(BUserService, LoadUserInfoSendsTheTokenAndReadsTheDataSet)
{
    // The link's &amp; sits inside an escaped DataSet, so two levels of escaping must be undone to
    // get a plain &. The Base64 picture has a CR LF in the middle, which decoding must skip.
    m_Server.Add(GetUserReply(DataSet("true", "12", "http://ads.example/?a=1&amp;b=2", "R0lG\r\nODlh")));
    BUser user("plum7", "plum7");
    user.LoadUserInfo();
    EXPECT_EQ(user.DoShowAd(), 1);
    EXPECT_EQ(user.CacheVersion(), 12);
    std::shared_ptr<BAd> ad = user.AdByDefault();
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->GetID(), 31u);
    EXPECT_EQ(ad->GetLink(), "http://ads.example/?a=1&b=2");
    EXPECT_EQ(ad->GetDescription(), "Default ad");
    EXPECT_EQ(PictureOf(*ad), "GIF89a");
    EXPECT_TRUE(ad->IsLoaded());
    EXPECT_EQ(ad->GetXMLElement().Name(), "Ad");

    ASSERT_EQ(m_Server.Requests().size(), 1u);
    const std::string request = m_Server.Requests()[0];
    // The SOAPAction is the namespace and the method name joined with no separator.
    EXPECT_NE(request.find("SOAPAction: \"urn:larkspur:testGetUser\"\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("<soap:Body><GetUser xmlns=\"urn:larkspur:test\"><token>tok-1</token></GetUser>"
                           "</soap:Body>"),
              std::string::npos)
        << request;
}

TEST_F(BUserService, OnlyTheExactTextTrueShowsBanners)
{
    struct Case { const char* text; int showAd; };
    // Only the exact text "true" gives 1. A case change, surrounding blanks, "1" or empty text all
    // give 0.
    for (const Case& c : { Case { "true", 1 }, Case { "True", 0 }, Case { " true", 0 }, Case { "true ", 0 },
                           Case { "TRUE", 0 }, Case { "1", 0 }, Case { "false", 0 }, Case { "", 0 } }) {
        m_Server.Add(GetUserReply(DataSet(c.text, "1", "l")));
        BUser user;
        user.LoadUserInfo();
        EXPECT_EQ(user.DoShowAd(), c.showAd) << "'" << c.text << "'";
    }
}

TEST_F(BUserService, TheCacheVersionIsTheLeadingDecimalNumber)
{
    struct Case { const char* text; int version; };
    // The cases show the rule: leading blanks are skipped, a sign is accepted, reading stops at
    // the first non-digit, no digits gives 0, and a value beyond the int range clamps to
    // 2147483647.
    for (const Case& c : { Case { "12abc", 12 }, Case { "abc", 0 }, Case { "", 0 }, Case { "  -3", -3 },
                           Case { "+7", 7 }, Case { "4 5", 4 }, Case { "99999999999", 2147483647 } }) {
        m_Server.Add(GetUserReply(DataSet("true", c.text, "l")));
        BUser user;
        user.LoadUserInfo();
        EXPECT_EQ(user.CacheVersion(), c.version) << "'" << c.text << "'";
    }
}

TEST_F(BUserService, ADataSetWithoutWhatIsNeededRaisesItsOwnMessage)
{
    struct Case { std::string dataSet; const char* message; };
    // Values are checked in the order ShowAd, CacheVersion, AdByDefault, and each missing one has
    // its own message. The <Other> root fails at ShowAd although Users is present, so the values
    // are looked up under a DataSet root only.
    const Case cases[] = {
        { "not xml", "Failed to load XML" },
        { "", "Failed to load XML" },
        { "<DataSet><Users><CacheVersion>1</CacheVersion></Users><Ad/></DataSet>", "Unable to get ShowAd value" },
        { "<DataSet><Users><ShowBanner>true</ShowBanner></Users><Ad/></DataSet>", "Unable to get CacheVersion value" },
        { "<DataSet><Users><ShowBanner>true</ShowBanner><CacheVersion>1</CacheVersion></Users></DataSet>",
          "Unable to get AdByDefault" },
        { "<Other><Users><ShowBanner>true</ShowBanner><CacheVersion>1</CacheVersion></Users><Ad/></Other>",
          "Unable to get ShowAd value" },
    };
    for (const Case& c : cases) {
        m_Server.Add(GetUserReply(c.dataSet));
        BUser user;
        BException ex = Thrown([&] { user.LoadUserInfo(); });
        EXPECT_EQ(ex.Message(), c.message) << c.dataSet;
        // Every one of these failures names "BUser" as its file and has no description.
        EXPECT_EQ(ex.File(), "BUser");
        EXPECT_EQ(ex.Description(), "");
    }
    // The failures are also written to Error.xml in the data folder.
    EXPECT_NE(m_Folder.Read("Error.xml").find("Unable to get CacheVersion value"), std::string::npos);
}

TEST_F(BUserService, ANilResultIsNotADataSet)
{
    // A nil GetUserResult has no text, so it fails as XML that cannot load.
    m_Server.Add(ScriptedHttpServer::Response(
        200, Envelope(std::string("<GetUserResponse xmlns=\"") + kNamespace
                      + "\"><GetUserResult xsi:nil=\"true\"/></GetUserResponse>")));
    BUser user;
    EXPECT_EQ(Thrown([&] { user.LoadUserInfo(); }).Message(), "Failed to load XML");
}

TEST_F(BUserService, SettingsAreTakenInOrderUpToTheFirstFailure)
{
    // The second reply has ShowBanner but neither CacheVersion nor Ad.
    m_Server.Add(GetUserReply(DataSet("true", "5", "first")));
    m_Server.Add(GetUserReply("<DataSet><Users><ShowBanner>false</ShowBanner></Users></DataSet>"));
    BUser user;
    user.LoadUserInfo();
    std::shared_ptr<BAd> first = user.AdByDefault();
    // ShowBanner false is applied before the missing CacheVersion throws. The cache version and
    // the ad from the first load stay as they were, so values are assigned one at a time in check
    // order.
    EXPECT_EQ(Thrown([&] { user.LoadUserInfo(); }).Message(), "Unable to get CacheVersion value");
    EXPECT_EQ(user.DoShowAd(), 0);       // taken before the failure
    EXPECT_EQ(user.CacheVersion(), 5);   // kept
    EXPECT_EQ(user.AdByDefault(), first); // kept
}

// The default advertisement used to be freed by the next LoadUserInfo while
// copies of the account and earlier callers still pointed at it.
TEST_F(BUserService, ASecondLoadUserInfoLeavesNoStaleAdvertisementBehind)
{
    m_Server.Add(GetUserReply(DataSet("true", "1", "first", "QUJD")));
    m_Server.Add(GetUserReply(DataSet("true", "2", "second", "WFla")));
    BUser user;
    user.LoadUserInfo();
    std::shared_ptr<BAd> earlier = user.AdByDefault();
    // Copy construction and copy assignment share the same ad object rather than duplicating it.
    BUser copy(user);
    BUser assigned;
    assigned = user;
    EXPECT_EQ(copy.AdByDefault(), earlier); // copies share the advertisement
    EXPECT_EQ(assigned.AdByDefault(), earlier);

    // Reloading installs a new ad object instead of changing the shared one, so earlier holders
    // and copies keep the first ad's values.
    user.LoadUserInfo();
    ASSERT_NE(user.AdByDefault(), nullptr);
    EXPECT_NE(user.AdByDefault(), earlier);
    EXPECT_EQ(user.AdByDefault()->GetLink(), "second");
    EXPECT_EQ(PictureOf(*user.AdByDefault()), "XYZ");
    // What was handed out before is still whole.
    EXPECT_EQ(earlier->GetLink(), "first");
    EXPECT_EQ(PictureOf(*earlier), "ABC");
    EXPECT_EQ(copy.AdByDefault()->GetLink(), "first");
    EXPECT_EQ(copy.CacheVersion(), 1);
}

TEST_F(BUserService, AServiceExceptionResultRaisesTheServiceError)
{
    // A result holding a ServiceException document raises HRException with E_Abort and leaves the
    // account unset.
    m_Server.Add(GetUserReply("<ServiceException>unknown token</ServiceException>"));
    BUser user;
    HRException ex = Thrown<HRException>([&] { user.LoadUserInfo(); });
    EXPECT_EQ(ex.Message(), "Unable to get User Info");
    EXPECT_EQ(ex.File(), "BUser");
    EXPECT_EQ(ex.HResult(), hresult::E_Abort);
    EXPECT_EQ(user.DoShowAd(), 0);
    EXPECT_EQ(user.AdByDefault(), nullptr);
}

TEST_F(BUserService, ATransportFailureRaisesTheServiceError)
{
    // An HTTP 404 counts as a transport failure: E_Fail, with a description that starts with the
    // connection text and the SOAP client's error code.
    m_Server.Add(ScriptedHttpServer::Response(404, "gone", "", "Not Found"));
    BUser user;
    HRException ex = Thrown<HRException>([&] { user.LoadUserInfo(); });
    EXPECT_EQ(ex.Message(), "Unable to get User Info");
    EXPECT_EQ(ex.HResult(), hresult::E_Fail);
    EXPECT_EQ(ex.Description().rfind("Unable to connect to the Server.\nSOAP Error: SOAPCLIENT_", 0), 0u)
        << ex.Description();
}

TEST_F(BUserService, GetServiceVersionReportsOursAndReturnsTheServices)
{
    // Two replies are queued. The first carries a version, and the second has a nil result, which
    // the call at the end receives.
    m_Server.Add(ScriptedHttpServer::Response(
        200, Envelope(std::string("<UpdateUserVersionResponse xmlns=\"") + kNamespace
                      + "\"><UpdateUserVersionResult>2.5.1</UpdateUserVersionResult></UpdateUserVersionResponse>")));
    m_Server.Add(ScriptedHttpServer::Response(
        200, Envelope(std::string("<UpdateUserVersionResponse xmlns=\"") + kNamespace
                      + "\"><UpdateUserVersionResult xsi:nil=\"true\"/></UpdateUserVersionResponse>")));
    EXPECT_EQ(BUtil::GetServiceVersion(BUtil::GetLocalVersion()), "2.5.1");
    EXPECT_NE(m_Server.Requests()[0].find("<UpdateUserVersion xmlns=\"urn:larkspur:test\"><token>tok-1</token>"
                                          "<userVersion>" + BUtil::GetLocalVersion() + "</userVersion>"),
              std::string::npos)
        << m_Server.Requests()[0];
    // A nil result gives an empty string, not an error.
    EXPECT_EQ(BUtil::GetServiceVersion("1.0.0"), "");
}

TEST_F(BUserService, GetServiceVersionRaisesServiceErrorsFromBUtil)
{
    // The ServiceException is escaped text inside the result, as with GetUser, and it raises the
    // same message but names "BUtil" as its file.
    m_Server.Add(ScriptedHttpServer::Response(
        200, Envelope(std::string("<UpdateUserVersionResponse xmlns=\"") + kNamespace
                      + "\"><UpdateUserVersionResult>&lt;ServiceException&gt;no&lt;/ServiceException&gt;"
                        "</UpdateUserVersionResult></UpdateUserVersionResponse>")));
    HRException ex = Thrown<HRException>([] { BUtil::GetServiceVersion("1.0.0"); });
    EXPECT_EQ(ex.Message(), "Unable to get User Info");
    EXPECT_EQ(ex.File(), "BUtil");
    EXPECT_EQ(ex.HResult(), hresult::E_Abort);
}

// Against the reference service: a token the client makes for the fixed
// account opens the account there, and the DataSet it serves loads.
TEST(BUserReferenceService, LoadUserInfoAndGetServiceVersionWithAClientMadeToken)
{
    TempDataFolder folder;
    // Builds the real service. The administration tool and the service share one storage and one
    // cipher with the default pass phrase, which the client's BCrypto also opens.
    auto storage = std::make_shared<server::SqliteStorage>(folder.File("service.db"));
    auto cipher = std::make_shared<const server::TokenCipher>(server::TokenCipher::DefaultPassPhrase());
    server::Administration admin(storage, cipher);
    admin.AddUser("plum7", "plum7");
    // The picture is built with an explicit length of 14 because it contains NUL bytes.
    const std::string picture("GIF89a\x01\x00\x01\x00\x00\xFF\x00,", 14);
    const std::int64_t adId = admin.AddAd(picture, "https://ads.example/", "Reference ad", std::nullopt);
    // Gives plum7 banners, cache version 9 and the new ad as its default, matching the checks
    // below.
    admin.SetUser("plum7", true, 9, adId);
    admin.SetServiceVersion("3.1.4");

    auto service = std::make_shared<server::ZavurirService>(storage, cipher, server::ZavurirService::Options {});
    server::HttpServer httpServer(service, server::HttpServer::Options {},
                                  std::make_shared<server::RequestLog>(nullptr));
    // Start returns the port the server listens on, which goes into the client's URL.
    const int port = httpServer.Start();

    // With no Account section, FixedAccount falls back to plum7/plum7, the user added above.
    folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options/></WrenfoldConfig>");
    const std::string token = BUser::FixedAccount().CreateToken();
    // The client's URL path and namespace must match what the service answers to. This namespace
    // differs from kNamespace.
    Configure(folder, "http://127.0.0.1:" + std::to_string(port) + "/WEBService/ZizuzuzuZavurir.asmx", token,
              "http://tempuri.org/");

    BUser user = BUser::FixedAccount();
    user.LoadUserInfo();
    EXPECT_EQ(user.DoShowAd(), 1);
    EXPECT_EQ(user.CacheVersion(), 9);
    ASSERT_NE(user.AdByDefault(), nullptr);
    // GetID returns an unsigned 32-bit value, so the 64-bit database id is cast for the
    // comparison.
    EXPECT_EQ(user.AdByDefault()->GetID(), static_cast<std::uint32_t>(adId));
    EXPECT_EQ(user.AdByDefault()->GetLink(), "https://ads.example/");
    EXPECT_EQ(user.AdByDefault()->GetDescription(), "Reference ad");
    EXPECT_EQ(PictureOf(*user.AdByDefault()), picture);
    EXPECT_EQ(BUtil::GetServiceVersion(BUtil::GetLocalVersion()), "3.1.4");
    // Stops the server before the storage and folder are destroyed at scope exit.
    httpServer.Stop();
}
