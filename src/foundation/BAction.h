#pragma once

#include <cstdint>

// The pending change kind of an item.
enum class BAction : std::int32_t
{
    Insert = 0,
    Update = 1,
    Delete = 2,
    None = 3,
};
