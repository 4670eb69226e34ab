#pragma once

#include "server/Storage.h"

#include <optional>
#include <string>

namespace server {

// The XML texts the client reads advertisements and user settings from.
class AdXml
{
public:
    // <DataSet><Ad><ID/><Link/><Description/><Picture>base64</Picture></Ad></DataSet>:
    // the shape the client's advertisement cache stores and finds again.
    static std::string AdDocument(const AdRecord& ad);

    // The user DataSet: <DataSet><Users><Name/><ShowBanner>true|false</ShowBanner>
    // <CacheVersion>n</CacheVersion></Users><Ad>...</Ad></DataSet>. Without a
    // default advertisement the Ad element is still there, with ID 0 and empty
    // Link and Description and no Picture, so the client finds it and shows nothing.
    static std::string UserDataSet(const UserRecord& user, const std::optional<AdRecord>& defaultAd);
};

} // namespace server
