/*
 * Lets any thread post a numbered message with an any-typed payload to a Qt object. The shared
 * Mailbox wraps each post in a custom event queued to HostWindow, and customEvent unpacks it on
 * the object's thread for Deliver. Workers hold the Mailbox through a shared_ptr, so it can
 * outlive the HostWindow, whose destructor closes it. Posted exceptions become message boxes, and
 * banner messages go to the routed menu while that menu exists.
 */
#include "ui/HostWindow.h"

#include "foundation/BExceptionBase.h"
#include "platform/HandOver.h"
#include "platform/MessageBox.h"
#include "ui/BMenu.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <exception>
#include <mutex>

namespace ui {
namespace detail {

namespace {

// Registered once during static initialisation, giving an event type that no other registration in
// the process receives.
const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent
{
public:
    PostedMessage(unsigned message, std::any payload)
        : QEvent(kPostedMessage)
        , m_Message(message)
        , m_Payload(std::move(payload))
    {
    }
    unsigned Message() const { return m_Message; }
    const std::any& Payload() const { return m_Payload; }

private:
    unsigned m_Message;
    std::any m_Payload;
};

} // namespace

// What worker threads hold instead of the window: posting and the window's
// end take the same lock, so a post never reaches a destroyed receiver.
class Mailbox : public platform::Window
{
public:
    explicit Mailbox(QObject* receiver) : m_Receiver(receiver) {}

    void Post(unsigned message, std::any payload) override
    {
        std::lock_guard lock(m_Lock);
        if (m_Receiver != nullptr) {
            auto* posted = new PostedMessage(message, std::move(payload));
            // Paired with HandOverTo at the start of customEvent, which runs on the receiver's
            // thread.
            platform::HandOverFrom(posted);
            // postEvent takes ownership of the event. The post happens inside the lock, so Close
            // cannot clear the receiver between the null check and the queueing.
            QCoreApplication::postEvent(m_Receiver, posted);
        }
    }

    // The receiver, or null once closed; stable on the receiver's thread.
    QObject* Receiver()
    {
        std::lock_guard lock(m_Lock);
        return m_Receiver;
    }

    void Close()
    {
        std::lock_guard lock(m_Lock);
        m_Receiver = nullptr;
    }

private:
    std::mutex m_Lock;
    QObject* m_Receiver;
};

} // namespace detail

HostWindow::HostWindow(QObject* parent, BMenu* menu)
    : QObject(parent)
    , m_Mailbox(std::make_shared<detail::Mailbox>(this))
    , m_Menu(menu)
{
}

HostWindow::~HostWindow()
{
    m_Mailbox->Close();
}

std::shared_ptr<platform::Window> HostWindow::Window() const
{
    return m_Mailbox;
}

QWidget* HostWindow::WidgetOf(const platform::Window* window)
{
    // The const_cast is only there so dynamic_cast can be used; a Window that no HostWindow
    // created gives null here.
    auto* mailbox = dynamic_cast<detail::Mailbox*>(const_cast<platform::Window*>(window));
    QObject* host = mailbox != nullptr ? mailbox->Receiver() : nullptr;
    auto* widget = host != nullptr ? qobject_cast<QWidget*>(host->parent()) : nullptr;
    return widget != nullptr ? widget->window() : nullptr;
}

void HostWindow::Route(BMenu* menu)
{
    m_Menu = menu;
}

void HostWindow::customEvent(QEvent* event)
{
    platform::HandOverTo(event);
    if (event->type() != detail::kPostedMessage) {
        QObject::customEvent(event);
        return;
    }
    auto* posted = static_cast<detail::PostedMessage*>(event);
    Deliver(posted->Message(), posted->Payload());
    emit MessageArrived(posted->Message());
}

void HostWindow::Deliver(unsigned message, const std::any& payload)
{
    switch (message) {
    case platform::message::ReportException: {
        const auto* failure = std::any_cast<std::exception_ptr>(&payload);
        // An empty payload, or a payload of any other type, is ignored.
        if (failure == nullptr || !*failure)
            return;
        try {
            std::rethrow_exception(*failure);
        } catch (const BExceptionBase& error) {
            error.ReportError();
        } catch (const std::exception& error) {
            platform::ShowMessageBox(error.what(), platform::MessageIcon::Error);
        } catch (...) {
            platform::ShowMessageBox("An unknown error occurred.", platform::MessageIcon::Error);
        }
        return;
    }
    case platform::message::BannerDownloaded:
    case platform::message::RedrawBanner:
        // m_Menu is a QPointer, so a menu destroyed since Route reads as null and the message is
        // dropped.
        if (m_Menu)
            m_Menu->ProcessMessage(message, payload);
        return;
    default:
        return;
    }
}

} // namespace ui
