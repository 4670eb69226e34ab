/*
 * Decodes a picture into one image, or a multi-frame GIF into per-frame cut-outs, and composes it
 * into an off-screen image that Paint copies out. Load resets through Unload, decodes, then
 * allocates the off-screen image. Draw paints a still picture once or starts the frame loop:
 * ShowFrame draws the current frame and arms the single-shot timer, and Advance applies that
 * frame's disposal and moves on. Each change to the off-screen image ends in Changed, which calls
 * the redraw callback when one is set.
 */
#include "ui/BPicture.h"

#include "ui/detail/GifStream.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>

#include <climits>
#include <span>

namespace {

// Decoded frames are kept whole; a picture whose frames would take more than
// this many pixels together is refused instead of exhausting memory.
constexpr qint64 kMaxDecodedPixels = 64LL * 1024 * 1024;

QImage Decode(const std::uint8_t* data, std::size_t size, const char* format = nullptr)
{
    // QImage::fromData takes an int length, so a larger buffer yields a null image.
    if (size > static_cast<std::size_t>(INT_MAX))
        return {};
    return QImage::fromData(data, static_cast<int>(size), format);
}

} // namespace

BPicture::BPicture(QObject* parent)
    : QObject(parent)
{
    m_Timer.setSingleShot(true);
    m_Timer.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer, &QTimer::timeout, this, &BPicture::Advance);
}

BPicture::~BPicture() = default;

bool BPicture::Load(const std::uint8_t* data, std::size_t size)
{
    Unload();
    if (data == nullptr || size == 0)
        return false;
    const bool decoded = ui::detail::IsGif({ data, size }) ? LoadGif(data, size) : LoadWhole(data, size);
    if (!decoded || m_Size.isEmpty()) {
        Unload();
        return false;
    }
    PrepareMemoryImage();
    if (m_Memory.isNull()) {
        Unload();
        return false;
    }
    m_Loaded = true;
    return true;
}

bool BPicture::LoadWhole(const std::uint8_t* data, std::size_t size)
{
    m_Single = Decode(data, size);
    m_Size = m_Single.size();
    // The limit is strict: 8192 x 8192 is exactly 64 Mi pixels and passes, while 8192 x 8193 is
    // refused.
    if (static_cast<qint64>(m_Size.width()) * m_Size.height() > kMaxDecodedPixels)
        return false;
    return !m_Single.isNull();
}

bool BPicture::LoadGif(const std::uint8_t* data, std::size_t size)
{
    m_IsGif = true;
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<ui::detail::GifStream> stream = ui::detail::WalkGif(bytes);
    if (!stream || stream->frames.empty())
        return false;
    m_Size = QSize(stream->width, stream->height);
    if (static_cast<qint64>(stream->width) * stream->height > kMaxDecodedPixels)
        return false;
    // A one-frame GIF is decoded whole and takes the still path in Draw, since IsAnimated needs
    // more than one frame.
    if (stream->frames.size() == 1) {
        m_Single = Decode(data, size, "GIF");
        return !m_Single.isNull();
    }
    qint64 pixels = 0;
    for (const ui::detail::GifFrame& frame : stream->frames) {
        // Each frame is charged the whole canvas, the size each frame decodes to: a 1024 x 1024
        // GIF may have at most 64 frames.
        pixels += static_cast<qint64>(stream->width) * stream->height;
        if (pixels > kMaxDecodedPixels)
            return false;
        const std::vector<std::uint8_t> image = ui::detail::FrameImage(bytes, *stream, frame);
        QImage whole = Decode(image.data(), image.size(), "GIF");
        if (whole.isNull())
            continue; // a frame that does not decode is dropped
        // Qt draws the frame into a screen-sized image; keep the frame's own
        // rectangle, transparent where the frame lets the image below through.
        const QRect rect = QRect(frame.left, frame.top, frame.width, frame.height).intersected(whole.rect());
        m_Frames.push_back({ whole.copy(rect).convertToFormat(QImage::Format_ARGB32_Premultiplied), rect, frame.delay,
                             frame.disposal });
    }
    return !m_Frames.empty();
}

void BPicture::PrepareMemoryImage()
{
    // m_Background, the button colour, is what disposal 2 and the restart of the loop clear to;
    // the initial fill takes the window colour of the palette for QMenu.
    m_Background = QApplication::palette().color(QPalette::Button);
    m_Memory = QImage(m_Size, QImage::Format_ARGB32_Premultiplied);
    m_Memory.fill(QApplication::palette("QMenu").color(QPalette::Window));
}

void BPicture::Unload()
{
    Stop();
    m_Single = QImage();
    m_Frames.clear();
    m_Memory = QImage();
    m_Saved = QImage();
    m_Size = QSize();
    m_Background = Qt::white;
    m_IsGif = false;
    m_Loaded = false;
    m_Current = 0;
}

bool BPicture::Draw()
{
    if (!m_Loaded || m_Memory.isNull())
        return false;
    if (!IsAnimated()) {
        QPainter painter(&m_Memory);
        painter.drawImage(QRect(QPoint(0, 0), m_Size), m_Single);
        painter.end();
        Changed();
        return true;
    }
    // A second Draw while playing does nothing; after Stop it redraws the current frame and
    // restarts its wait.
    if (!m_Playing) {
        m_Playing = true;
        ShowFrame();
    }
    return true;
}

void BPicture::Stop()
{
    // The timer runs on this thread, so stopping it is immediate: no frame is
    // drawn after this returns.
    m_Playing = false;
    m_Timer.stop();
}

int BPicture::CurrentWait() const
{
    if (m_Frames.empty())
        return 0;
    const std::uint32_t wait = ui::detail::FrameWaitMs(m_Frames[m_Current].delay);
    // A timer takes at most INT_MAX ms (24.8 days); longer waits are the same to a user.
    return wait > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(wait);
}

void BPicture::ShowFrame()
{
    const Frame& frame = m_Frames[m_Current];
    // For disposal 3 the area under the frame is saved before drawing, so that Advance can put it
    // back.
    if (frame.disposal == 3)
        m_Saved = m_Memory.copy(frame.rect);
    QPainter painter(&m_Memory);
    painter.drawImage(frame.rect.topLeft(), frame.image);
    painter.end();
    Changed();
    if (m_Playing)
        m_Timer.start(CurrentWait());
}

void BPicture::Advance()
{
    if (!m_Playing || m_Frames.empty())
        return;
    m_Timer.stop();
    const Frame& frame = m_Frames[m_Current];
    if (frame.disposal == 2) {
        QPainter painter(&m_Memory);
        // Source mode replaces the pixels, alpha included, instead of blending the background over
        // the old frame.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(frame.rect, m_Background);
    } else if (frame.disposal == 3 && !m_Saved.isNull()) {
        QPainter painter(&m_Memory);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(frame.rect.topLeft(), m_Saved);
        m_Saved = QImage();
    }
    // After the last frame the whole canvas is cleared, so every loop starts from the background
    // whatever the frames' disposals.
    if (++m_Current >= static_cast<int>(m_Frames.size())) {
        m_Current = 0;
        m_Memory.fill(m_Background);
    }
    ShowFrame();
}

void BPicture::Paint(QPainter& painter, const QRect& rect) const
{
    if (m_Memory.isNull())
        return;
    // A rectangle with no width draws the whole image at the origin; otherwise only the part of
    // rect's size from the image's top-left is copied.
    if (rect.width() <= 0) {
        painter.drawImage(QPoint(0, 0), m_Memory);
        return;
    }
    painter.drawImage(rect.topLeft(), m_Memory, QRect(QPoint(0, 0), rect.size()));
}

void BPicture::Changed()
{
    if (m_Redraw)
        m_Redraw();
}
