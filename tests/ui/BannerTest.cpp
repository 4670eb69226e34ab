// The banner against the reference service running in-process: downloads,
// the cache, failures reaching the host, and the menu going away mid-download.

#include "ads/AdvertisementLock.h"
#include "ads/BAd.h"
#include "ads/BCache.h"
#include "server/Administration.h"
#include "support/SignedInClient.h"
#include "tree/BTree.h"
#include "ui/BMenu.h"
#include "ui/HostWindow.h"
#include "ui/MessageBoxHook.h"
#include "GifWriter.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace {

const std::string kTree = TreeXml("<Folder ID=\"F1\" Name=\"News\"/><Folder ID=\"F2\" Name=\"Work\"/>",
                                  "<Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" Link=\"http://paper/\"/>");

GifFrameSpec Solid(int width, int height, int colour)
{
    GifFrameSpec frame;
    frame.width = width;
    frame.height = height;
    frame.colour = colour;
    frame.delay = 10;
    return frame;
}

// Holds the process-wide ad lock on a thread of its own (the user-interface
// thread must stay free to try it) until destroyed.
class HeldAdLock
{
public:
    HeldAdLock()
        : m_Thread([this] {
            std::unique_lock lock(ads::AdvertisementLock());
            m_Held.set_value();
            m_Release.get_future().wait();
        })
    {
        m_Held.get_future().wait();
    }
    ~HeldAdLock()
    {
        m_Release.set_value();
        m_Thread.join();
    }

private:
    std::promise<void> m_Held;
    std::promise<void> m_Release;
    std::thread m_Thread;
};

class Banner : public SignedInClient
{
protected:
    std::shared_ptr<BTree> tree;
    std::unique_ptr<ui::HostWindow> host = std::make_unique<ui::HostWindow>();
    std::unique_ptr<BMenu> menu = std::make_unique<BMenu>();
    std::vector<unsigned> arrived;

    void SetUp() override
    {
        SignedInClient::SetUp();
        BCache::Unload();
        tree = LoadedTree(client, kTree);
        menu->SetTree(tree);
        menu->DoShowAd(1);
        host->Route(menu.get());
        QObject::connect(host.get(), &ui::HostWindow::MessageArrived, [this](unsigned m) { arrived.push_back(m); });
    }
    void TearDown() override
    {
        EXPECT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
        QCoreApplication::processEvents();
        BCache::Unload();
    }

    // An ad for `folderID`, or without one the user's default ad (what the root level gets).
    void AddAd(const std::optional<std::string>& folderID, int colour, const std::string& link)
    {
        const std::int64_t id = service.Admin().AddAd(
            MakeGif(100, 20, { Solid(100, 20, colour), Solid(50, 10, kWhite) }), link, "about", folderID);
        if (!folderID)
            service.Admin().SetUser("alice", std::nullopt, std::nullopt, id);
    }
    int Calls() const { return service.RequestCount("GetAdByFolder"); }
    std::size_t Count(unsigned message) const { return std::count(arrived.begin(), arrived.end(), message); }

    // Opens the root and then `folder` (when given); waits in the open menu
    // until `downloads` banner results have arrived in all; closes the menu.
    void OpenAndWait(const QString& folder, std::size_t downloads)
    {
        std::vector<std::function<void(QMenu&)>> steps;
        if (!folder.isEmpty())
            steps.push_back([folder](QMenu& root) {
                Highlight(root, *ActionNamed(root, folder));
                PressKey(root, Qt::Key_Right);
            });
        steps.push_back([this, downloads](QMenu&) {
            EXPECT_TRUE(ProcessUntil([&] { return Count(0x403) >= downloads && menu->Picture().IsLoaded(); }));
            EXPECT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
            menu->Popup()->close();
        });
        WhenMenuOpens(std::move(steps));
        menu->TrackMenu(host->Window(), QPoint(0, 0));
    }
};

} // namespace

TEST_F(Banner, AFoldersAdIsDownloadedOnceThenServedFromTheCache)
{
    AddAd(std::nullopt, kBlue, "http://ads.example/root");
    AddAd("F1", kRed, "http://ads.example/news");
    OpenAndWait("News", 2);
    EXPECT_EQ(menu->BannerThreadsStarted(), 2) << "the root and the folder";
    ASSERT_EQ(Count(0x403), 2u);
    EXPECT_EQ(Calls(), 2);
    EXPECT_EQ(tree->GetAd()->GetLink(), "http://ads.example/news") << "the popup opened last wins";
    EXPECT_FALSE(menu->Picture().IsLoaded()) << "unloaded when TrackMenu returned";

    OpenAndWait("News", 3);
    EXPECT_EQ(menu->BannerThreadsStarted(), 3) << "the root had a loaded ad: only the folder";
    EXPECT_EQ(Calls(), 2) << "the folder's ad came from the cache";
}

TEST_F(Banner, TheRootWithALoadedAdStartsNoThread)
{
    AddAd(std::nullopt, kBlue, "http://ads.example/root");
    OpenAndWait("", 1);
    ASSERT_TRUE(tree->GetAd()->IsLoaded());
    const int started = menu->BannerThreadsStarted();
    bool drawn = false;
    WhenMenuOpens({ [&](QMenu& root) {
        // Shown from the tree's ad at the first draw, without a download.
        drawn = ProcessUntil([&] { return menu->Picture().IsLoaded(); });
        root.close();
    } });
    menu->TrackMenu(host->Window(), QPoint(0, 0));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(menu->BannerThreadsStarted(), started);
}

TEST_F(Banner, AFailedDownloadReachesTheHostAndTheLockIsFreeForTheNextPopup)
{
    ui::InstallMessageBox();
    service.Stop();
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start(10);
    WhenMenuOpens({ [&](QMenu&) {
        EXPECT_TRUE(ProcessUntil([&] { return Count(0x401) == 1 && !shown.isEmpty(); }))
            << "0x401: " << Count(0x401) << ", 0x403: " << Count(0x403) << ", shown: " << shown.toStdString();
        if (QMenu* root = menu->Popup())
            root->close();
    } });
    menu->TrackMenu(host->Window(), QPoint(0, 0));
    EXPECT_TRUE(shown.contains("Unable to download ad")) << shown.toStdString();
    EXPECT_EQ(Count(0x403), 0u);
    ASSERT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
    {
        std::unique_lock lock(ads::AdvertisementLock(), std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock()) << "the failing thread let go of the ad lock";
    }
    service.Start();
    AddAd("F1", kRed, "http://ads.example/news");
    OpenAndWait("News", 1);
    EXPECT_EQ(tree->GetAd()->GetLink(), "http://ads.example/news");
}

// The download outlives the menu, the host and the host's tree: nothing it
// touches is gone, and its ad is the tree's current one, shown at the next draw.
TEST_F(Banner, DestroyingTheMenuWhileADownloadRunsIsSafe)
{
    AddAd("F1", kRed, "http://ads.example/news");
    std::weak_ptr<BTree> watch = tree;
    {
        // The held lock keeps the download waiting until the menu is gone.
        HeldAdLock hold;
        WhenMenuOpens({ [&](QMenu& root) {
                           Highlight(root, *ActionNamed(root, "News"));
                           PressKey(root, Qt::Key_Right);
                       },
                        [&](QMenu&) { menu->Popup()->close(); } });
        menu->TrackMenu(host->Window(), QPoint(0, 0));
        EXPECT_GE(menu->BannerThreadsStarted(), 1);
        menu.reset();
        host.reset();
    }
    ASSERT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->GetAd()->GetLink(), "http://ads.example/news");

    // The late ad is shown by the next menu at its first draw.
    BMenu next;
    ui::HostWindow nextHost(nullptr, &next);
    next.SetTree(tree);
    next.DoShowAd(1);
    QSize shown;
    WhenMenuOpens({ [&](QMenu& root) {
        ProcessUntil([&] { return next.Picture().IsLoaded(); });
        shown = next.Picture().Size();
        root.close();
    } });
    next.TrackMenu(nextHost.Window(), QPoint(0, 0));
    EXPECT_EQ(shown, QSize(100, 20));
    EXPECT_EQ(next.BannerThreadsStarted(), 0);

    // Even the tree may go first: the thread keeps it until it is done.
    next.SetTree(nullptr);
    std::shared_ptr<BTree> last = std::move(tree);
    BMenu third;
    third.SetTree(last);
    {
        HeldAdLock hold;
        WhenMenuOpens({ [&](QMenu& root) {
                           Highlight(root, *ActionNamed(root, "Work"));
                           PressKey(root, Qt::Key_Right);
                       },
                        [&](QMenu&) { third.Popup()->close(); } });
        third.TrackMenu(nullptr, QPoint(0, 0));
        third.SetTree(nullptr);
        last.reset();
        EXPECT_FALSE(watch.expired()) << "the running download holds the tree";
    }
    ASSERT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
    EXPECT_TRUE(watch.expired());
}
