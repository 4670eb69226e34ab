/*
 * Keeps one failure record per key in a map guarded by a single mutex. Failed counts a failure
 * and, past the free allowance, sets the time until which the key is shut out; Allowed only
 * compares the given time with that mark; Succeeded drops the record entirely.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

namespace server {

bool LoginThrottle::Allowed(std::string_view key, Clock::time_point now)
{
    std::lock_guard lock(m_Mutex);
    auto found = m_Records.find(std::string(key));
    return found == m_Records.end() || now >= found->second.shutUntil;
}

void LoginThrottle::Failed(std::string_view key, Clock::time_point now)
{
    std::lock_guard lock(m_Mutex);
    // At the size bound, every record whose pause has ended is dropped before the new key is
    // added; records still shut out are kept.
    if (m_Records.size() >= m_Options.maxKeys) {
        for (auto it = m_Records.begin(); it != m_Records.end();)
            it = now >= it->second.shutUntil ? m_Records.erase(it) : std::next(it);
    }
    Record& record = m_Records[std::string(key)];
    // A failure after a quiet spell longer than forgetAfter restarts the count from zero.
    if (record.failures > 0 && now - record.last > m_Options.forgetAfter)
        record = Record{};
    ++record.failures;
    record.last = now;
    const int over = record.failures - m_Options.freeFailures;
    if (over > 0) {
        // With the defaults, failure 6 gives 1 s, 7 gives 2 s, 8 gives 4 s; failure 14 would give
        // 512 s and is cut to 300 s. The shift is capped at 20 so it cannot overflow.
        auto pause = m_Options.firstPause * (1LL << std::min(over - 1, 20));
        record.shutUntil = now + std::min<std::chrono::milliseconds>(pause, m_Options.longestPause);
    }
}

void LoginThrottle::Succeeded(std::string_view key)
{
    std::lock_guard lock(m_Mutex);
    m_Records.erase(std::string(key));
}

} // namespace server
