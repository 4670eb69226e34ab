#include "common/BenchDataFolder.h"

#include "foundation/BUtil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace bench_support {
namespace {

class Folder
{
public:
    Folder(const char* prefix, InstalledFiles installed)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_Path = pattern + "/";
        if (installed == InstalledFiles::Copy) {
            const std::string from = BUtil::GetWrenfoldPath();
            for (const char* name : { "BookmarkTree.xsl", "Config.xml" })
                std::filesystem::copy_file(from + name, m_Path + name);
        }
        BUtil::SetWrenfoldPath(m_Path);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

} // namespace

const std::string& DataFolder(const char* prefix, InstalledFiles installed)
{
    static Folder folder(prefix, installed);
    return folder.Path();
}

} // namespace bench_support
