#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

// Standard base64 (RFC 4648 alphabet, "=" padding).
class Base64
{
public:
    // One line, no breaks.
    static std::string Encode(std::string_view bytes);
    // Skips white space; nullopt for any other character outside the alphabet
    // or a malformed padding.
    static std::optional<std::string> Decode(std::string_view text);
};

} // namespace server
