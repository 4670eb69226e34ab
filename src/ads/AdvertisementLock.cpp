/*
 * Returns one function-local static mutex, built on its first call and shared by every caller.
 */
#include "ads/AdvertisementLock.h"

namespace ads {

std::mutex& AdvertisementLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace ads
