#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

// The banner picture: decodes an image (an animated GIF frame by frame, or
// anything else whole through Qt's image reader) into an off-screen image and
// plays an animation on a timer of the user-interface thread, so the
// off-screen image is only ever touched by that thread.
class BPicture : public QObject
{
    Q_OBJECT
public:
    struct Frame
    {
        QImage image;       // the frame's rectangle, decoded
        QRect rect;         // left, top, width and height from its image descriptor
        std::uint32_t delay; // hundredths of a second; 0xFFFFFFFF without a control extension
        int disposal;
    };

    explicit BPicture(QObject* parent = nullptr);
    ~BPicture() override;

    // Called after each change of the off-screen image (the owner posts 0x404).
    void SetRedraw(std::function<void()> redraw) { m_Redraw = std::move(redraw); }

    // Stops and unloads, then decodes `size` bytes and prepares the off-screen
    // image. Returns whether a picture is loaded; a failure leaves it unloaded.
    bool Load(const std::uint8_t* data, std::size_t size);
    // Stops the animation and forgets the picture.
    void Unload();
    // Shows the loaded picture: a still one is drawn into the off-screen image
    // (then Redraw), an animated GIF starts playing at its current frame.
    // Returns false when nothing is loaded.
    bool Draw();
    // Stops the animation; it resumes from the current frame at the next Draw.
    void Stop();
    // Copies the off-screen image to `rect`'s top-left, clipped to `rect`'s
    // size; an empty rectangle takes (0, 0) and the picture's size.
    void Paint(QPainter& painter, const QRect& rect) const;

    bool IsLoaded() const { return m_Loaded; }
    bool IsGif() const { return m_IsGif; }
    bool IsAnimated() const { return m_Frames.size() > 1; }
    bool IsPlaying() const { return m_Playing; }
    QSize Size() const { return m_Size; }
    QColor Background() const { return m_Background; }
    const std::vector<Frame>& Frames() const { return m_Frames; }
    int CurrentFrame() const { return m_Current; }
    const QImage& MemoryImage() const { return m_Memory; }
    // How long the current frame stays, in milliseconds (the timer's interval).
    int CurrentWait() const;

    // Ends the current frame's wait now (as the timer does); for tests.
    void Advance();

private:
    bool LoadGif(const std::uint8_t* data, std::size_t size);
    bool LoadWhole(const std::uint8_t* data, std::size_t size);
    void PrepareMemoryImage();
    void ShowFrame();
    void Changed();

    std::function<void()> m_Redraw;
    QSize m_Size;
    QColor m_Background { Qt::white };
    bool m_IsGif = false;
    bool m_Loaded = false;
    bool m_Playing = false;
    int m_Current = 0;
    QImage m_Single;
    std::vector<Frame> m_Frames;
    QImage m_Memory;
    QImage m_Saved; // the area under a frame with disposal 3
    QTimer m_Timer;
};
