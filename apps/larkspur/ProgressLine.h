#pragma once

#include "import/BookmarkProgress.h"

#include <chrono>
#include <cstdio>
#include <string>

// One line on a terminal that shows how far an import or export is: the
// count and the link being handled, redrawn in place. Shows nothing when the
// output is not a terminal, so that piped or logged output stays clean.
class ProgressLine
{
public:
    // Draws on `out` when `fd` is a terminal.
    ProgressLine(std::FILE* out, int fd);
    // Clears the line, so that what follows (a summary, an error) starts clean.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Active() const { return m_Active; }
    // Redraws the line, at most every few dozen milliseconds.
    void Show(const BookmarkProgress& progress);
    // Clears the line now.
    void Clear();

private:
    std::FILE* m_Out;
    bool m_Active;
    bool m_Drawn = false;
    int m_Width;
    std::chrono::steady_clock::time_point m_Last;
};
