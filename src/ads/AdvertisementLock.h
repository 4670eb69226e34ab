#pragma once

#include <mutex>

namespace ads {

// The process-wide lock that serialises the retrieval of folder
// advertisements: the cache and each tree's current advertisement are touched
// by one thread at a time.
std::mutex& AdvertisementLock();

} // namespace ads
