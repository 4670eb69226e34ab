#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A parsed URL: scheme, host, port, user name, password, path and extra
// information (query or fragment). Known schemes give the default port.
class Url
{
public:
    // Field capacities; longer fields make parsing fail.
    static constexpr std::size_t kMaxUrl = 2084;
    static constexpr std::size_t kMaxHostName = 255;
    static constexpr std::size_t kMaxUserName = 128;
    static constexpr std::size_t kMaxPassword = 128;
    static constexpr std::size_t kMaxPath = 2048;
    static constexpr std::size_t kMaxExtraInfo = 2048;

    // "scheme://[user[:password]@]host[:port][/path][?query|#fragment]"; the
    // scheme must be one of the table (case-insensitive). Null when the text
    // does not parse or a field is too long.
    static std::optional<Url> Parse(std::string_view text);

    // Default port of a scheme (0 for those without one); null for an unknown scheme.
    static std::optional<std::uint16_t> DefaultPort(std::string_view scheme);

    // `location` (absolute, scheme-relative, absolute path or relative path)
    // resolved against this URL; null when the result does not parse.
    std::optional<Url> Resolve(std::string_view location) const;

    // The URL as text; the port is left out when it is the scheme's default.
    std::string ToString() const;

    const std::string& Scheme() const { return m_Scheme; }
    const std::string& HostName() const { return m_HostName; }
    std::uint16_t Port() const { return m_Port; }
    const std::string& UserName() const { return m_UserName; }
    const std::string& Password() const { return m_Password; }
    // Starts with "/"; "/" when the URL names none.
    const std::string& Path() const { return m_Path; }
    // The query or fragment with its leading "?" or "#"; may be empty.
    const std::string& ExtraInfo() const { return m_ExtraInfo; }

private:
    std::string m_Scheme;
    std::string m_HostName;
    std::uint16_t m_Port = 0;
    std::string m_UserName;
    std::string m_Password;
    std::string m_Path = "/";
    std::string m_ExtraInfo;
};
