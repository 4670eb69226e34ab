/*
 * Turns URL text into its fields, checked against a fixed scheme table and field limits, and turns
 * fields back into text. Parse splits the text in order: scheme, then an authority that ends at
 * the first "/", "?" or "#", then user data before the last "@", then a port after the last ":",
 * then the host, path and extra information. Resolve builds a full URL as text and hands it to
 * Parse, so every resolved result passes the same checks. ToString undoes Parse and leaves out a
 * port that equals the scheme's default.
 */
#include "service/Url.h"

#include <array>
#include <charconv>
#include <strings.h>

namespace {

struct SchemeEntry
{
    std::string_view Name;
    std::uint16_t Port;
};

constexpr std::array kSchemes {
    SchemeEntry { "ftp", 21 },  SchemeEntry { "gopher", 70 }, SchemeEntry { "http", 80 },
    SchemeEntry { "https", 443 }, SchemeEntry { "file", 0 },  SchemeEntry { "news", 0 },
    SchemeEntry { "mailto", 0 }, SchemeEntry { "socks", 1080 },
};

// The sizes are compared first, so strncasecmp never reads past the shorter view, and neither view
// needs a terminating null.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// The table is short, so a linear search is enough; a scheme such as "HTTP" matches "http" and
// gives 80.
std::optional<std::uint16_t> Url::DefaultPort(std::string_view scheme)
{
    for (const auto& entry : kSchemes)
        if (EqualsNoCase(entry.Name, scheme))
            return entry.Port;
    return std::nullopt;
}

std::optional<Url> Url::Parse(std::string_view text)
{
    if (text.empty() || text.size() > kMaxUrl)
        return std::nullopt;
    const std::size_t schemeEnd = text.find("://");
    // A missing "://" or an empty scheme, as in "://host", is refused before the table lookup.
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return std::nullopt;
    Url url;
    url.m_Scheme = std::string(text.substr(0, schemeEnd));
    const auto defaultPort = DefaultPort(url.m_Scheme);
    if (!defaultPort)
        return std::nullopt;
    url.m_Port = *defaultPort;

    std::string_view rest = text.substr(schemeEnd + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The last "@" splits, so in "a:b@c@host" the user part is "a:b@c"; the password is whatever
    // follows the first ":" in that part.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = user.find(':');
        url.m_UserName = std::string(user.substr(0, colon));
        if (colon != std::string_view::npos)
            url.m_Password = std::string(user.substr(colon + 1));
        if (url.m_UserName.size() > kMaxUserName || url.m_Password.size() > kMaxPassword)
            return std::nullopt;
    }
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view portText = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        // An empty port, as in "host:", keeps the scheme's default; "host:0", "host:x1" and
        // "host:70000" are refused.
        if (!portText.empty()) {
            unsigned port = 0;
            const auto result = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            if (result.ec != std::errc() || result.ptr != portText.data() + portText.size() || port == 0 || port > 65535)
                return std::nullopt;
            url.m_Port = static_cast<std::uint16_t>(port);
        }
    }
    if (authority.empty() || authority.size() > kMaxHostName)
        return std::nullopt;
    for (char c : authority)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return std::nullopt;
    url.m_HostName = std::string(authority);

    const std::size_t extraStart = tail.find_first_of("?#");
    std::string_view path = tail.substr(0, extraStart);
    if (!path.empty())
        url.m_Path = std::string(path);
    if (extraStart != std::string_view::npos)
        url.m_ExtraInfo = std::string(tail.substr(extraStart));
    if (url.m_Path.size() > kMaxPath || url.m_ExtraInfo.size() > kMaxExtraInfo)
        return std::nullopt;
    // Bytes that would break the request line are never sent on.
    for (char c : url.m_Path + url.m_ExtraInfo)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return std::nullopt;
    return url;
}

std::optional<Url> Url::Resolve(std::string_view location) const
{
    if (location.find("://") != std::string_view::npos && location.find("://") < location.find_first_of("/?#"))
        return Parse(location);
    if (location.starts_with("//"))
        return Parse(m_Scheme + ":" + std::string(location));

    std::string authority = m_Scheme + "://";
    if (!m_UserName.empty()) {
        authority += m_UserName;
        if (!m_Password.empty())
            authority += ":" + m_Password;
        authority += "@";
    }
    // The port is always written out, even the default one, so Parse takes it from here rather
    // than from the scheme table.
    authority += m_HostName + ":" + std::to_string(m_Port);

    if (location.starts_with("/"))
        return Parse(authority + std::string(location));
    if (location.starts_with("?") || location.starts_with("#"))
        return Parse(authority + m_Path + std::string(location));
    // A relative path replaces the last segment of the current path.
    const std::string folder = m_Path.substr(0, m_Path.rfind('/') + 1);
    return Parse(authority + folder + std::string(location));
}

std::string Url::ToString() const
{
    std::string text = m_Scheme + "://";
    if (!m_UserName.empty()) {
        text += m_UserName;
        if (!m_Password.empty())
            text += ":" + m_Password;
        text += "@";
    }
    text += m_HostName;
    // Schemes whose default is 0 omit port 0; any unknown scheme also counts as default 0 here.
    if (DefaultPort(m_Scheme).value_or(0) != m_Port)
        text += ":" + std::to_string(m_Port);
    return text + m_Path + m_ExtraInfo;
}
