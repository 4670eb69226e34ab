#include "foundation/ErrorLog.h"

#include "foundation/BUtil.h"
#include "platform/FileSystem.h"
#include "xml/Document.h"

#include <cstdio>
#include <mutex>

namespace detail {

void AppendToErrorLog(const std::function<void(xml::Document&)>& append)
{
    static std::mutex logLock;
    std::lock_guard lock(logLock);

    const std::string path = BUtil::GetWrenfoldPath() + "Error.xml";
    xml::Document log;
    if (platform::FileExists(path)) {
        bool usable = log.Load(path) && log.SelectSingleNode("//Log");
        if (!usable) {
            // Keep what cannot be read for a person to look at; a fresh log follows.
            std::rename(path.c_str(), (path + ".damaged").c_str());
            log.Clear();
        }
    }
    if (!log.Root())
        log.AppendChild(log.CreateElement("Log"));
    append(log);
    log.Save(path);
}

} // namespace detail
