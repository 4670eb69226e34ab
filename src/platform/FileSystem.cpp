#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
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

void WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    std::string temporary = path + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.Get() < 0)
        ThrowErrno(errno, "cannot create a temporary file beside " + path);

    auto fail = [&](int error, const std::string& what) {
        ::unlink(temporary.c_str());
        ThrowErrno(error, what);
    };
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
    // mkstemp creates 0600; data files get the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.Get(), 0666 & ~mask);
    if (::fsync(fd.Get()) != 0)
        fail(errno, "cannot flush " + temporary);
    if (fd.Close() != 0)
        fail(errno, "cannot close " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        fail(errno, "cannot replace " + path);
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
