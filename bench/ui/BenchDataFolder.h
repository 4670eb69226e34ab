#pragma once

#include "foundation/BUtil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench_ui {

// The data folder of the whole run, one per process (every benchmark file
// asks for the same one): a temporary folder holding copies of the installed
// settings and stylesheet, removed at exit.
inline void UseDataFolder()
{
    class DataFolder
    {
    public:
        DataFolder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "larkspur-bench-ui-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) {
                std::perror("mkdtemp");
                std::exit(1);
            }
            m_Path = pattern + "/";
            const std::string installed = BUtil::GetWrenfoldPath();
            for (const char* name : { "BookmarkTree.xsl", "Config.xml" })
                std::filesystem::copy_file(installed + name, m_Path + name);
            BUtil::SetWrenfoldPath(m_Path);
        }
        ~DataFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_Path, ignored);
        }

    private:
        std::string m_Path;
    };
    static DataFolder folder;
}

} // namespace bench_ui
