#pragma once

#include <string>
#include <string_view>

namespace platform {

// The whole file as bytes. Throws std::system_error with the failing errno.
std::string ReadWholeFile(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`: readers see the old file or the new one, never a
// mix. Throws std::system_error with the failing errno; the temporary file is
// removed on failure.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);

// Returns whether a file was removed; a missing file is not an error.
// Throws std::system_error on any other failure.
bool RemoveFile(const std::string& path);

// The folder part of `path` including its trailing "/", or "" for a bare name.
std::string FolderOf(const std::string& path);

} // namespace platform
