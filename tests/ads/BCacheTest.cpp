/*
 * Tests BCache, a static store that maps folder IDs to ads and keeps them in an encrypted file
 * named Cache in the data folder. The fixture calls Unload before and after each test, so loaded
 * entries never carry over and reads go back to the file. Ads come from AdXml and MakeAd wrapped
 * in a DataSet. CacheDocument parses the decrypted file so the tests can check its stored layout.
 */
#include "ads/BAd.h"
#include "ads/BCache.h"
#include "foundation/BException.h"
#include "support/TempDataFolder.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using testing_support::TempDataFolder;

namespace {

// Every ad shares the same picture text; only the ID, link and description vary.
std::string AdXml(int id, const std::string& link)
{
    return fmt::format("<DataSet><Ad><ID>{}</ID><Link>{}</Link><Description>ad {}</Description>"
                       "<Picture>R0lGODlhAQABAAAAACw=</Picture></Ad></DataSet>",
                       id, link, id);
}

BAd MakeAd(int id, const std::string& link)
{
    BAd ad;
    ad.Apply(AdXml(id, link));
    return ad;
}

// The decrypted cache document.
std::unique_ptr<xml::Document> CacheDocument()
{
    auto doc = std::make_unique<xml::Document>();
    // ReadCacheFile returns the decrypted text; a parse failure prints its reason in the test
    // output.
    EXPECT_TRUE(doc->LoadXml(BCache::ReadCacheFile())) << doc->ParseErrorReason();
    return doc;
}

class Cache : public ::testing::Test
{
protected:
    TempDataFolder folder;
    void SetUp() override { BCache::Unload(); }
    void TearDown() override { BCache::Unload(); }
};

} // namespace

TEST_F(Cache, TheFirstReadCreatesAnEmptyEncryptedCache)
{
    EXPECT_EQ(BCache::ReadAd("F1"), nullptr);
    ASSERT_TRUE(folder.Exists("Cache"));
    EXPECT_EQ(folder.Read("Cache").find("Cache"), std::string::npos) << "the file is not encrypted";
    auto doc = CacheDocument();
    // A fresh cache has version -1 and empty FolderAds and Ads lists.
    EXPECT_EQ(doc->Root().Xml(), "<Cache Version=\"-1\"><FolderAds/><Ads/></Cache>");
    EXPECT_EQ(BCache::ReadAd(""), nullptr);
}

TEST_F(Cache, KeepOrClearKeepsOnlyTheVersionInForce)
{
    BCache::KeepOrClear(5);
    // KeepOrClear alone does not create the file; it only sets the version in force.
    EXPECT_FALSE(folder.Exists("Cache"));
    EXPECT_EQ(BCache::VersionInForce(), 5);

    BCache::UpdateAd("F1", MakeAd(1, "http://one"));
    std::string written = folder.Read("Cache");
    BCache::Unload();
    BCache::KeepOrClear(5);
    // The same version leaves the file byte for byte, while a different version deletes it.
    EXPECT_EQ(folder.Read("Cache"), written);
    BCache::KeepOrClear(6);
    EXPECT_FALSE(folder.Exists("Cache"));
    EXPECT_EQ(BCache::VersionInForce(), 6);
}

// Regression: clearing the file used to keep the old entries loaded, and the
// next update wrote them back with the old version.
TEST_F(Cache, ClearingForgetsTheLoadedEntries)
{
    BCache::KeepOrClear(1);
    BCache::UpdateAd("F1", MakeAd(1, "http://one"));
    BCache::KeepOrClear(2);
    BCache::UpdateAd("F2", MakeAd(2, "http://two"));
    // After a version change the earlier entry is gone, both from memory and from the rewritten
    // file, which carries the new version.
    EXPECT_EQ(BCache::ReadAd("F1"), nullptr);
    EXPECT_EQ(CacheDocument()->Root().AttributeText("Version"), "2");
}

TEST_F(Cache, UpdateThenReadGivesTheAdBack)
{
    BCache::UpdateAd("F1", MakeAd(7, "http://seven"));
    BCache::Unload();
    auto ad = BCache::ReadAd("F1");
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->GetID(), 7u);
    EXPECT_EQ(ad->GetLink(), "http://seven");
    EXPECT_TRUE(ad->IsLoaded());
}

TEST_F(Cache, OneEntryPerFolderAndOneStoredCopyPerAd)
{
    BCache::UpdateAd("F1", MakeAd(1, "http://one"));
    BCache::UpdateAd("F1", MakeAd(2, "http://two"));
    BCache::UpdateAd("F2", MakeAd(2, "http://two"));
    auto doc = CacheDocument();
    // Updating F1 twice leaves one entry, pointing at the later ad.
    auto entries = doc->SelectNodes("//FolderAd[@ForlderID='F1']");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].AttributeText("AdID"), "2");
    // Ad 2 is stored once, even though two folders refer to it.
    EXPECT_EQ(doc->SelectNodes("//Ads/DataSet/Ad[ID=2]").size(), 1u);
    EXPECT_EQ(BCache::ReadAd("F2")->GetLink(), "http://two");
}

TEST_F(Cache, ANewVersionOfACachedAdReplacesTheOldOne)
{
    BCache::UpdateAd("F1", MakeAd(3, "http://old"));
    BCache::UpdateAd("F2", MakeAd(3, "http://new"));
    auto doc = CacheDocument();
    EXPECT_EQ(doc->SelectNodes("//Ads/DataSet/Ad[ID=3]").size(), 1u);
    // F1 still points at ad 3, so it sees the copy stored later through F2.
    EXPECT_EQ(BCache::ReadAd("F1")->GetLink(), "http://new");
}

TEST_F(Cache, ABareAdElementIsStoredWhereItIsFound)
{
    BAd bare;
    bare.Apply("<Ad><ID>9</ID><Link>http://bare</Link><Picture>AAAA</Picture></Ad>");
    // A record whose root is Ad itself, not a DataSet, is stored as well.
    BCache::UpdateAd("F1", bare);
    ASSERT_NE(BCache::ReadAd("F1"), nullptr);
    EXPECT_EQ(BCache::ReadAd("F1")->GetLink(), "http://bare");
}

TEST_F(Cache, TheSameRecordCanBeStoredForSeveralFolders)
{
    BAd ad = MakeAd(4, "http://four");
    BCache::UpdateAd("F1", ad);
    BCache::UpdateAd("F2", ad);
    // Storing does not take the record's element away, so the same record can be stored again.
    EXPECT_TRUE(ad.GetXMLElement());
    EXPECT_EQ(BCache::ReadAd("F2")->GetID(), 4u);
}

// Regression: folder identifiers were spliced into the query.
TEST_F(Cache, AQuotedFolderIdentifierReachesNoOtherEntry)
{
    BCache::UpdateAd("F1", MakeAd(1, "http://one"));
    // Quotes in an identifier are compared as plain text. These IDs match nothing, and a quoted ID
    // finds only its own entry.
    EXPECT_EQ(BCache::ReadAd("x' or '1'='1"), nullptr);
    EXPECT_EQ(BCache::ReadAd("x\" or \"1\"=\"1"), nullptr);
    BCache::UpdateAd("it's \"quoted\"", MakeAd(2, "http://two"));
    EXPECT_EQ(BCache::ReadAd("it's \"quoted\"")->GetID(), 2u);
    EXPECT_EQ(BCache::ReadAd("F1")->GetID(), 1u);
}

TEST_F(Cache, AnUndecryptableFileIsReportedAndClearedByTheNextKeepOrClear)
{
    // Writes text that does not decrypt to a cache.
    folder.Write("Cache", "bm90IGEgY2FjaGU=\n");
    try {
        BCache::ReadAd("F1");
        FAIL() << "a damaged cache was read";
    } catch (const BException& failure) {
        EXPECT_EQ(failure.Message(), "The cache file is damaged");
    }
    EXPECT_NE(folder.Read("Error.xml").find("The cache file is damaged"), std::string::npos);
    // The next KeepOrClear deletes a damaged file, after which reads find nothing instead of
    // throwing.
    BCache::KeepOrClear(3);
    EXPECT_FALSE(folder.Exists("Cache"));
    EXPECT_EQ(BCache::ReadAd("F1"), nullptr);
}
