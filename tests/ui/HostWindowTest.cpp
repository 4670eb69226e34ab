/*
 * Checks how ui::HostWindow delivers messages. Posts made through its platform::Window from any
 * thread reach the MessageArrived signal on the application's thread, in order, and only once
 * events are processed. Posts made after the host is destroyed are dropped. Banner messages still
 * arrive after the routed menu is gone, and an exception posted as ReportException appears in a
 * critical message box.
 */
#include "ui/HostWindow.h"

#include "foundation/BException.h"
#include "platform/MessageBox.h"
#include "ui/BMenu.h"
#include "ui/MessageBoxHook.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using testing_support::ProcessUntil;

TEST(HostWindow, MessagesPostedFromOtherThreadsArriveInOrderOnTheWindowsThread)
{
    ui::HostWindow host;
    std::vector<unsigned> arrived;
    std::vector<bool> onMainThread;
    QObject::connect(&host, &ui::HostWindow::MessageArrived, [&](unsigned message) {
        arrived.push_back(message);
        onMainThread.push_back(QThread::currentThread() == qApp->thread());
    });
    std::shared_ptr<platform::Window> window = host.Window();
    // The poster captures the shared window rather than the host, and puts an unknown code between
    // two known ones so that ordering is checked for any value.
    std::thread poster([window] {
        window->Post(platform::message::RedrawBanner, {});
        window->Post(0x999, {});
        window->Post(platform::message::RedrawBanner, {});
    });
    poster.join();
    // The thread has joined but no events have been processed yet, so nothing may have arrived.
    EXPECT_TRUE(arrived.empty()) << "posting never delivers at once";
    ASSERT_TRUE(ProcessUntil([&] { return arrived.size() == 3; }));
    // RedrawBanner is expected to come through the signal as 0x404, with the unknown code passed
    // on unchanged.
    EXPECT_EQ(arrived, (std::vector<unsigned> { 0x404, 0x999, 0x404 }));
    EXPECT_EQ(onMainThread, (std::vector<bool> { true, true, true }));
}

TEST(HostWindow, PostsAfterTheWindowIsGoneAreDropped)
{
    std::shared_ptr<platform::Window> window;
    {
        ui::HostWindow host;
        window = host.Window();
        window->Post(platform::message::RedrawBanner, {}); // queued, then discarded with the window
    }
    // The window's shared ownership outlives the host, so this post and the queued one go nowhere;
    // the test passes if processing events afterwards does not crash.
    window->Post(platform::message::RedrawBanner, {});
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST(HostWindow, RoutesTheBannerMessagesToItsMenuWhileTheMenuLives)
{
    auto menu = std::make_unique<BMenu>();
    ui::HostWindow host(nullptr, menu.get());
    EXPECT_EQ(host.RoutedMenu(), menu.get());
    auto result = std::make_shared<const ui::BannerResult>(ui::BannerResult { "F1", {} });
    host.Window()->Post(platform::message::BannerDownloaded, std::shared_ptr<const ui::BannerResult>(result));
    int arrived = 0;
    // Connecting after the post still counts it, because delivery waits until ProcessUntil
    // processes events.
    QObject::connect(&host, &ui::HostWindow::MessageArrived, [&](unsigned) { ++arrived; });
    ASSERT_TRUE(ProcessUntil([&] { return arrived == 1; }));
    // Destroying the menu must clear RoutedMenu, and the second post must still arrive through the
    // signal.
    menu.reset();
    EXPECT_EQ(host.RoutedMenu(), nullptr);
    host.Window()->Post(platform::message::BannerDownloaded, std::shared_ptr<const ui::BannerResult>(result));
    ASSERT_TRUE(ProcessUntil([&] { return arrived == 2; }));
}

// 0x401 carries an exception; the host shows it in a real message box.
TEST(HostWindow, AReportedExceptionIsShownInAMessageBox)
{
    // Installed before the host exists, so the reported exception is shown with QMessageBox.
    ui::InstallMessageBox();
    ui::HostWindow host;
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer closer;
    // Polls every 10 ms for the modal message box, records its text and icon, and accepts it so
    // the modal loop ends and the test can go on.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    closer.start(10);
    try {
        BException("Unable to download ad", "BTree", 12, "0x80004005: the service is down").Throw();
    } catch (const BException&) {
        // Throwing and then catching makes std::current_exception hold the BException; both its
        // message and its detail text must appear in the box.
        host.Window()->Post(platform::message::ReportException, std::current_exception());
    }
    int arrived = 0;
    QObject::connect(&host, &ui::HostWindow::MessageArrived, [&](unsigned) { ++arrived; });
    ASSERT_TRUE(ProcessUntil([&] { return arrived == 1; }));
    EXPECT_TRUE(shown.contains("Unable to download ad")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("the service is down")) << shown.toStdString();
    EXPECT_EQ(icon, QMessageBox::Critical);
}
