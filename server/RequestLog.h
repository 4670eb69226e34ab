#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

// One line per request, written whole under a lock so lines never interleave.
// Never given a token, a password or a request body.
class RequestLog
{
public:
    // Writes to `stream` (not owned; for example stderr); a null stream discards.
    explicit RequestLog(std::FILE* stream) : m_Stream(stream) {}

    void Write(std::string_view line);

    // `text` with control characters replaced by "?" and cut to `limit`
    // bytes, so outside text cannot forge or flood log lines.
    static std::string Clean(std::string_view text, std::size_t limit = 200);

private:
    std::mutex m_Mutex;
    std::FILE* m_Stream;
};

} // namespace server
