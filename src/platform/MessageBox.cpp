/*
 * Shows message boxes through one process-wide handler, guarded by a mutex, and falls back to
 * standard error when no handler is installed.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}

MessageBoxHandler& CurrentHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

} // namespace

// The handler is copied under the lock and called after it is released. A handler that blocks
// until the user answers therefore holds no lock, and it may itself call SetMessageBoxHandler
// without deadlocking.
void ShowMessageBox(const std::string& text, MessageIcon icon)
{
    MessageBoxHandler handler;
    {
        std::lock_guard lock(HandlerLock());
        handler = CurrentHandler();
    }
    if (handler) {
        handler(text, icon);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(HandlerLock());
    MessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

} // namespace platform
