#include "ui/detail/BannerThread.h"

#include "ads/AdvertisementLock.h"
#include "ads/BAd.h"
#include "ads/FolderAdRetrieval.h"
#include "foundation/BConfigException.h"
#include "foundation/BException.h"
#include "platform/Window.h"
#include "tree/BTree.h"
#include "ui/MenuMessages.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace ui {

AdSnapshot AdSnapshot::Of(const BAd* ad)
{
    AdSnapshot snapshot;
    if (ad == nullptr)
        return snapshot;
    snapshot.hasPicture = ad->GetPicture() != nullptr;
    if (snapshot.hasPicture)
        snapshot.picture.assign(ad->GetPicture(), ad->GetPicture() + ad->GetPictureSize());
    snapshot.link = ad->GetLink();
    snapshot.description = ad->GetDescription();
    return snapshot;
}

namespace detail {
namespace {

// Banner threads are detached (a menu never waits for the network), so they
// are counted: the library's unloading waits for them, because they use the
// process-wide lock and cache that end with it. They also take turns in the
// order they were started, which is the order their popups opened: the
// advertisement of the popup opened last is the one that stays, however the
// threads happen to reach the advertisement lock.
class Running
{
public:
    // Counts a new thread in and gives it its turn.
    std::uint64_t Enter()
    {
        std::lock_guard lock(m_Lock);
        ++m_Count;
        return m_NextTurn++;
    }
    // Waits until every thread started before `turn` has finished its own.
    void WaitForTurn(std::uint64_t turn)
    {
        std::unique_lock lock(m_Lock);
        m_Changed.wait(lock, [&] { return m_Serving == turn; });
    }
    // Ends `turn` (taken or not) and counts its thread out.
    void Leave(std::uint64_t turn)
    {
        std::lock_guard lock(m_Lock);
        m_Finished.insert(turn);
        while (m_Finished.erase(m_Serving) != 0)
            ++m_Serving;
        --m_Count;
        m_Changed.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_Lock);
        return m_Changed.wait_for(lock, timeout, [this] { return m_Count == 0; });
    }
    ~Running() { Wait(std::chrono::seconds(30)); }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    int m_Count = 0;
    std::uint64_t m_NextTurn = 0;
    std::uint64_t m_Serving = 0;
    // Turns ended out of order (a thread that could not start).
    std::set<std::uint64_t> m_Finished;
};

Running& Threads()
{
    static Running running;
    return running;
}

void Retrieve(BTree& tree, const std::string& folderID, platform::Window* owner)
{
    std::lock_guard lock(ads::AdvertisementLock());
    try {
        std::shared_ptr<const BAd> ad = ads::RetrieveFolderAdLocked(tree, folderID);
        auto result = std::make_shared<BannerResult>();
        result->folderID = folderID;
        result->ad = AdSnapshot::Of(ad.get());
        if (owner != nullptr)
            owner->Post(platform::message::BannerDownloaded, std::shared_ptr<const BannerResult>(std::move(result)));
    } catch (const BConfigException&) {
        // No account yet: no banner, nothing to report.
    } catch (const BException&) {
        if (owner != nullptr)
            owner->Post(platform::message::ReportException, std::current_exception());
    } catch (...) {
        // XML layer and other failures end the thread quietly, as before.
    }
}

} // namespace

void StartBannerThread(std::shared_ptr<BTree> tree, std::string folderID, std::shared_ptr<platform::Window> owner)
{
    // The lock is made first, so that it ends after the count that waits for its users.
    ads::AdvertisementLock();
    Running& running = Threads();
    const std::uint64_t turn = running.Enter();
    try {
        std::thread([tree = std::move(tree), folderID = std::move(folderID), owner = std::move(owner), &running,
                     turn]() mutable {
            running.WaitForTurn(turn);
            Retrieve(*tree, folderID, owner.get());
            // Let go of the tree and the mailbox before the thread counts as done.
            tree.reset();
            owner.reset();
            running.Leave(turn);
        }).detach();
    } catch (...) {
        running.Leave(turn);
        throw;
    }
}

bool WaitForBannerThreads(std::chrono::milliseconds timeout)
{
    return Threads().Wait(timeout);
}

} // namespace detail
} // namespace ui
