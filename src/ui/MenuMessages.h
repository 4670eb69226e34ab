#pragma once

// The messages BMenu::ProcessMessage takes and the payload each carries.

#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BAd;
class QAction;
class QMenu;

namespace ui {

namespace message {
constexpr unsigned InitMenuPopup = 0x117;  // payload: QMenu*, the popup about to open
constexpr unsigned MenuSelect = 0x11F;     // payload: MenuItem, the item highlighted
constexpr unsigned MenuRButtonUp = 0x122;  // payload: MenuItem, the item right-clicked
constexpr unsigned ReportException = platform::message::ReportException; // std::exception_ptr
constexpr unsigned BannerDownloaded = platform::message::BannerDownloaded; // std::shared_ptr<const BannerResult>
constexpr unsigned RedrawBanner = platform::message::RedrawBanner;         // no payload
} // namespace message

// An item of an open popup (both pointers owned by the popup; item may be null).
struct MenuItem
{
    QMenu* menu = nullptr;
    QAction* item = nullptr;
};

// An advertisement's picture and link, copied under the advertisement lock so
// that the user-interface thread never reads a record a banner thread refills.
struct AdSnapshot
{
    bool hasPicture = false;
    std::vector<std::uint8_t> picture;
    std::string link;
    std::string description;

    // Copies `ad` (null: an empty snapshot).
    static AdSnapshot Of(const BAd* ad);
    // True when there is a picture and the link is not empty (BAd::IsLoaded).
    bool IsLoaded() const { return hasPicture && !link.empty(); }
};

// What a banner thread hands back with 0x403: the folder it fetched for
// (empty for the root level) and the tree's current advertisement afterwards.
struct BannerResult
{
    std::string folderID;
    AdSnapshot ad;
};

} // namespace ui
