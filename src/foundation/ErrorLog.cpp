#include "foundation/ErrorLog.h"

#include "foundation/BUtil.h"
#include "platform/FileSystem.h"
#include "platform/MoveAside.h"
#include "xml/Document.h"

#include <cstdint>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

namespace detail {
namespace {

// Renames the log to a new name of its own (never over an earlier copy).
// False when that fails: the log must then not be replaced.
bool MoveLogAside(const std::string& path, const char* tag)
{
    try {
        platform::MoveAside(path, tag);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

void AppendToErrorLog(const std::function<void(xml::Document&)>& append)
{
    static std::mutex logLock;
    std::lock_guard lock(logLock);

    const std::string path = BUtil::GetWrenfoldPath() + "Error.xml";
    xml::Document log;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // A full log goes aside whole, unread: appending to it would cost a
        // parse and a rewrite of all of it for every entry.
        if (static_cast<std::uintmax_t>(info.st_size) >= kErrorLogRotateBytes) {
            if (!MoveLogAside(path, "rotated"))
                return;
        } else if (!log.Load(path) || !log.SelectSingleNode("//Log")) {
            // Keep what cannot be read for a person to look at; a fresh log follows.
            if (!MoveLogAside(path, "damaged"))
                return;
            log.Clear();
        }
    }
    if (!log.Root())
        log.AppendChild(log.CreateElement("Log"));
    append(log);
    log.Save(path);
}

} // namespace detail
