/*
 * Static helpers for where files live, new identifiers, versions, starting programs, links and
 * element paths. The data folder is a lock-guarded override when one is set, else the folder of
 * the shared object holding this code, found once through dladdr. Programs start through
 * posix_spawn and are reaped either by the caller or by a detached thread. CreateNode walks an
 * element path step by step, creating each missing step under the previous one.
 */
#include "foundation/BUtil.h"

#include "foundation/BException.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kUnit = "BUtil";

std::mutex& PathLock()
{
    static std::mutex lock;
    return lock;
}

std::string& PathOverride()
{
    static std::string folder;
    return folder;
}

std::string WithTrailingSlash(std::string folder)
{
    // An empty folder stays empty, so SetWrenfoldPath("") clears the override that GetWrenfoldPath
    // tests.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ModuleFolder()
{
    Dl_info info {};
    // dladdr on a function of this code names the shared object it was loaded from, not the
    // executable; a failure gives an empty folder.
    if (dladdr(reinterpret_cast<void*>(&BUtil::GetWrenfoldPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    // Symbolic links are resolved so the folder is the real one; if realpath fails, the name as
    // loaded is used.
    std::string file = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Leading blanks, optional sign, leading digits; 0 when there are none.
int LeadingInt(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Substring with the clamping rules of the version parser.
std::string Clamped(const std::string& text, long start, long length)
{
    // Positions of -1 from a missing dot become 0, and a start at or past the end gives "" instead
    // of letting substr throw.
    if (start < 0)
        start = 0;
    if (length < 0)
        length = 0;
    if (static_cast<std::size_t>(start) >= text.size())
        return {};
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

} // namespace

std::string BUtil::GetWrenfoldPath()
{
    {
        // Held only for the override; the library folder needs no lock, since a function-local
        // static is initialized once, thread-safely.
        std::lock_guard lock(PathLock());
        if (!PathOverride().empty())
            return PathOverride();
    }
    return GetLibraryPath();
}

std::string BUtil::GetLibraryPath()
{
    static const std::string moduleFolder = ModuleFolder();
    return moduleFolder;
}

void BUtil::SetWrenfoldPath(std::string folder)
{
    std::lock_guard lock(PathLock());
    PathOverride() = WithTrailingSlash(std::move(folder));
}

std::string BUtil::GetUserFolderPath()
{
    std::string base;
    // XDG_DATA_HOME counts only when absolute; otherwise HOME=/home/u gives
    // "/home/u/.local/share/Wrenfold/".
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        base = dataHome;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.local/share";
    if (base.empty())
        BException("Unable to get Wrenfold user folder path", kUnit, __LINE__, "").Throw();
    return WithTrailingSlash(base) + "Wrenfold/";
}

std::string BUtil::CreateGUID()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted, so it is called until all 16
    // are filled; errors other than EINTR throw std::system_error.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    // Version 4, variant 1, as a random GUID is marked.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Byte 6 of 0xAB becomes 0x4B and byte 8 of 0xFF becomes 0xBF, so the 13th hex digit is always
    // 4.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return fmt::format("{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                       bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                       bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

int BUtil::Version2Int(const std::string& version)
{
    if (version.empty())
        return -1;
    auto find = [&](char c, long from) -> long {
        auto at = version.find(c, static_cast<std::size_t>(from < 0 ? 0 : from));
        return at == std::string::npos ? -1 : static_cast<long>(at);
    };
    const long length = static_cast<long>(version.size());
    long p1 = find('.', 0);
    long p2 = find('.', p1 + 1);
    // For "1.2.3": p1 is 1 and p2 is 3, the parts are "1", "2" and "3", packed as
    // (1*1000+2)*1000+3 = 1002003.
    int major = LeadingInt(Clamped(version, 0, p1));
    int minor = LeadingInt(Clamped(version, p1 + 1, p2 - p1 - 1));
    // The start works out to p2+1: for "10.20.30" it is 6 with length 2, giving "30".
    int build = LeadingInt(Clamped(version, length - (length - p2 - 1), length - p2 - 1));
    // 32-bit signed arithmetic that wraps like the original.
    auto packed = (static_cast<std::uint32_t>(major) * 1000u + static_cast<std::uint32_t>(minor)) * 1000u
                  + static_cast<std::uint32_t>(build);
    return static_cast<int>(packed);
}

std::string BUtil::GetLocalVersion()
{
    return LARKSPUR_VERSION_TEXT;
}

int BUtil::CreateProcessW(const std::string& program, const std::vector<std::string>& arguments, int wait)
{
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    // argv points into storage, so storage must live until posix_spawn returns; argv[0] is the
    // program itself.
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn does no PATH search, so `program` must be a path; on failure there is no child
    // to reap and 0 is returned.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    // Retries waitpid while a signal interrupts it; the child is captured by value, so a detached
    // thread touches no caller locals.
    auto reap = [child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    };
    if (wait != 0) {
        reap();
        return 1;
    }
    // Nobody here waits for the program, yet its exit status must be collected
    // or it lingers as a zombie for as long as the host runs. A waiter of its
    // own does that for this one child only, leaving the host's other children
    // and any SIGCHLD handling alone. (Forking twice would hand the program to
    // init instead, but not every init reaps: in many containers it does not.)
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        // No thread to spare: collect it now if it already ended; nothing else
        // can be done without blocking the caller.
        int status = 0;
        waitpid(child, &status, WNOHANG);
    }
    return 1;
}

std::string BUtil::PrepareLink(std::string link)
{
    if (link.starts_with("URL="))
        link.erase(0, 4);
    if (!link.starts_with("http://") && !link.starts_with("https://") && !link.starts_with("ms-help://"))
        link.insert(0, "http://");
    return link;
}

xml::Node BUtil::CreateNode(xml::Document* doc, std::string path)
{
    // A null document or an empty path yields an empty node without throwing.
    if (doc == nullptr || path.empty())
        return xml::Node();
    if (path.back() != '/')
        path += '/';

    // The search starts at 2 to pass the leading "//": for "//Root/A/B/" the queries are "//Root",
    // then "//Root/A", then "//Root/A/B".
    auto slash = path.find('/', 2);
    std::string query = path.substr(0, slash);
    std::string pending;
    xml::Node parent;
    xml::Node current;
    while (slash != std::string::npos) {
        try {
            current = doc->SelectSingleNode(query);
        } catch (const xml::Error&) {
            current = xml::Node();
        }
        if (!current) {
            if (!parent) {
                // The first step must exist; a root cannot be created here.
                throw xml::Error("CreateNode: the document has no element '" + query + "'");
            }
            try {
                // A missing step is appended under the element found for the previous step.
                current = parent.AppendChild(doc->CreateElement(pending));
            } catch (const xml::Error&) {
                current = xml::Node();
            }
            if (!current)
                BException("Unable to create new element: " + pending, kUnit, __LINE__, "").Throw();
        }
        auto next = path.find('/', slash + 1);
        if (next == std::string::npos)
            break;
        pending = path.substr(slash + 1, next - slash - 1);
        parent = current;
        query += "/" + pending;
        slash = next;
    }
    return current;
}
