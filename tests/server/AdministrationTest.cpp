/*
 * Tests the administration layer through the service fixture, both by reading storage directly and
 * by calling SOAP operations. AddUser hands back a token, and a Login call with it must report
 * succeed "1". SetUser takes optional fields and changes only those it is given. SeedDemo builds a
 * demo user with a tree and ads, and each seeding replaces the user's token.
 */
#include "ServerTestSupport.h"

#include "server/DemoGif.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using Administration = ServiceFixture;

TEST_F(Administration, AddUserHandsOutATokenTheServiceAccepts)
{
    // Login's "succeed" is sent as "0" and echoed back, so "1" in the reply means the token was
    // accepted.
    const std::string token = AddUser("alice", "s3cret pass");
    HttpReply reply = Call("Login", { { "token", token }, { "succeed", "0" } });
    EXPECT_EQ(ResponseValue(reply.body, "succeed"), "1");
    // The stored hash must not contain the plain password text.
    EXPECT_EQ(m_Storage->FindUser("alice")->passwordHash.find("s3cret"), std::string::npos);
}

TEST_F(Administration, AddUserRefusesBadOrTakenNames)
{
    AddUser("alice");
    // Duplicates, names with a space, empty names and empty passwords are all refused with
    // AdministrationError.
    EXPECT_THROW(AddUser("alice"), server::AdministrationError);
    EXPECT_THROW(AddUser("two words"), server::AdministrationError);
    EXPECT_THROW(AddUser(""), server::AdministrationError);
    EXPECT_THROW(AddUser("bob", ""), server::AdministrationError);
}

TEST_F(Administration, AddAdBindsTheFolderAndSetUserChangesOnlyWhatIsGiven)
{
    AddUser("alice");
    std::int64_t ad = m_Admin->AddAd("GIF89a", "http://a.example/", "d", std::string("F1"));
    EXPECT_EQ(m_Storage->FindFolderAd("F1")->id, ad);
    // nullopt leaves a field alone, so the second call must not reset the showBanner that this
    // call cleared.
    m_Admin->SetUser("alice", false, std::nullopt, std::nullopt);
    m_Admin->SetUser("alice", std::nullopt, 9, ad);
    server::UserRecord user = *m_Storage->FindUser("alice");
    EXPECT_FALSE(user.showBanner);
    EXPECT_EQ(user.cacheVersion, 9);
    EXPECT_EQ(user.defaultAd, ad);
    EXPECT_THROW(m_Admin->SetUser("nobody", true, std::nullopt, std::nullopt), server::AdministrationError);
    // An ad id that matches no stored ad is refused.
    EXPECT_THROW(m_Admin->SetUser("alice", std::nullopt, std::nullopt, 999), server::AdministrationError);
    EXPECT_THROW(m_Admin->AddAd("", "l", "d", std::nullopt), server::AdministrationError);
    // A link holding the control character 0x01 is refused, and so is an empty picture on the line
    // above.
    EXPECT_THROW(m_Admin->AddAd("p", "l\x01", "d", std::nullopt), server::AdministrationError);
}

TEST_F(Administration, TheDemoUserHasATreeAndAnAnimatedAdAndANewTokenEachTime)
{
    server::Administration::Demo first = m_Admin->SeedDemo();
    EXPECT_EQ(first.name, "demo");
    const std::string tree = Download(first.token);
    EXPECT_THAT(tree, HasSubstr("<Folder ID=\"6F1D2C3A-0B1E-4C5D-8E9F-A0B1C2D3E4F5\" Name=\"News\""));
    EXPECT_THAT(tree, HasSubstr("Name=\"SQLite\""));

    HttpReply user = Call("GetUser", { { "token", first.token } });
    const std::string dataSet = ResponseValue(user.body, "GetUserResult").value_or("");
    EXPECT_THAT(dataSet, HasSubstr("<ShowBanner>true</ShowBanner>"));
    EXPECT_THAT(dataSet, HasSubstr("<Picture>R0lGODlh"));
    HttpReply folderAd = Call("GetAdByFolder", { { "token", first.token }, { "folderID", "6F1D2C3A-0B1E-4C5D-8E9F-A0B1C2D3E4F5" } });
    EXPECT_THAT(ResponseValue(folderAd.body, "GetAdByFolderResult").value_or(""), HasSubstr("Larkspur demo advertisement"));

    // Seeding again issues a new token; the old one then gets succeed "0".
    server::Administration::Demo second = m_Admin->SeedDemo();
    EXPECT_EQ(ResponseValue(Call("Login", { { "token", second.token }, { "succeed", "0" } }).body, "succeed"), "1");
    EXPECT_EQ(ResponseValue(Call("Login", { { "token", first.token }, { "succeed", "0" } }).body, "succeed"), "0");
}

} // namespace
} // namespace server_testing
