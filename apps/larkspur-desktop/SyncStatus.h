#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace desktop {

// Where the host stands with the service, as the status bar shows it.
struct SyncStatus
{
    enum class State
    {
        Starting, // the first exchange with the service has not ended yet
        InSync,   // the service has every change
        Sending,  // an exchange with the service runs
        Offline,  // the service cannot be reached; changes wait
        Error,    // the service answered with a failure, or a file could not be written
        NotSetUp, // no account in the settings
    };

    State state = State::Starting;
    // Changes saved here that the service does not have yet.
    std::size_t waiting = 0;
    // Why the last exchange failed ("" after a success).
    std::string reason;
    // LastUpdate of the tree shown ("" while there is none).
    std::string lastUpdate;

    // One line for the status bar: "In sync", "Sending...", "Offline: 3 changes
    // waiting", "Error: <reason>".
    std::string Text() const;
    bool operator==(const SyncStatus&) const = default;
};

// Delays between attempts to reach the service: doubling from `first` up to
// `longest`, back to `first` after a success.
class Backoff
{
public:
    Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // The delay before the next attempt; each call doubles the one after.
    std::chrono::milliseconds Next();
    void Reset() { m_Next = m_First; }

private:
    std::chrono::milliseconds m_First;
    std::chrono::milliseconds m_Longest;
    std::chrono::milliseconds m_Next;
};

} // namespace desktop
