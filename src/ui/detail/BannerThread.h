#pragma once

#include <chrono>
#include <memory>
#include <string>

class BTree;

namespace platform {
class Window;
}

namespace ui::detail {

// Starts a thread that retrieves `folderID`'s advertisement (cache, else the
// service) into `tree` under the process-wide advertisement lock and posts
// 0x403 with a ui::BannerResult to `owner`, or 0x401 with the BException. The
// thread holds the tree and the owner's mailbox by shared ownership and
// nothing else, so the menu, the host and the host's reference to the tree may
// all go while it runs. The threads retrieve one after the other in the order
// they were started, so the last popup's advertisement is the one that stays.
void StartBannerThread(std::shared_ptr<BTree> tree, std::string folderID, std::shared_ptr<platform::Window> owner);

// Waits until no banner thread runs; false on timeout.
bool WaitForBannerThreads(std::chrono::milliseconds timeout);

} // namespace ui::detail
