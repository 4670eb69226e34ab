#pragma once

#include <cstdint>
#include <string_view>

// The hash that every contract-table entry stores for its element name, so the
// response reader can reject most names without comparing strings:
// hash = hash * 33 + c over the bytes of the name, unsigned 32-bit, wrapping.
constexpr std::uint32_t NameHash(std::string_view name)
{
    std::uint32_t hash = 0;
    for (char c : name)
        hash = hash * 33u + static_cast<unsigned char>(c);
    return hash;
}

static_assert(NameHash("token") == 0x0871CD21u);
