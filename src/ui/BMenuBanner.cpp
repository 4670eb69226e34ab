/*
 * Draws the menu's advertisement banner and starts the downloads that fill it. A BannerWidget
 * sized by MeasureItem paints by calling DrawItem. When no picture is loaded, DrawItem loads one
 * from the current, last or default advertisement. ShowAd takes a finished download and requests a
 * redraw.
 */
#include "ads/AdvertisementLock.h"
#include "ads/BAd.h"
#include "tree/BTree.h"
#include "ui/BMenu.h"
#include "ui/detail/BannerThread.h"
#include "ui/detail/BannerWidget.h"

#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <mutex>

namespace ui::detail {
namespace {

class BannerWidget : public QWidget
{
public:
    explicit BannerWidget(BMenu& menu) : m_Menu(menu)
    {
        setObjectName(QStringLiteral("PicturePlace"));
        // The fixed size comes from MeasureItem: 468 x 60 while the show-ad flag is set, 0 x 0
        // otherwise.
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override
    {
        return m_Menu.MeasureItem(BMenu::BannerId).value_or(QSize(0, 0));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_Menu.DrawItem(painter, rect());
    }

private:
    BMenu& m_Menu;
};

} // namespace

std::unique_ptr<QWidget> MakeBannerWidget(BMenu& menu)
{
    return std::make_unique<BannerWidget>(menu);
}

} // namespace ui::detail

void BMenu::RunAd(QMenu* popup)
{
    if (!m_Tree)
        return;
    const std::string* folder = FolderOf(popup);
    const std::string folderID = folder != nullptr ? *folder : std::string();
    if (folderID.empty()) {
        // The root banner is already there when the tree's ad is loaded. A
        // banner thread holding the lock is about to replace it: start anyway.
        std::unique_lock lock(ads::AdvertisementLock(), std::try_to_lock);
        // The lock is released when this block ends, before the thread starts, so the new thread
        // is not blocked by it.
        if (lock.owns_lock() && m_Tree->GetAd() && m_Tree->GetAd()->IsLoaded())
            return;
    }
    ++m_ThreadsStarted;
    ui::detail::StartBannerThread(m_Tree, folderID, m_Owner);
}

void BMenu::ShowAd(const std::shared_ptr<const ui::BannerResult>& result)
{
    if (!result)
        return;
    // Kept also when the menu is closed: the next draw shows it.
    m_LastAd = result->ad;
    if (!result->ad.IsLoaded() || !m_Root)
        return;
    Ad2Picture(result->ad);
    PostRedraw();
}

std::optional<QSize> BMenu::MeasureItem(int id) const
{
    if (id != BannerId || m_ShowAd == 0)
        return std::nullopt;
    return QSize(BannerWidth, BannerHeight);
}

void BMenu::DrawItem(QPainter& painter, const QRect& item)
{
    QRect rect = item;
    const QSize picture = m_Picture.Size();
    // Centres the picture without resizing it. For example, a 468 x 60 item and a 234 x 30 picture
    // move the rect by (117, 15); the clip keeps drawing inside the item.
    if (rect.width() > picture.width())
        rect.translate((rect.width() - picture.width()) / 2, 0);
    if (rect.height() > picture.height())
        rect.translate(0, (rect.height() - picture.height()) / 2);
    // With no picture loaded, this pass paints nothing and only loads one, preferring the current
    // ad and falling back to the default ad.
    if (!m_Picture.IsLoaded()) {
        ui::AdSnapshot ad = CurrentAd();
        if (!ad.IsLoaded())
            ad = ui::AdSnapshot::Of(m_DefaultAd.get());
        Ad2Picture(ad);
        return;
    }
    painter.save();
    painter.setClipRect(item);
    m_Picture.Paint(painter, rect);
    painter.restore();
}

void BMenu::Ad2Picture(const ui::AdSnapshot& ad)
{
    if (!ad.hasPicture)
        return;
    if (m_Picture.Load(ad.picture.data(), ad.picture.size()))
        m_Picture.Draw();
}

ui::AdSnapshot BMenu::CurrentAd() const
{
    if (m_Tree) {
        // Never wait here: a banner thread holds the lock across a download.
        std::unique_lock lock(ads::AdvertisementLock(), std::try_to_lock);
        if (lock.owns_lock()) {
            std::shared_ptr<const BAd> ad = m_Tree->GetAd();
            if (ad && ad->IsLoaded())
                return ui::AdSnapshot::Of(ad.get());
        }
    }
    // Falls back to the last ad a download handed over, or to an empty snapshot.
    return m_LastAd.value_or(ui::AdSnapshot());
}

void BMenu::PostRedraw()
{
    // With an owner, the repaint is deferred through its message queue; without one, it runs at
    // once.
    if (m_Owner)
        m_Owner->Post(ui::message::RedrawBanner, {});
    else
        ProcessMessage(ui::message::RedrawBanner);
}
