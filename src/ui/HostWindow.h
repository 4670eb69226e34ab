#pragma once

#include "platform/Window.h"

#include <QObject>
#include <QPointer>

#include <any>
#include <memory>

class BMenu;
class QWidget;

namespace ui {

namespace detail {
class Mailbox;
}

// The host's window as the library sees it. Messages posted to Window() from
// any thread arrive later on this object's thread as queued events: 0x403 and
// 0x404 go to the routed menu's ProcessMessage, 0x401 is shown through the
// exception's ReportError (a message box). A host wires it in one line:
//
//   auto* host = new ui::HostWindow(mainWindow, &menu); // a child of mainWindow
class HostWindow : public QObject
{
    Q_OBJECT
public:
    // `parent` (may be null) owns this object the Qt way; `menu` (may be null)
    // receives 0x403 and 0x404 for as long as it lives.
    explicit HostWindow(QObject* parent = nullptr, BMenu* menu = nullptr);
    // Messages posted later are dropped; those already queued are discarded.
    ~HostWindow() override;

    // The handle to post through (hand it to BTree and BMenu::TrackMenu). Safe to
    // use from any thread, also after this object is gone: posts are then dropped.
    std::shared_ptr<platform::Window> Window() const;

    // The menu that receives 0x403 and 0x404 (null: none).
    void Route(BMenu* menu);
    BMenu* RoutedMenu() const { return m_Menu; }

    // The top-level widget of the host window whose Window() is `window`: what
    // the library's dialogs and boxes are owned by. Null for another kind of
    // window, after the host window went, or when its parent is no widget.
    // User-interface thread only.
    static QWidget* WidgetOf(const platform::Window* window);

signals:
    // Emitted on this object's thread for every message that arrived, after it was handled.
    void MessageArrived(unsigned message);

protected:
    void customEvent(QEvent* event) override;

private:
    void Deliver(unsigned message, const std::any& payload);

    std::shared_ptr<detail::Mailbox> m_Mailbox;
    QPointer<BMenu> m_Menu;
};

} // namespace ui
