/*
 * Converts an item's attribute list to and from its NUL-separated column form, keeping the pairs
 * in order.
 */
#include "server/StoredAttributes.h"

namespace server {

std::string EncodeAttributes(const Attributes& attributes)
{
    std::string out;
    for (const auto& [name, value] : attributes) {
        out.append(name);
        out.push_back('\0');
        out.append(value);
        out.push_back('\0');
    }
    return out;
}

Attributes DecodeAttributes(const std::string& bytes)
{
    Attributes attributes;
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t nameEnd = bytes.find('\0', position);
        if (nameEnd == std::string::npos)
            break;
        // A name without a terminated value ends decoding, and the pairs before it are kept:
        // "a\0b\0c\0" yields only (a, b).
        std::size_t valueEnd = bytes.find('\0', nameEnd + 1);
        if (valueEnd == std::string::npos)
            break;
        attributes.emplace_back(bytes.substr(position, nameEnd - position), bytes.substr(nameEnd + 1, valueEnd - nameEnd - 1));
        position = valueEnd + 1;
    }
    return attributes;
}

} // namespace server
