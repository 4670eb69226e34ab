#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Response header table: names compared case-insensitively; a name that
// occurs again has its value appended to the stored one after ",".
class HttpHeaders
{
public:
    void Add(std::string_view name, std::string_view value);
    // The stored value, or null when the name never occurred.
    std::optional<std::string_view> Find(std::string_view name) const;
    std::size_t Size() const { return m_Values.size(); }
    void Clear() { m_Values.clear(); }

private:
    // Keyed by the lower-cased name.
    std::unordered_map<std::string, std::string> m_Values;
};
