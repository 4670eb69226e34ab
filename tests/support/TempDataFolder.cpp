#include "support/TempDataFolder.h"

#include "foundation/BUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDataFolder::TempDataFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "larkspur-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary data folder");
    m_Path = pattern + "/";
    for (const char* name : { "BookmarkTree.xsl", "Config.xml" })
        std::filesystem::copy_file(std::string(LARKSPUR_RESOURCE_DIR) + "/" + name, m_Path + name);
    BUtil::SetWrenfoldPath(m_Path);
}

TempDataFolder::~TempDataFolder()
{
    BUtil::SetWrenfoldPath("");
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

std::string TempDataFolder::File(std::string_view name) const
{
    return m_Path + std::string(name);
}

void TempDataFolder::Write(std::string_view name, std::string_view content) const
{
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + File(name));
}

std::string TempDataFolder::Read(std::string_view name) const
{
    std::ifstream in(File(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + File(name));
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void TempDataFolder::Use() const
{
    BUtil::SetWrenfoldPath(m_Path);
}

bool TempDataFolder::Exists(std::string_view name) const
{
    return std::filesystem::exists(File(name));
}

} // namespace testing_support
