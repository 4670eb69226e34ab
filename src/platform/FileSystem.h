#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Who may read a file that WriteFileAtomically creates.
enum class FileAccess {
    Shared,  // 0666 less the process umask, like any new file
    Private, // 0600 from the start: the file holds a secret
    // Like Private, and an existing file loses what group and others may do:
    // for writes that put a credential into a file the user may have opened up.
    OwnerOnly,
};

// The whole file as bytes. Throws std::system_error with the failing errno.
std::string ReadWholeFile(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk, renames
// it over `path` and flushes the folder: readers see the old file or the new
// one, never a mix, and the new one survives a crash once this returns. When
// `path` is a symbolic link the link stays and its target is replaced. An
// existing file keeps its mode (less the group and other bits for OwnerOnly);
// a new one gets the mode `access` names from the moment it exists. The process umask is never touched. Temporary files of
// earlier writes of the same file that a killed process left behind are
// removed first. Throws std::system_error with the failing errno; the
// temporary file is removed on failure.
void WriteFileAtomically(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Shared);

// Removes the temporary files that writes of `path` left behind when their
// process died: named `path` + "." + six letters or digits, older than
// kStaleAfterSeconds and not held by a live writer. Returns how many went.
std::size_t RemoveStaleTemporaries(const std::string& path);
inline constexpr int kStaleAfterSeconds = 60;

bool FileExists(const std::string& path);

// Returns whether a file was removed; a missing file is not an error.
// Throws std::system_error on any other failure.
bool RemoveFile(const std::string& path);

// The folder part of `path` including its trailing "/", or "" for a bare name.
std::string FolderOf(const std::string& path);

} // namespace platform
