#include "ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(50);

int TerminalWidth(int fd)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The first `columns` characters of UTF-8 `text` (one column per character:
// good enough for a status line).
std::string Cut(const std::string& text, int columns)
{
    if (columns <= 0)
        return {};
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++count > columns)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

ProgressLine::ProgressLine(std::FILE* out, int fd)
    : m_Out(out)
    , m_Active(isatty(fd) != 0)
    , m_Width(m_Active ? TerminalWidth(fd) : 80)
{
}

ProgressLine::~ProgressLine()
{
    Clear();
}

void ProgressLine::Show(const BookmarkProgress& progress)
{
    if (!m_Active)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (m_Drawn && now - m_Last < kInterval)
        return;
    m_Last = now;
    const std::string count = fmt::format("{} bookmarks, {} folders  ", progress.bookmarks, progress.folders);
    const int room = m_Width - 1 - static_cast<int>(count.size());
    // Carriage return, then "erase to end of line": the line is redrawn in place.
    fmt::print(m_Out, "\r\x1b[K{}{}", count, Cut(progress.link, room));
    std::fflush(m_Out);
    m_Drawn = true;
}

void ProgressLine::Clear()
{
    if (!m_Drawn)
        return;
    fmt::print(m_Out, "\r\x1b[K");
    std::fflush(m_Out);
    m_Drawn = false;
}
