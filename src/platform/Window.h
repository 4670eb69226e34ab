#pragma once

#include <any>

namespace platform {

// Messages the library posts to its host window.
namespace message {
constexpr unsigned ReportException = 0x401; // payload: std::exception_ptr of a BException
constexpr unsigned BannerDownloaded = 0x403;
constexpr unsigned RedrawBanner = 0x404;
} // namespace message

// The host's window as the core sees it: something that accepts posted
// messages and handles them later on its own thread. The payload's type is
// fixed per message (see message::); the receiver owns it.
class Window
{
public:
    virtual ~Window() = default;
    // Queues the message and returns at once; callable from any thread.
    virtual void Post(unsigned message, std::any payload) = 0;
};

} // namespace platform
