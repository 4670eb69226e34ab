#pragma once

#include <string>

namespace bench_support {

enum class InstalledFiles { No, Copy };

// The run's data folder, made on first use under the system's temporary
// folder (its name starting with `prefix`), set as the library's folder and
// removed at exit. With InstalledFiles::Copy it first takes the stylesheet and
// settings installed beside the library, as a user's folder has them.
// Exits the program when the folder cannot be made.
const std::string& DataFolder(const char* prefix, InstalledFiles installed = InstalledFiles::No);

} // namespace bench_support
