/*
 * Write appends each line with a newline and flushes it under the mutex, so lines from several
 * threads stay whole; Clean prepares outside text for those lines.
 */
#include "server/RequestLog.h"

namespace server {

void RequestLog::Write(std::string_view line)
{
    if (m_Stream == nullptr)
        return;
    std::lock_guard lock(m_Mutex);
    std::fwrite(line.data(), 1, line.size(), m_Stream);
    std::fputc('\n', m_Stream);
    std::fflush(m_Stream);
}

std::string RequestLog::Clean(std::string_view text, std::size_t limit)
{
    std::string clean;
    // Bytes of 0x80 and above pass through unchanged. For example, "ab\ncd" with limit 3 becomes
    // "ab?...".
    for (char c : text.substr(0, limit)) {
        auto u = static_cast<unsigned char>(c);
        clean += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    if (text.size() > limit)
        clean += "...";
    return clean;
}

} // namespace server
