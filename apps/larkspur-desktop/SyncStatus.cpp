/*
 * Turns a SyncStatus into its status-bar line and computes retry delays that double up to a cap.
 */
#include "SyncStatus.h"

#include <algorithm>

namespace desktop {

namespace {

std::string Waiting(std::size_t count)
{
    // 0 gives "nothing waiting", 1 "1 change waiting", 3 "3 changes waiting".
    if (count == 0)
        return "nothing waiting";
    return std::to_string(count) + (count == 1 ? " change waiting" : " changes waiting");
}

} // namespace

std::string SyncStatus::Text() const
{
    switch (state) {
    case State::Starting:
        return "Connecting...";
    case State::InSync:
        return "In sync";
    case State::Sending:
        return "Sending...";
    case State::Offline:
        return "Offline: " + Waiting(waiting);
    case State::Error:
        // The count is appended only when nonzero: "Error: refused (1 change waiting)".
        return "Error: " + reason + (waiting > 0 ? " (" + Waiting(waiting) + ")" : "");
    case State::NotSetUp:
        return "Not set up: no account in the settings";
    }
    return {};
}

Backoff::Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : m_First(first)
    , m_Longest(std::max(first, longest))
    , m_Next(first)
{
}

std::chrono::milliseconds Backoff::Next()
{
    const std::chrono::milliseconds delay = m_Next;
    // Returns the delay before doubling: first 2 s and longest 60 s give 2, 4, 8, 16, 32, 60, 60 s
    // (64 capped).
    m_Next = std::min(m_Longest, m_Next * 2);
    return delay;
}

} // namespace desktop
