/*
 * Turns the desktop host's argument list into DesktopOptions and supplies the usage text. Except
 * for --help and -h, every argument is read as a name followed by one value. The first problem
 * found throws std::invalid_argument with a message suitable for the user.
 */
#include "DesktopOptions.h"

#include <stdexcept>

namespace desktop {

DesktopOptions DesktopOptions::Parse(const std::vector<std::string>& arguments)
{
    DesktopOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        // A lone last argument is an error. ["--page"] gives "--page needs a value"; ["foo"] gives
        // "unexpected argument 'foo'".
        if (i + 1 >= arguments.size())
            throw std::invalid_argument(name.rfind("--", 0) == 0 ? name + " needs a value" : "unexpected argument '" + name + "'");
        // The value is consumed before the name is checked, so ["foo", "bar"] fails as "unknown
        // option 'foo'".
        const std::string& value = arguments[++i];
        if (name == "--data")
            options.data = value;
        else if (name == "--page")
            options.pageLink = value;
        else if (name == "--title")
            options.pageTitle = value;
        else if (name == "--screenshots")
            options.shots = value;
        else if (name == "--retry-ms") {
            // used stays 0 when stoi throws, on no digits or out of range, so the whole-string
            // check below rejects such input.
            std::size_t used = 0;
            int ms = 0;
            try {
                ms = std::stoi(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // The whole value must parse to a positive number. "250ms" stops after 3 of 5
            // characters and is rejected; "0" and "-5" fail the positivity test; "1500" is
            // accepted.
            if (used != value.size() || ms <= 0)
                throw std::invalid_argument("--retry-ms needs a positive number of milliseconds");
            options.retryMs = ms;
        } else {
            throw std::invalid_argument("unknown option '" + name + "'");
        }
    }
    return options;
}

const char* DesktopOptions::Usage()
{
    return "usage: larkspur-desktop [--data DIR] [--page URL] [--title TEXT] [--retry-ms N] [--screenshots DIR]\n"
           "  --data DIR         the data folder (BookmarkTree.xml, Config.xml, ...); default: beside the library\n"
           "  --page, --title    the current page at start\n"
           "  --retry-ms N       first delay between attempts to reach the service while offline (doubles to 60 s)\n"
           "  --screenshots DIR  write PNGs of the window, the open menu and the dialogs to DIR, then quit\n";
}

} // namespace desktop
