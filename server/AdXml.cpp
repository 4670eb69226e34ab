/*
 * Builds the XML texts for advertisements and user settings with XmlWriter's chained Start,
 * Element and End calls, then returns Finish. WriteAd is the one Ad layout both methods share,
 * with the picture bytes base64-encoded. The outer DataSet gets no End call of its own before
 * Finish.
 */
#include "server/AdXml.h"

#include "platform/Base64.h"
#include "server/XmlWriter.h"

namespace server {
namespace {

void WriteAd(XmlWriter& out, const AdRecord& ad)
{
    out.Start("Ad")
        .Element("ID", std::to_string(ad.id))
        .Element("Link", ad.link)
        .Element("Description", ad.description)
        .Element("Picture", base64::Encode(ad.picture))
        .End();
}

} // namespace

std::string AdXml::AdDocument(const AdRecord& ad)
{
    XmlWriter out;
    out.Start("DataSet");
    WriteAd(out, ad);
    return out.Finish();
}

std::string AdXml::UserDataSet(const UserRecord& user, const std::optional<AdRecord>& defaultAd)
{
    XmlWriter out;
    out.Start("DataSet")
        .Start("Users")
        .Element("Name", user.name)
        .Element("ShowBanner", user.showBanner ? "true" : "false")
        .Element("CacheVersion", std::to_string(user.cacheVersion))
        .End();
    // The fallback Ad has the same element names but no Picture element.
    if (defaultAd)
        WriteAd(out, *defaultAd);
    else
        out.Start("Ad").Element("ID", "0").Element("Link", "").Element("Description", "").End();
    return out.Finish();
}

} // namespace server
