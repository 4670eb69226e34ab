#pragma once
// Helpers of the desktop host's tests: a service with a small tree, clicking
// the window's dialogs, and reading a data folder's tree by names.

#include <QString>

#include <set>
#include <string>

class QWidget;

namespace testing_support {
class ReferenceService;
class TempDataFolder;
} // namespace testing_support

namespace desktop_test {

// Clicks the button with control id `id` in `dialog`.
void Click(QWidget& dialog, int id);

// Gives the service's user `token` the tree "News/LWN" + "Debian" (through
// the command-line host in `scratch`).
void SeedService(const testing_support::ReferenceService& service, const std::string& token,
                 const testing_support::TempDataFolder& scratch);

// The tree in `folder`'s BookmarkTree.xml as lines "Folder|name|parent name"
// and "Bookmark|name|link|parent name" (IDs left out, so that two devices compare).
std::multiset<std::string> TreeItems(const std::string& folder);

// `folder` synchronised afresh through the command-line host (init + sync)
// with `token`; returns its TreeItems.
std::multiset<std::string> SyncedElsewhere(const testing_support::ReferenceService& service, const std::string& token,
                                           const testing_support::TempDataFolder& scratch, const std::string& folder);

} // namespace desktop_test
