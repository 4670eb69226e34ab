// The service's operations over real HTTP on 127.0.0.1, with requests written
// byte for byte as the client library writes them.

#include "ServerTestSupport.h"

#include "server/Contract.h"
#include "server/DemoGif.h"
#include "platform/Base64.h"
#include "server/PasswordHash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using Service = ServiceFixture;

// A whole tree, with no Action attributes: a nested folder, escaped ampersands in a name and a
// link, a raw two-byte UTF-8 letter in a bookmark name, and a character reference for a line break
// in a description.
const std::string kTreeOfAlice =
    "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders>"
    "<Folder ID=\"F1\" Name=\"News\" UserID=\"0\" UIOrder=\"0\"/>"
    "<Folder ID=\"F2\" Name=\"Tools &amp; more\" ParentID=\"F1\" UserID=\"0\" UIOrder=\"1\"/>"
    "</Folders><Bookmarks>"
    "<Bookmark ID=\"B1\" Name=\"Caf\xC3\xA9\" ParentID=\"F1\" UserID=\"0\" UIOrder=\"0\" Link=\"http://a.example/?x=1&amp;y=2\" "
    "Description=\"two&#10;lines\" CategoryID=\"0\"/>"
    "</Bookmarks></BookmarkTree>";

// The same tree as the service writes it back: attribute order kept, the line
// break and the letter outside ASCII as character references.
const std::string kTreeOfAliceAsStored =
    "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders>"
    "<Folder ID=\"F1\" Name=\"News\" UserID=\"0\" UIOrder=\"0\"/>"
    "<Folder ID=\"F2\" Name=\"Tools &amp; more\" ParentID=\"F1\" UserID=\"0\" UIOrder=\"1\"/>"
    "</Folders><Bookmarks>"
    "<Bookmark ID=\"B1\" Name=\"Caf&#xE9;\" ParentID=\"F1\" UserID=\"0\" UIOrder=\"0\" Link=\"http://a.example/?x=1&amp;y=2\" "
    "Description=\"two&#10;lines\" CategoryID=\"0\"/>"
    "</Bookmarks></BookmarkTree>";

// Wraps folder and bookmark items in the tree layout. The tests use it for receipts, whose items
// carry an Action attribute, and with no items at all.
std::string Receipt(const std::string& lastUpdate, const std::string& folders, const std::string& bookmarks)
{
    return "<BookmarkTree LastUpdate=\"" + lastUpdate + "\"><Folders>" + folders + "</Folders><Bookmarks>" + bookmarks +
           "</Bookmarks></BookmarkTree>";
}

// Every in parameter of `operation` with a harmless value, and `token` as given.
std::vector<Parameter> ParametersFor(const server::OperationSpec& operation, const std::optional<std::string>& token)
{
    // Only in parameters are sent. Int parameters get "1", UploadTree's tree gets an empty receipt
    // and the data parameter a base64 string, so the token is the only thing wrong with the call.
    // In-out parameters go as nil, the way the client sends them, and any other string gets "x".
    std::vector<Parameter> parameters;
    for (const server::ParameterSpec& parameter : operation.parameters) {
        if (!parameter.FlowsIn())
            continue;
        if (parameter.name == "token")
            parameters.emplace_back("token", token);
        else if (parameter.type == server::ParameterType::Int)
            parameters.emplace_back(std::string(parameter.name), "1");
        else if (parameter.name == "xmlTree" && operation.name == "UploadTree")
            parameters.emplace_back(std::string(parameter.name), Receipt("2006-01-01 00:00:00", "", ""));
        else if (parameter.name == "data")
            parameters.emplace_back(std::string(parameter.name), "R0lGODlh");
        else
            parameters.emplace_back(std::string(parameter.name), parameter.FlowsOut() ? std::nullopt : std::optional<std::string>("x"));
    }
    return parameters;
}

// Sends every operation of the contract with each kind of bad token. Each answer must be a 200
// whose result is a ServiceException, with no stored data in the body and every out parameter
// empty: nil for strings, "0" otherwise. Afterwards the stored tree must be untouched.
TEST_F(Service, EveryOperationAnswersABadTokenWithAServiceExceptionAndNoData)
{
    const std::string alice = AddUser("alice", "right");
    ASSERT_EQ(Upload(alice, kTreeOfAlice), "");
    // These three are well-formed tokens that must still be refused: one with a wrong password,
    // one for a name with no account, and one encrypted under another pass phrase.
    const std::string wrongPassword = m_Service->Auth().MakeToken("alice", "wrong");
    const std::string unknownUser = m_Service->Auth().MakeToken("mallory", "right");
    const std::string otherPhrase = server::TokenCipher("another phrase").Encrypt("alice right");
    // The altered token flips the character at index 40 between A and B; the oversized one is 5000
    // characters long.
    const std::vector<std::pair<std::string, std::optional<std::string>>> tokens = {
        { "null", std::nullopt },
        { "empty", "" },
        { "not base64", "@@@" },
        { "base64 of junk", "SGVsbG8gd29ybGQ=" },
        { "wrong password", wrongPassword },
        { "unknown user", unknownUser },
        { "other pass phrase", otherPhrase },
        { "altered", alice.substr(0, 40) + (alice[40] == 'A' ? "B" : "A") + alice.substr(41) },
        { "oversized", std::string(5000, 'A') },
    };
    for (const server::OperationSpec& operation : server::Contract::Operations()) {
        for (const auto& [what, token] : tokens) {
            SCOPED_TRACE(std::string(operation.name) + " with a token that is " + what);
            HttpReply reply = Call(std::string(operation.name), ParametersFor(operation, token));
            ASSERT_EQ(reply.status, 200);
            std::optional<std::string> result = ResponseValue(reply.body, std::string(operation.resultName));
            ASSERT_TRUE(result.has_value());
            EXPECT_THAT(*result, HasSubstr("ServiceException"));
            // "News" is a folder name in the stored tree, so its absence shows that no tree data
            // reached the answer.
            EXPECT_THAT(reply.body, ::testing::Not(HasSubstr("News")));
            // Every out parameter other than the result must come back empty.
            for (const server::ParameterSpec& parameter : operation.parameters)
                if (parameter.FlowsOut() && parameter.name != operation.resultName) {
                    if (parameter.type == server::ParameterType::String)
                        EXPECT_EQ(ResponseValue(reply.body, std::string(parameter.name)), std::nullopt) << parameter.name;
                    else
                        EXPECT_EQ(ResponseValue(reply.body, std::string(parameter.name)), "0") << parameter.name;
                }
        }
    }
    EXPECT_EQ(Download(alice), kTreeOfAliceAsStored);
}

TEST_F(Service, OneUsersTokenNeverReachesAnotherUsersTree)
{
    const std::string alice = AddUser("alice");
    const std::string bob = AddUser("bob");
    ASSERT_EQ(Upload(alice, kTreeOfAlice), "");
    // A user who has never uploaded downloads an empty tree with an empty stamp.
    EXPECT_EQ(Download(bob), "<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks/></BookmarkTree>");
    // The second user deletes an ID that exists only in the first user's tree; that tree must stay
    // intact.
    ASSERT_EQ(Upload(bob, Receipt("2007-01-01 00:00:00", "", "<Bookmark Action=\"Delete\" ID=\"B1\"/>")), "");
    EXPECT_EQ(Download(alice), kTreeOfAliceAsStored);
}

TEST_F(Service, AWholeTreeReplacesTheStoredOneAndComesBackTheSame)
{
    const std::string token = AddUser("alice");
    // The first upload is a receipt inserting OLD; the whole tree uploaded next must replace it,
    // not merge with it.
    ASSERT_EQ(Upload(token, Receipt("2005-01-01 00:00:00", "", "<Bookmark Action=\"Insert\" ID=\"OLD\" Name=\"old\"/>")), "");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    EXPECT_EQ(Download(token), kTreeOfAliceAsStored);
}

// Regression: libxml2 stops a text node at 10 MB and could hand back the
// envelope cut short, so a big tree was refused (or worse, taken in part).
TEST_F(Service, AWholeTreeOfMoreThanTenMegabytesLandsWhole)
{
    const std::string token = AddUser("alice");
    // 110000 bookmarks push the tree past 10.5 MB, which the assert confirms before the upload.
    constexpr int kCount = 110000;
    std::string tree = "<BookmarkTree LastUpdate=\"2025-01-01 00:00:00\"><Folders/><Bookmarks>";
    for (int i = 0; i < kCount; ++i)
        tree += "<Bookmark ID=\"" + std::to_string(i) + "\" Name=\"Bookmark &amp; number " + std::to_string(i) +
                "\" Link=\"https://example.org/some/longer/path/" + std::to_string(i) + "\" Description=\"d\"/>";
    tree += "</Bookmarks></BookmarkTree>";
    ASSERT_GT(tree.size(), 10'500'000u);
    ASSERT_EQ(Upload(token, tree), "");
    // Reads storage directly: every bookmark must have become an item, not only those before some
    // cut-off point.
    EXPECT_EQ(m_Storage->LoadTree(m_Storage->FindUser("alice")->id).items.size(), static_cast<std::size_t>(kCount));
    const std::string downloaded = Download(token);
    EXPECT_EQ(downloaded.size(), tree.size());
    // Equal size plus equal last 200 bytes shows the tail arrived whole; the tree uses only ASCII
    // and &amp;, so the service writes it back at the same length.
    EXPECT_EQ(downloaded.substr(downloaded.size() - 200), tree.substr(tree.size() - 200));
}

TEST_F(Service, AReceiptInsertsUpdatesAndDeletesOnlyTheChangedAttributes)
{
    const std::string token = AddUser("alice");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    // One receipt carries four entries. An update renames F2 only, an insert adds B2 under F2, and
    // an update of B1 changes UIOrder and adds a new attribute. A delete of an unknown ID is
    // ignored rather than failing the upload.
    const std::string receipt = Receipt(
        "2005-11-04 10:00:00",
        "<Folder Action=\"Update\" ID=\"F2\" Name=\"Tools\"/>",
        "<Bookmark Action=\"Insert\" ID=\"B2\" Name=\"New\" ParentID=\"F2\" UserID=\"0\" UIOrder=\"1\" Link=\"http://b.example/\"/>"
        "<Bookmark Action=\"Update\" ID=\"B1\" UIOrder=\"5\" Extra=\"kept\"/>"
        "<Bookmark Action=\"Delete\" ID=\"NOPE\"/>");
    ASSERT_EQ(Upload(token, receipt), "");
    // Deleting F1 removes only that folder: F2 and B1 keep ParentID="F1" in the expected tree.
    ASSERT_EQ(Upload(token, Receipt("2005-11-04 10:00:01", "<Folder Action=\"Delete\" ID=\"F1\"/>", "")), "");
    // Updated attributes keep their place, a new attribute goes to the end, and the stamp is the
    // latest receipt's.
    EXPECT_EQ(Download(token),
              "<BookmarkTree LastUpdate=\"2005-11-04 10:00:01\"><Folders>"
              "<Folder ID=\"F2\" Name=\"Tools\" ParentID=\"F1\" UserID=\"0\" UIOrder=\"1\"/>"
              "</Folders><Bookmarks>"
              "<Bookmark ID=\"B1\" Name=\"Caf&#xE9;\" ParentID=\"F1\" UserID=\"0\" UIOrder=\"5\" "
              "Link=\"http://a.example/?x=1&amp;y=2\" Description=\"two&#10;lines\" CategoryID=\"0\" Extra=\"kept\"/>"
              "<Bookmark ID=\"B2\" Name=\"New\" ParentID=\"F2\" UserID=\"0\" UIOrder=\"1\" Link=\"http://b.example/\"/>"
              "</Bookmarks></BookmarkTree>");
}

TEST_F(Service, AResentReceiptLeavesTheSameTree)
{
    const std::string token = AddUser("alice");
    // Entries in one receipt apply in order: B9 is inserted and then renamed, and B8 is inserted
    // and then deleted.
    const std::string receipt = Receipt(
        "2005-11-04 10:00:00", "<Folder Action=\"Insert\" ID=\"F9\" Name=\"Nine\"/>",
        "<Bookmark Action=\"Insert\" ID=\"B9\" Name=\"x\" ParentID=\"F9\"/><Bookmark Action=\"Update\" ID=\"B9\" Name=\"y\"/>"
        "<Bookmark Action=\"Insert\" ID=\"B8\" Name=\"gone\"/><Bookmark Action=\"Delete\" ID=\"B8\"/>");
    ASSERT_EQ(Upload(token, receipt), "");
    const std::string once = Download(token);
    // Sending the same receipt twice more must give the identical tree, so inserting an existing
    // ID again does not duplicate it.
    ASSERT_EQ(Upload(token, receipt), "");
    ASSERT_EQ(Upload(token, receipt), "");
    EXPECT_EQ(Download(token), once);
    EXPECT_EQ(once, "<BookmarkTree LastUpdate=\"2005-11-04 10:00:00\"><Folders><Folder ID=\"F9\" Name=\"Nine\"/></Folders>"
                    "<Bookmarks><Bookmark ID=\"B9\" Name=\"y\" ParentID=\"F9\"/></Bookmarks></BookmarkTree>");
}

TEST_F(Service, ReceiptsOfTwoClientsOfOneUserTouchingDifferentItemsBothLand)
{
    const std::string token = AddUser("alice");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    // Each thread sends 20 receipts that insert its own IDs under the same token. All 40 items and
    // the original B1 must be present, so concurrent receipts merge instead of one overwriting the
    // other.
    auto client = [&](const std::string& prefix) {
        for (int i = 0; i < 20; ++i) {
            std::string id = prefix + std::to_string(i);
            EXPECT_EQ(Upload(token, Receipt("2006-01-01 00:00:00", "",
                                            "<Bookmark Action=\"Insert\" ID=\"" + id + "\" Name=\"" + id + "\"/>")),
                      "");
        }
    };
    std::thread first(client, "X");
    std::thread second(client, "Y");
    first.join();
    second.join();
    const std::string tree = Download(token);
    for (int i = 0; i < 20; ++i) {
        EXPECT_THAT(tree, HasSubstr("ID=\"X" + std::to_string(i) + "\""));
        EXPECT_THAT(tree, HasSubstr("ID=\"Y" + std::to_string(i) + "\""));
    }
    EXPECT_THAT(tree, HasSubstr("ID=\"B1\" Name=\"Caf&#xE9;\""));
}

TEST_F(Service, AnEmptyParentIdInAReceiptMovesTheItemToTheRoot)
{
    const std::string token = AddUser("alice");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    // An empty ParentID removes the attribute; the expected folder has none, and its other
    // attributes are kept.
    ASSERT_EQ(Upload(token, Receipt("2006-01-01 00:00:00", "<Folder Action=\"Update\" ID=\"F2\" ParentID=\"\"/>", "")), "");
    EXPECT_THAT(Download(token), HasSubstr("<Folder ID=\"F2\" Name=\"Tools &amp; more\" UserID=\"0\" UIOrder=\"1\"/>"));
}

// Regression: a client whose journal is empty sends a receipt with no entries;
// it must not be taken for an empty whole tree and wipe the stored one.
TEST_F(Service, AnEmptyReceiptNeverWipesTheStoredTree)
{
    const std::string token = AddUser("alice");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    ASSERT_EQ(Upload(token, Receipt("2006-01-01 00:00:00", "", "")), "");
    std::string expected = kTreeOfAliceAsStored;
    // Only the stamp changes; 19 characters is the length of the stamp text.
    expected.replace(expected.find("2005-11-03 08:19:35"), 19, "2006-01-01 00:00:00");
    EXPECT_EQ(Download(token), expected);
}

TEST_F(Service, AFaultyReceiptIsRefusedWholeAndChangesNothing)
{
    const std::string token = AddUser("alice");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    // Faulty receipts of several kinds. The first two mix a valid Insert of X with an entry whose
    // Action is empty or missing. The others put a bookmark under Folders, add an unknown child,
    // use the wrong root, are not XML, or declare an entity in a DOCTYPE.
    const std::vector<std::string> faulty = {
        Receipt("2006-01-01 00:00:00", "", "<Bookmark Action=\"Insert\" ID=\"X\"/><Bookmark Action=\"\" ID=\"B1\"/>"),
        Receipt("2006-01-01 00:00:00", "", "<Bookmark Action=\"Insert\" ID=\"X\"/><Bookmark ID=\"B1\" Name=\"no action\"/>"),
        Receipt("2006-01-01 00:00:00", "<Bookmark Action=\"Insert\" ID=\"X\"/>", ""),
        "<BookmarkTree><Folders/><Bookmarks/><Other/></BookmarkTree>",
        "<Tree/>",
        "not xml",
        "<!DOCTYPE BookmarkTree [<!ENTITY a \"aaaa\">]><BookmarkTree/>",
    };
    for (const std::string& receipt : faulty) {
        SCOPED_TRACE(receipt);
        EXPECT_THAT(Upload(token, receipt), HasSubstr("<ServiceException>"));
    }
    // The leading Insert of X must not have landed, so the tree still equals the stored original.
    EXPECT_EQ(Download(token), kTreeOfAliceAsStored);
}

TEST_F(Service, GetLastUpdateDataAnswersTheStampOfTheLastUpload)
{
    const std::string token = AddUser("alice");
    // lastDate is an in-out parameter sent as nil; the result must be empty on success.
    auto date = [&] {
        HttpReply reply = Call("GetLastUpdateData", { { "token", token }, { "lastDate", std::nullopt } });
        EXPECT_EQ(ResponseValue(reply.body, "GetLastUpdateDataResult"), "");
        return ResponseValue(reply.body, "lastDate");
    };
    // Before any upload the stamp is empty; afterwards it follows the whole tree's stamp and then
    // the receipt's.
    EXPECT_EQ(date(), "");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    EXPECT_EQ(date(), "2005-11-03 08:19:35");
    ASSERT_EQ(Upload(token, Receipt("2005-11-03 08:19:36", "", "<Bookmark Action=\"Delete\" ID=\"B1\"/>")), "");
    EXPECT_EQ(date(), "2005-11-03 08:19:36");
}

TEST_F(Service, GetUserAnswersTheUsersDataSet)
{
    const std::string token = AddUser("alice");
    auto dataSet = [&] {
        HttpReply reply = Call("GetUser", { { "token", token } });
        return ResponseValue(reply.body, "GetUserResult").value_or("(nil)");
    };
    // Defaults for a new user: banner shown, cache version 0, and an empty ad with ID 0 and no
    // Picture element.
    EXPECT_EQ(dataSet(), "<DataSet><Users><Name>alice</Name><ShowBanner>true</ShowBanner><CacheVersion>0</CacheVersion>"
                         "</Users><Ad><ID>0</ID><Link></Link><Description></Description></Ad></DataSet>");
    std::int64_t ad = m_Admin->AddAd("GIF89a", "http://ad.example/", "An <ad>", std::nullopt);
    m_Admin->SetUser("alice", false, 7, ad);
    // The description is escaped inside the DataSet text, and Picture carries the ad bytes in
    // base64.
    EXPECT_EQ(dataSet(), "<DataSet><Users><Name>alice</Name><ShowBanner>false</ShowBanner><CacheVersion>7</CacheVersion>"
                         "</Users><Ad><ID>" + std::to_string(ad) + "</ID><Link>http://ad.example/</Link>"
                         "<Description>An &lt;ad&gt;</Description><Picture>R0lGODlh</Picture></Ad></DataSet>");
}

TEST_F(Service, GetAdByFolderAnswersTheFolderAdThenTheDefaultThenNothing)
{
    const std::string token = AddUser("alice");
    auto adOf = [&](const std::string& folder) {
        HttpReply reply = Call("GetAdByFolder", { { "token", token }, { "folderID", folder } });
        return ResponseValue(reply.body, "GetAdByFolderResult").value_or("(nil)");
    };
    // With nothing configured, the result is empty.
    EXPECT_EQ(adOf("F1"), "");
    const std::string gif = server::DemoGif::Make();
    // The folder ad is keyed by the folder ID alone; no tree containing F1 was uploaded.
    std::int64_t folderAd = m_Admin->AddAd(gif, "http://folder.example/", "Folder ad", std::string("F1"));
    std::int64_t defaultAd = m_Admin->AddAd("GIF89a", "http://default.example/", "Default ad", std::nullopt);
    m_Admin->SetUser("alice", std::nullopt, std::nullopt, defaultAd);
    EXPECT_EQ(adOf("F1"), "<DataSet><Ad><ID>" + std::to_string(folderAd) + "</ID><Link>http://folder.example/</Link>"
                          "<Description>Folder ad</Description><Picture>" + base64::Encode(gif) +
                          "</Picture></Ad></DataSet>");
    // F2 has no ad of its own, so the user's default ad, set with SetUser, answers.
    EXPECT_EQ(adOf("F2"), "<DataSet><Ad><ID>" + std::to_string(defaultAd) + "</ID><Link>http://default.example/</Link>"
                          "<Description>Default ad</Description><Picture>R0lGODlh</Picture></Ad></DataSet>");
}

TEST_F(Service, UpdateUserVersionRecordsTheClientsVersionAndAnswersTheServices)
{
    const std::string token = AddUser("alice");
    auto report = [&](const std::string& version) {
        HttpReply reply = Call("UpdateUserVersion", { { "token", token }, { "userVersion", version } });
        return ResponseValue(reply.body, "UpdateUserVersionResult").value_or("(nil)");
    };
    // The answer is the service's version, and the version the client sent is stored on the user;
    // a version set through the administration shows up in the next answer.
    EXPECT_EQ(report("1.0.0"), m_Service->ServiceVersion());
    EXPECT_EQ(m_Storage->FindUser("alice")->clientVersion, "1.0.0");
    m_Admin->SetServiceVersion("2.1.0");
    EXPECT_EQ(report("1.0.1"), "2.1.0");
    EXPECT_EQ(m_Storage->FindUser("alice")->clientVersion, "1.0.1");
}

TEST_F(Service, UploadSetupIsWhatGetUserInfoReadsBack)
{
    const std::string token = AddUser("alice");
    // The non-ASCII letter is sent as a character reference by Escape and must come back as the
    // same UTF-8 bytes.
    HttpReply set = Call("UploadSetup", { { "token", token }, { "name", "Alice \xC3\x80" }, { "eMail", "a@example.org" }, { "inUSA", "1" } });
    EXPECT_EQ(ResponseValue(set.body, "UploadSetupResult"), "");
    // name and eMail go as nil in-out parameters and inUSA as "0", so the values read back can
    // only come from the server.
    HttpReply get = Call("GetUserInfo", { { "token", token }, { "name", std::nullopt }, { "eMail", std::nullopt }, { "inUSA", "0" } });
    EXPECT_EQ(ResponseValue(get.body, "name"), "Alice \xC3\x80");
    EXPECT_EQ(ResponseValue(get.body, "eMail"), "a@example.org");
    EXPECT_EQ(ResponseValue(get.body, "inUSA"), "1");
    EXPECT_EQ(ResponseValue(get.body, "GetUserInfoResult"), "");
}

TEST_F(Service, AnUploadedAdIsFoundByCategoryAndByABookmarksLink)
{
    const std::string token = AddUser("alice");
    HttpReply upload = Call("UploadAd", { { "token", token }, { "data", "R0lGODlh" }, { "link", "http://a.example/?x=1&y=2" },
                                          { "description", "mine" }, { "id", "0" } });
    EXPECT_EQ(ResponseValue(upload.body, "UploadAdResult"), "");
    // id is in-out: sent as 0, it comes back as the new ad's ID.
    const std::string id = ResponseValue(upload.body, "id").value_or("");
    ASSERT_NE(id, "0");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    // B1's Link in the uploaded tree equals the ad's link once &amp; is unescaped, so the lookup
    // by bookmark finds the user's own ad; the link in the answer is escaped again.
    HttpReply byLink = Call("GetAdByLink", { { "token", token }, { "bookmarkID", "B1" }, { "xmlAd", std::nullopt } });
    EXPECT_EQ(ResponseValue(byLink.body, "xmlAd"), "<DataSet><Ad><ID>" + id + "</ID><Link>http://a.example/?x=1&amp;y=2</Link>"
                                                   "<Description>mine</Description><Picture>R0lGODlh</Picture></Ad></DataSet>");
    // An unknown bookmark ID gives an empty xmlAd, not an error.
    HttpReply unknown = Call("GetAdByLink", { { "token", token }, { "bookmarkID", "B404" }, { "xmlAd", std::nullopt } });
    EXPECT_EQ(ResponseValue(unknown.body, "xmlAd"), "");

    std::int64_t categoryAd = m_Admin->AddAd("GIF89a", "http://c.example/", "cat", std::nullopt, 12);
    HttpReply byCategory = Call("GetAdByCategory", { { "token", token }, { "categoryID", "12" }, { "xmlAd", std::nullopt } });
    EXPECT_THAT(*ResponseValue(byCategory.body, "xmlAd"), HasSubstr("<ID>" + std::to_string(categoryAd) + "</ID>"));
    // Ad data that is not base64 is refused with a ServiceException.
    HttpReply bad = Call("UploadAd", { { "token", token }, { "data", "not base64!" }, { "link", "l" }, { "description", "d" }, { "id", "0" } });
    EXPECT_THAT(*ResponseValue(bad.body, "UploadAdResult"), HasSubstr("ServiceException"));
}

// Regression: an advertisement a user uploads must not reach other users
// through a shared link or category.
TEST_F(Service, AnAdUploadedByOneUserIsNeverShownToAnother)
{
    const std::string alice = AddUser("alice");
    const std::string bob = AddUser("bob");
    HttpReply upload = Call("UploadAd", { { "token", alice }, { "data", "R0lGODlh" }, { "link", "http://a.example/?x=1&y=2" },
                                          { "description", "alice's" }, { "id", "0" } });
    ASSERT_EQ(ResponseValue(upload.body, "UploadAdResult"), "");
    // The second user uploads the same tree, so their B1 carries the same link as the first user's
    // ad.
    ASSERT_EQ(Upload(bob, kTreeOfAlice), "");
    HttpReply byLink = Call("GetAdByLink", { { "token", bob }, { "bookmarkID", "B1" }, { "xmlAd", std::nullopt } });
    EXPECT_EQ(ResponseValue(byLink.body, "xmlAd"), "");
    // An ad added through the administration with that link is shared, and that one is found.
    std::int64_t shared = m_Admin->AddAd("GIF89a", "http://a.example/?x=1&y=2", "for everyone", std::nullopt);
    HttpReply adminAd = Call("GetAdByLink", { { "token", bob }, { "bookmarkID", "B1" }, { "xmlAd", std::nullopt } });
    EXPECT_THAT(*ResponseValue(adminAd.body, "xmlAd"), HasSubstr("<ID>" + std::to_string(shared) + "</ID>"));
}

TEST_F(Service, LoginSucceedsOnlyWithAValidToken)
{
    const std::string token = AddUser("alice");
    HttpReply good = Call("Login", { { "token", token }, { "succeed", "0" } });
    EXPECT_EQ(ResponseValue(good.body, "succeed"), "1");
    EXPECT_EQ(ResponseValue(good.body, "LoginResult"), "");
    // succeed is sent as "1" with a bad token; the answer "0" shows the server overwrites the
    // value.
    HttpReply bad = Call("Login", { { "token", "junk" }, { "succeed", "1" } });
    EXPECT_EQ(ResponseValue(bad.body, "succeed"), "0");
}

TEST_F(Service, CreateUserMakesAnAccountOnlyWhenRegistrationIsOpen)
{
    const std::string token = m_Service->Auth().MakeToken("carol", "secret");
    HttpReply closed = Call("CreateUser", { { "token", token } });
    EXPECT_THAT(*ResponseValue(closed.body, "CreateUserResult"), HasSubstr("ServiceException"));
    // With registration closed, the refusal must not create the account.
    EXPECT_FALSE(m_Storage->FindUser("carol"));

    server::ZavurirService::Options open;
    open.openRegistration = true;
    // The restart keeps storage and cipher, so the token made before it is still readable.
    StartServer({}, open);
    EXPECT_EQ(ResponseValue(Call("CreateUser", { { "token", token } }).body, "CreateUserResult"), "");
    // A second CreateUser with the same name and password also succeeds.
    EXPECT_EQ(ResponseValue(Call("CreateUser", { { "token", token } }).body, "CreateUserResult"), "");
    EXPECT_EQ(ResponseValue(Call("Login", { { "token", token }, { "succeed", "0" } }).body, "succeed"), "1");
    // The same name with another password is refused, so an existing account cannot be taken over
    // this way.
    const std::string thief = m_Service->Auth().MakeToken("carol", "guess");
    EXPECT_THAT(*ResponseValue(Call("CreateUser", { { "token", thief } }).body, "CreateUserResult"), HasSubstr("ServiceException"));
}

TEST_F(Service, UnregisterUserRemovesTheAccountAndItsTree)
{
    const std::string token = AddUser("alice");
    ASSERT_EQ(Upload(token, kTreeOfAlice), "");
    EXPECT_EQ(ResponseValue(Call("UnregisterUser", { { "token", token } }).body, "UnregisterUserResult"), "");
    EXPECT_FALSE(m_Storage->FindUser("alice"));
    // The old token fails once the account is gone.
    HttpReply after = Call("DownloadTree", { { "token", token }, { "xmlTree", std::nullopt } });
    EXPECT_THAT(*ResponseValue(after.body, "DownloadTreeResult"), HasSubstr("ServiceException"));
    // A new account of the same name does not inherit the old tree.
    const std::string again = AddUser("alice");
    EXPECT_EQ(Download(again), "<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks/></BookmarkTree>");
}

TEST_F(Service, TheAnswerIsAnHttp11ResponseWithLengthAndClose)
{
    const std::string token = AddUser("alice");
    HttpReply reply = Call("GetLastUpdateData", { { "token", token }, { "lastDate", std::nullopt } });
    EXPECT_EQ(reply.status, 200);
    // Content-Length must equal the size of the body as read until the server closed.
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
    EXPECT_EQ(reply.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(reply.Header("Connection"), "close");
    // The body starts with an XML declaration and a newline, the envelope declares no soapenc
    // namespace, and the out parameter comes before the result.
    EXPECT_EQ(reply.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
              "<soap:Body><GetLastUpdateDataResponse xmlns=\"http://tempuri.org/\"><lastDate></lastDate>"
              "<GetLastUpdateDataResult></GetLastUpdateDataResult></GetLastUpdateDataResponse></soap:Body></soap:Envelope>");
}

TEST_F(Service, AChangedPasswordEndsTheOldTokenAtOnce)
{
    const std::string old = AddUser("alice", "first");
    EXPECT_EQ(ResponseValue(Call("Login", { { "token", old }, { "succeed", "0" } }).body, "succeed"), "1");
    // The password hash is changed directly in storage, without going through the service.
    server::UserRecord user = *m_Storage->FindUser("alice");
    user.passwordHash = server::PasswordHash::Create("second");
    m_Storage->UpdateUser(user);
    // The old token fails on the very next call after the change.
    EXPECT_EQ(ResponseValue(Call("Login", { { "token", old }, { "succeed", "0" } }).body, "succeed"), "0");
    const std::string fresh = m_Service->Auth().MakeToken("alice", "second");
    EXPECT_EQ(ResponseValue(Call("Login", { { "token", fresh }, { "succeed", "0" } }).body, "succeed"), "1");
}

} // namespace
} // namespace server_testing
