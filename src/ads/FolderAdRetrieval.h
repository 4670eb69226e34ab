#pragma once

#include <memory>
#include <string>

class BAd;
class BTree;

namespace ads {

// A folder's advertisement: from the cache, else downloaded by `tree` and
// stored in the cache; it becomes the tree's current advertisement, which is
// returned. Runs under the process-wide advertisement lock, released on every
// path. Throws what the cache, the download or BAd::Apply throw.
std::shared_ptr<const BAd> RetrieveFolderAd(BTree& tree, const std::string& folderID);

// The same for a caller that already holds AdvertisementLock(), so that it can
// read the returned record before another retrieval refills it.
std::shared_ptr<const BAd> RetrieveFolderAdLocked(BTree& tree, const std::string& folderID);

} // namespace ads
