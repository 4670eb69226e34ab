#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// The parameter values of one call or one reply, by element name. A string may
// be null (sent as xsi:nil); a missing int reads as 0 and a missing string as null.
class SoapValues
{
public:
    void SetString(std::string_view name, std::optional<std::string> value) { m_Strings[std::string(name)] = std::move(value); }
    void SetInt(std::string_view name, int value) { m_Ints[std::string(name)] = value; }

    const std::optional<std::string>& String(std::string_view name) const;
    // The string, or "" when it is null or missing.
    std::string Text(std::string_view name) const { return String(name).value_or(std::string()); }
    int Int(std::string_view name) const;
    bool Has(std::string_view name) const;

private:
    std::map<std::string, std::optional<std::string>, std::less<>> m_Strings;
    std::map<std::string, int, std::less<>> m_Ints;
};

inline const std::optional<std::string>& SoapValues::String(std::string_view name) const
{
    static const std::optional<std::string> null;
    auto found = m_Strings.find(name);
    return found == m_Strings.end() ? null : found->second;
}

inline int SoapValues::Int(std::string_view name) const
{
    auto found = m_Ints.find(name);
    return found == m_Ints.end() ? 0 : found->second;
}

inline bool SoapValues::Has(std::string_view name) const
{
    return m_Strings.find(name) != m_Strings.end() || m_Ints.find(name) != m_Ints.end();
}

} // namespace server
