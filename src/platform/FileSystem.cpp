#include "platform/FileSystem.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Closes a descriptor on every path out of a scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    ~FileDescriptor() { if (m_Fd >= 0) ::close(m_Fd); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_Fd; }
    // Closes now and reports the result, since close can fail on a full disk.
    int Close() { int result = ::close(m_Fd); m_Fd = -1; return result; }

private:
    int m_Fd;
};

} // namespace

namespace {

constexpr std::size_t kTemporarySuffix = 6;
constexpr int kMaxLinkHops = 40;

bool IsTemporarySuffix(std::string_view suffix)
{
    if (suffix.size() != kTemporarySuffix)
        return false;
    for (char c : suffix)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The file a write of `path` must replace: `path` itself, or the final target
// of the symbolic links it names (which need not exist yet).
std::string ResolveLinks(const std::string& path)
{
    std::string target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            ThrowErrno(errno, "cannot read the link " + target);
        if (static_cast<std::size_t>(length) >= link.size())
            ThrowErrno(ENAMETOOLONG, "cannot read the link " + target);
        link.resize(static_cast<std::size_t>(length));
        target = link.starts_with('/') ? link : FolderOf(target) + link;
    }
    ThrowErrno(ELOOP, "cannot follow the links of " + path);
}

// A fresh temporary file beside `target`, opened for writing with `mode`.
int CreateTemporary(const std::string& target, mode_t mode, std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kTemporarySuffix];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            ThrowErrno(errno ? errno : EIO, "cannot name a temporary file beside " + target);
        name = target + ".";
        for (unsigned char r : random)
            name += kLetters[r % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            ThrowErrno(errno, "cannot create a temporary file beside " + target);
    }
    ThrowErrno(EEXIST, "cannot create a temporary file beside " + target);
}

} // namespace

std::string ReadWholeFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        ThrowErrno(errno, "cannot open " + path);
    std::string bytes;
    struct stat info {};
    if (::fstat(fd.Get(), &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, "cannot read " + path);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::size_t RemoveStaleTemporaries(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string prefix = path.substr(folder.size()) + ".";
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr)
        return 0;
    std::size_t removed = 0;
    const std::time_t staleBefore = std::time(nullptr) - kStaleAfterSeconds;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !IsTemporarySuffix(name.substr(prefix.size())))
            continue;
        const std::string candidate = folder + std::string(name);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtime > staleBefore)
            continue;
        // A live writer holds its temporary file locked until it is renamed.
        FileDescriptor fd(::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.Get() < 0 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::unlink(candidate.c_str()) == 0)
            ++removed;
    }
    ::closedir(directory);
    return removed;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, FileAccess access)
{
    const std::string target = ResolveLinks(path);
    RemoveStaleTemporaries(target);

    // An existing file keeps its mode. The temporary file starts private and
    // gets that mode once written; a new file is created with its final mode,
    // so a secret is never readable by others, not even for a moment.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const mode_t createMode = exists || access != FileAccess::Shared ? 0600 : 0666;
    mode_t keptMode = existing.st_mode & 07777;
    if (access == FileAccess::OwnerOnly)
        keptMode &= ~mode_t { 077 };
    std::string temporary;
    FileDescriptor fd(CreateTemporary(target, createMode, temporary));
    auto fail = [&](int error, const std::string& what) {
        ::unlink(temporary.c_str());
        ThrowErrno(error, what);
    };
    // Marks the file as in use, so RemoveStaleTemporaries leaves it alone.
    if (::flock(fd.Get(), LOCK_EX) != 0)
        fail(errno, "cannot lock " + temporary);
    const char* cursor = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd.Get(), cursor, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "cannot write " + temporary);
        }
        cursor += written;
        left -= static_cast<std::size_t>(written);
    }
    if (exists && ::fchmod(fd.Get(), keptMode) != 0)
        fail(errno, "cannot set the mode of " + temporary);
    if (::fsync(fd.Get()) != 0)
        fail(errno, "cannot flush " + temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        fail(errno, "cannot replace " + target);
    // The rename itself must reach the disk before callers build on it.
    const std::string folder = FolderOf(target);
    FileDescriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0 || (::fsync(directory.Get()) != 0 && errno != EINVAL))
        ThrowErrno(errno, "cannot flush the folder of " + target);
    // Closing releases the lock; the data is on disk already.
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RemoveFile(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    ThrowErrno(errno, "cannot delete " + path);
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace platform
