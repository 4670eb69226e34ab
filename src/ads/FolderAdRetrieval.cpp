/*
 * Combines the cache and a tree's download under the advertisement lock: a cache miss is
 * downloaded, stored when it carries XML, and handed to the tree, whose current record is then
 * returned.
 */
#include "ads/FolderAdRetrieval.h"

#include "ads/AdvertisementLock.h"
#include "ads/BAd.h"
#include "ads/BCache.h"
#include "tree/BTree.h"

namespace ads {

std::shared_ptr<const BAd> RetrieveFolderAd(BTree& tree, const std::string& folderID)
{
    std::lock_guard lock(AdvertisementLock());
    return RetrieveFolderAdLocked(tree, folderID);
}

std::shared_ptr<const BAd> RetrieveFolderAdLocked(BTree& tree, const std::string& folderID)
{
    std::shared_ptr<const BAd> ad = BCache::ReadAd(folderID);
    if (!ad) {
        ad = tree.DownloadFolderAd(folderID);
        // A record that never held an advertisement has nothing to store.
        if (ad && ad->GetXMLElement())
            BCache::UpdateAd(folderID, *ad);
    }
    tree.SetAd(ad);
    return tree.GetAd();
}

} // namespace ads
