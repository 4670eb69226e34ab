#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

// Slows down guessing: after a few failed sign-ins under one key (a user name
// or a client address), each further failure shuts that key out for a pause
// that doubles up to a bound, and attempts during the pause are refused
// without being checked. Failures are forgotten after a quiet spell.
// Thread-safe.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        // Failures allowed before the first pause.
        int freeFailures = 5;
        std::chrono::milliseconds firstPause{ 1000 };
        std::chrono::milliseconds longestPause{ 5 * 60 * 1000 };
        // A key whose last failure is this old starts afresh.
        std::chrono::milliseconds forgetAfter{ 15 * 60 * 1000 };
        // Keys remembered at most; beyond it those not shut out are forgotten.
        std::size_t maxKeys = 100000;
    };

    LoginThrottle() : LoginThrottle(Options{}) {}
    explicit LoginThrottle(Options options) : m_Options(options) {}

    // False while `key` is shut out.
    bool Allowed(std::string_view key, Clock::time_point now = Clock::now());
    // Counts a failure under `key`.
    void Failed(std::string_view key, Clock::time_point now = Clock::now());
    // Clears what `key` has built up.
    void Succeeded(std::string_view key);

private:
    struct Record
    {
        int failures = 0;
        Clock::time_point last;
        Clock::time_point shutUntil;
    };

    Options m_Options;
    std::mutex m_Mutex;
    std::unordered_map<std::string, Record> m_Records;
};

} // namespace server
