#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// A fresh data folder for one test: created under the system's temporary
// folder, holding the stylesheet and starter settings, made the library's data
// folder for the test's lifetime and removed afterwards.
class TempDataFolder
{
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    // The folder, ending with "/".
    const std::string& Path() const { return m_Path; }
    // Path() + name.
    std::string File(std::string_view name) const;
    // Writes `content` to File(name), replacing it.
    void Write(std::string_view name, std::string_view content) const;
    // The content of File(name); throws std::runtime_error when it cannot be read.
    std::string Read(std::string_view name) const;
    bool Exists(std::string_view name) const;
    // Makes this folder the library's data folder again (when a test plays
    // several clients, each with a folder of its own).
    void Use() const;

private:
    std::string m_Path;
};

} // namespace testing_support
