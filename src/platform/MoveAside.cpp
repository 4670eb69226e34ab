#include "platform/MoveAside.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <system_error>

namespace platform {

std::string MoveAside(const std::string& path, const std::string& tag)
{
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path + "." + tag + "-" + stamp;
    for (int copy = 1;; ++copy) {
        std::string target = copy == 1 ? base : base + "-" + std::to_string(copy);
        // Never over an earlier copy: each one may be all that is left of some edits.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "cannot rename " + path + " to " + target);
    }
}

} // namespace platform
