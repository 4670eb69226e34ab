#pragma once

#include <string>

namespace platform {

// Renames `path` to `path` + "." + `tag` + "-" + the current UTC time
// (20261213T034501Z), adding "-2", "-3"... rather than replacing an earlier
// copy. Returns the new path; throws std::system_error when the rename fails.
std::string MoveAside(const std::string& path, const std::string& tag);

} // namespace platform
