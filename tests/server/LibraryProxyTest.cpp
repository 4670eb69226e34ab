// The client library talking to the reference service: its proxy for every
// operation, and the account calls built on it, over 127.0.0.1.

#include "ServerTestSupport.h"

#include "ads/BAd.h"
#include "foundation/BUtil.h"
#include "server/DemoGif.h"
#include "service/BUser.h"
#include "service/CZizuzuzuZavurirT.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using String = CZizuzuzuZavurirT::String;

class LibraryProxy : public ServiceFixture
{
protected:
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/WEBService/ZizuzuzuZavurir.asmx"; }
    CZizuzuzuZavurirT Proxy() const { return CZizuzuzuZavurirT(Url()); }

    // Points the library's settings at this server with `token`.
    void Configure(const std::string& token)
    {
        m_Folder.Write("Config.xml", "<WrenfoldConfig><LastSettings></LastSettings><Options><Service><Url>" + Url() +
                                         "</Url></Service><Security><Token>" + token +
                                         "</Token></Security></Options></WrenfoldConfig>");
    }
};

const std::string kTree = "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders><Folder ID=\"F1\" Name=\"a &lt; b &amp; c\"/>"
                          "</Folders><Bookmarks><Bookmark ID=\"B1\" Name=\"Caf\xC3\xA9 \xF0\x9F\x98\x80\" ParentID=\"F1\" "
                          "Link=\"http://x.example/\" Description=\"line&#10;break\"/></Bookmarks></BookmarkTree>";

TEST_F(LibraryProxy, UploadsAndDownloadsATreeWithMarkupLineBreaksAndNonAsciiLetters)
{
    const std::string token = AddUser("alice");
    String result;
    CZizuzuzuZavurirT upload = Proxy();
    ASSERT_EQ(upload.UploadTree(token, kTree, result), hresult::S_Ok) << upload.ErrorText();
    EXPECT_EQ(result, "");

    String tree;
    String downloadResult;
    CZizuzuzuZavurirT download = Proxy();
    ASSERT_EQ(download.DownloadTree(token, tree, downloadResult), hresult::S_Ok) << download.ErrorText();
    EXPECT_EQ(downloadResult, "");
    EXPECT_EQ(tree, "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders><Folder ID=\"F1\" Name=\"a &lt; b &amp; c\"/>"
                    "</Folders><Bookmarks><Bookmark ID=\"B1\" Name=\"Caf&#xE9; &#x1F600;\" ParentID=\"F1\" "
                    "Link=\"http://x.example/\" Description=\"line&#10;break\"/></Bookmarks></BookmarkTree>");

    String date;
    String dateResult;
    CZizuzuzuZavurirT last = Proxy();
    ASSERT_EQ(last.GetLastUpdateData(token, date, dateResult), hresult::S_Ok);
    EXPECT_EQ(date, "2005-11-03 08:19:35");
    EXPECT_EQ(dateResult, "");
}

TEST_F(LibraryProxy, CarriesATreeOfMoreThanTenMegabytesBothWays)
{
    const std::string token = AddUser("alice");
    std::string tree = "<BookmarkTree LastUpdate=\"2025-01-01 00:00:00\"><Folders/><Bookmarks>";
    for (int i = 0; tree.size() < 11'000'000; ++i)
        tree += "<Bookmark ID=\"" + std::to_string(i) + "\" Name=\"Bookmark &amp; number " + std::to_string(i) +
                "\" Link=\"https://example.org/some/longer/path/" + std::to_string(i) + "\"/>";
    tree += "</Bookmarks></BookmarkTree>";
    // Sanitizer builds take many times longer than the transport's default wait.
    constexpr int kPatience = 300000;
    String result;
    CZizuzuzuZavurirT upload = Proxy();
    upload.Timeout(kPatience);
    ASSERT_EQ(upload.UploadTree(token, tree, result), hresult::S_Ok) << upload.ErrorText();
    EXPECT_EQ(result, "");
    String downloaded;
    CZizuzuzuZavurirT download = Proxy();
    download.Timeout(kPatience);
    ASSERT_EQ(download.DownloadTree(token, downloaded, result), hresult::S_Ok) << download.ErrorText();
    EXPECT_EQ(downloaded, tree);
}

TEST_F(LibraryProxy, SendsAReceiptAndSeesItApplied)
{
    const std::string token = AddUser("alice");
    String result;
    ASSERT_EQ(Proxy().UploadTree(token, kTree, result), hresult::S_Ok);
    const std::string receipt = "<BookmarkTree LastUpdate=\"2005-11-04 09:00:00\"><Folders/><Bookmarks>"
                                "<Bookmark Action=\"Update\" ID=\"B1\" Name=\"renamed\" ParentID=\"\"/>"
                                "<Bookmark Action=\"Insert\" ID=\"B2\" Name=\"new\"/></Bookmarks></BookmarkTree>";
    CZizuzuzuZavurirT send = Proxy();
    ASSERT_EQ(send.UploadTree(token, receipt, result), hresult::S_Ok);
    EXPECT_EQ(result, "");
    String tree;
    String downloadResult;
    ASSERT_EQ(Proxy().DownloadTree(token, tree, downloadResult), hresult::S_Ok);
    EXPECT_EQ(tree, "<BookmarkTree LastUpdate=\"2005-11-04 09:00:00\"><Folders><Folder ID=\"F1\" Name=\"a &lt; b &amp; c\"/>"
                    "</Folders><Bookmarks><Bookmark ID=\"B1\" Name=\"renamed\" Link=\"http://x.example/\" "
                    "Description=\"line&#10;break\"/><Bookmark ID=\"B2\" Name=\"new\"/></Bookmarks></BookmarkTree>");
}

TEST_F(LibraryProxy, ReadsUserSettingsAdsAndVersions)
{
    const std::string token = AddUser("alice");
    std::int64_t ad = m_Admin->AddAd(server::DemoGif::Make(), "http://ad.example/", "Ad", std::string("F1"), 5);
    m_Admin->SetUser("alice", true, 3, ad);
    m_Admin->SetServiceVersion("1.2.3");

    String user;
    CZizuzuzuZavurirT getUser = Proxy();
    ASSERT_EQ(getUser.GetUser(token, user), hresult::S_Ok);
    EXPECT_THAT(*user, HasSubstr("<CacheVersion>3</CacheVersion>"));

    String folderAd;
    ASSERT_EQ(Proxy().GetAdByFolder(token, std::string("F1"), folderAd), hresult::S_Ok);
    BAd record;
    record.Apply(*folderAd);
    EXPECT_EQ(record.GetID(), static_cast<std::uint32_t>(ad));
    EXPECT_EQ(record.GetLink(), "http://ad.example/");
    const std::string gif = server::DemoGif::Make();
    ASSERT_EQ(record.GetPictureSize(), gif.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.GetPicture()), gif.size()), gif);

    String categoryAd;
    String categoryResult;
    ASSERT_EQ(Proxy().GetAdByCategory(token, 5, categoryAd, categoryResult), hresult::S_Ok);
    EXPECT_EQ(categoryAd, folderAd);
    EXPECT_EQ(categoryResult, "");

    String version;
    ASSERT_EQ(Proxy().UpdateUserVersion(token, std::string("1.0.0"), version), hresult::S_Ok);
    EXPECT_EQ(version, "1.2.3");
    EXPECT_EQ(m_Storage->FindUser("alice")->clientVersion, "1.0.0");
}

TEST_F(LibraryProxy, CallsTheRestOfTheContract)
{
    const std::string token = AddUser("alice");
    String result;
    ASSERT_EQ(Proxy().UploadSetup(token, std::string("Alice"), std::string("a@example.org"), 1, result), hresult::S_Ok);
    EXPECT_EQ(result, "");

    String name;
    String email;
    std::int32_t inUSA = 0;
    ASSERT_EQ(Proxy().GetUserInfo(token, name, email, inUSA, result), hresult::S_Ok);
    EXPECT_EQ(name, "Alice");
    EXPECT_EQ(email, "a@example.org");
    EXPECT_EQ(inUSA, 1);

    std::int32_t id = 0;
    ASSERT_EQ(Proxy().UploadAd(token, std::string("R0lGODlh"), std::string("http://x.example/"), std::string("mine"), id, result),
              hresult::S_Ok);
    EXPECT_GT(id, 0);
    ASSERT_EQ(Proxy().UploadTree(token, kTree, result), hresult::S_Ok);
    String linkAd;
    ASSERT_EQ(Proxy().GetAdByLink(token, std::string("B1"), linkAd, result), hresult::S_Ok);
    EXPECT_THAT(*linkAd, HasSubstr("<ID>" + std::to_string(id) + "</ID>"));

    std::int32_t succeed = 0;
    ASSERT_EQ(Proxy().Login(token, succeed, result), hresult::S_Ok);
    EXPECT_EQ(succeed, 1);

    ASSERT_EQ(Proxy().CreateUser(token, result), hresult::S_Ok);
    EXPECT_EQ(result, "");
    ASSERT_EQ(Proxy().UnregisterUser(token, result), hresult::S_Ok);
    EXPECT_EQ(result, "");
    ASSERT_EQ(Proxy().Login(token, succeed, result), hresult::S_Ok);
    EXPECT_EQ(succeed, 0);
    EXPECT_THAT(*result, HasSubstr("ServiceException"));
}

TEST_F(LibraryProxy, ABadTokenComesBackAsAServiceExceptionResult)
{
    AddUser("alice");
    for (const String& token : { String(), String(""), String("forged") }) {
        String tree;
        String result;
        ASSERT_EQ(Proxy().DownloadTree(token, tree, result), hresult::S_Ok);
        EXPECT_FALSE(tree);
        EXPECT_THAT(*result, HasSubstr("<ServiceException>"));
        String user;
        ASSERT_EQ(Proxy().GetUser(token, user), hresult::S_Ok);
        EXPECT_THAT(*user, HasSubstr("ServiceException"));
    }
}

TEST_F(LibraryProxy, AFaultFromTheServiceIsReadByTheClientsFaultReader)
{
    const std::string token = AddUser("alice");
    CZizuzuzuZavurirT proxy(Url(), "urn:not-the-service");
    String result;
    std::int32_t succeed = 0;
    EXPECT_EQ(proxy.Login(token, succeed, result), hresult::E_Fail);
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_SOAPFAULT);
    EXPECT_EQ(proxy.Fault().FaultCode, SoapFault::Client);
    EXPECT_THAT(proxy.Fault().String, HasSubstr("Unknown operation 'Login'"));
}

TEST_F(LibraryProxy, TheAccountLoadsItsSettingsAndTheServiceVersion)
{
    const std::string token = AddUser("alice");
    std::int64_t ad = m_Admin->AddAd(server::DemoGif::Make(), "http://ad.example/", "Default", std::nullopt);
    m_Admin->SetUser("alice", true, 12, ad);
    m_Admin->SetServiceVersion("2.0.0");
    Configure(token);

    BUser account;
    account.LoadUserInfo();
    EXPECT_EQ(account.DoShowAd(), 1);
    EXPECT_EQ(account.CacheVersion(), 12);
    ASSERT_TRUE(account.AdByDefault());
    EXPECT_TRUE(account.AdByDefault()->IsLoaded());
    EXPECT_EQ(account.AdByDefault()->GetPictureSize(), server::DemoGif::Make().size());
    EXPECT_EQ(BUtil::GetServiceVersion("1.0.0"), "2.0.0");
}

TEST_F(LibraryProxy, ATokenTheLibraryMakesIsAcceptedForTheSameNameAndPassword)
{
    AddUser("plum8", "pw 8");
    const std::string token = BUser("plum8", "pw 8").CreateToken();
    std::int32_t succeed = 0;
    String result;
    ASSERT_EQ(Proxy().Login(token, succeed, result), hresult::S_Ok);
    EXPECT_EQ(succeed, 1);
    const std::string wrong = BUser("plum8", "pw 9").CreateToken();
    ASSERT_EQ(Proxy().Login(wrong, succeed, result), hresult::S_Ok);
    EXPECT_EQ(succeed, 0);
}

} // namespace
} // namespace server_testing
