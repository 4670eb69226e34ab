/*
 * Tests ads::RetrieveFolderAd and BTree's folder ads against a reference service with a signed-in
 * client. A first opening downloads the ad and caches it, and later openings read BCache. An empty
 * answer keeps what the tree shows, and a shown record is replaced by a new one, never refilled. A
 * failed download is logged and frees the advertisement lock. The fixture empties the loaded cache
 * around each test.
 */
#include "ads/AdvertisementLock.h"
#include "ads/BAd.h"
#include "ads/BCache.h"
#include "ads/FolderAdRetrieval.h"
#include "foundation/HRException.h"
#include "server/Administration.h"
#include "support/ReferenceService.h"
#include "support/SignedInClient.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"

#include <gtest/gtest.h>

#include <atomic>

#include <thread>
#include <vector>

using testing_support::ReferenceService;
using testing_support::TempDataFolder;

namespace {

class FolderAds : public testing_support::SignedInClient
{
protected:

    void SetUp() override
    {
        SignedInClient::SetUp();
        BCache::Unload();
    }
    void TearDown() override { BCache::Unload(); }

    std::int64_t AddAd(const std::string& folder, const std::string& link)
    {
        // Registers an ad for the folder through the admin interface, with a description made from
        // the link.
        return service.Admin().AddAd("GIF89a-picture-bytes", link, "about " + link, folder);
    }
};

} // namespace

TEST_F(FolderAds, TheFirstOpeningDownloadsAndTheSecondUsesTheCache)
{
    AddAd("F1", "http://ads.example/one");
    BTree tree;
    auto first = ads::RetrieveFolderAd(tree, "F1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLink(), "http://ads.example/one");
    EXPECT_TRUE(first->IsLoaded());
    // RequestCount shows whether the service was asked. It stays at 1 for the second tree, which
    // takes its ad from the cache.
    EXPECT_EQ(service.RequestCount("GetAdByFolder"), 1);

    BTree later;
    auto second = ads::RetrieveFolderAd(later, "F1");
    EXPECT_EQ(second->GetLink(), "http://ads.example/one");
    // The record returned is the one the tree now holds.
    EXPECT_EQ(later.GetAd(), second);
    EXPECT_EQ(service.RequestCount("GetAdByFolder"), 1);
}

TEST_F(FolderAds, AnEmptyAnswerKeepsTheTreesAdvertisement)
{
    AddAd("F1", "http://ads.example/one");
    BTree tree;
    auto shown = ads::RetrieveFolderAd(tree, "F1");
    // A folder with no ad leaves the tree's current record in place and returns it.
    auto again = ads::RetrieveFolderAd(tree, "no-ad-here");
    EXPECT_EQ(again->GetLink(), "http://ads.example/one");
    EXPECT_EQ(tree.GetAd()->GetLink(), "http://ads.example/one");

    BTree fresh;
    auto nothing = ads::RetrieveFolderAd(fresh, "no-ad-here-either");
    // A tree that had nothing gets a record that is not loaded, not a null pointer.
    EXPECT_FALSE(nothing->IsLoaded());
}

// Regression: a download refilled the shown record in place while other
// threads (the menu drawing its banner) held it.
TEST_F(FolderAds, AShownAdvertisementIsReplacedNeverRefilled)
{
    AddAd("F1", "http://ads.example/one");
    AddAd("F2", "http://ads.example/two");
    BTree tree;
    const auto shown = ads::RetrieveFolderAd(tree, "F1");
    std::atomic<bool> stop { false };
    std::atomic<int> changed { 0 };
    // Reads the shown record and the tree's pointer while the download runs. Any change of the
    // link, or any moment with no ad, is counted.
    std::thread reader([&] {
        while (!stop) {
            if (shown->GetLink() != "http://ads.example/one")
                ++changed;
            if (!tree.GetAd())
                ++changed;
        }
    });
    const auto next = tree.DownloadFolderAd("F2");
    stop = true;
    reader.join();
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(shown->GetLink(), "http://ads.example/one");
    EXPECT_EQ(next->GetLink(), "http://ads.example/two");
    EXPECT_EQ(tree.GetAd(), next);
}

TEST_F(FolderAds, AServiceFailureIsLoggedAndTheLockIsFreeAfterwards)
{
    service.Stop();
    BTree tree;
    try {
        ads::RetrieveFolderAd(tree, "F1");
        FAIL() << "a stopped service answered";
    } catch (const HRException& failure) {
        EXPECT_EQ(failure.Message(), "Unable to download ad");
        EXPECT_EQ(static_cast<std::uint32_t>(failure.HResult()), 0x80004005u);
    }
    EXPECT_NE(client.Read("Error.xml").find("Unable to download ad"), std::string::npos);
    // try_to_lock succeeds only if the failed retrieval released the lock.
    std::unique_lock lock(ads::AdvertisementLock(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

TEST_F(FolderAds, ConcurrentRetrievalsKeepTheCacheWhole)
{
    std::vector<std::string> folders;
    for (int i = 0; i < 6; ++i) {
        folders.push_back("F" + std::to_string(i));
        AddAd(folders.back(), "http://ads.example/" + std::to_string(i));
    }
    std::vector<std::thread> threads;
    // Six threads each retrieve a different folder at the same time. Each has its own tree, but
    // all of them share the cache.
    for (const std::string& folder : folders)
        threads.emplace_back([folder] {
            BTree tree;
            ads::RetrieveFolderAd(tree, folder);
        });
    for (auto& thread : threads)
        thread.join();
    // Unloading makes the checks read what reached the file, so each folder's entry must have
    // survived the other threads' writes.
    BCache::Unload();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        auto cached = BCache::ReadAd(folders[i]);
        ASSERT_NE(cached, nullptr) << folders[i];
        EXPECT_EQ(cached->GetLink(), "http://ads.example/" + std::to_string(i));
    }
}
