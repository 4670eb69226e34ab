#pragma once

#include <optional>
#include <string>
#include <vector>

namespace desktop {

// The desktop host's command line.
struct DesktopOptions
{
    std::optional<std::string> data;  // --data DIR: the library's data folder
    std::string pageLink;             // --page URL: the current page at start
    std::string pageTitle;            // --title TEXT
    int retryMs = 2000;               // --retry-ms N: first delay between attempts while offline
    std::optional<std::string> shots; // --screenshots DIR: write PNGs of the window, menu and dialogs, then quit
    bool help = false;

    // Throws std::invalid_argument for an unknown option or a missing value.
    static DesktopOptions Parse(const std::vector<std::string>& arguments);
    static const char* Usage();
};

} // namespace desktop
