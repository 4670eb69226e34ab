#pragma once

#include "service/OperationDescription.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One value of a call: a nullable string (string-like and binary types, the
// bytes as delivered), or a number of the type's kind.
using SoapValue = std::variant<std::optional<std::string>, std::int32_t, std::int64_t, std::uint64_t, double, bool>;

// The zero value that a slot of `type` starts with: a null string, 0 or false.
SoapValue ZeroValue(XsdType type);

// The values of one call, one slot per parameter in table order. Slots start
// zeroed (null strings, zero numbers), as an operation's out slots are before
// the response is read.
class ParameterRecord
{
public:
    explicit ParameterRecord(const OperationDescription& operation);

    std::size_t Size() const { return m_Slots.size(); }
    SoapValue& operator[](std::size_t place) { return m_Slots[place]; }
    const SoapValue& operator[](std::size_t place) const { return m_Slots[place]; }

    // The string slot at `place`; the slot must hold a string.
    std::optional<std::string>& Text(std::size_t place) { return std::get<std::optional<std::string>>(m_Slots[place]); }
    const std::optional<std::string>& Text(std::size_t place) const
    {
        return std::get<std::optional<std::string>>(m_Slots[place]);
    }
    // The int slot at `place`; the slot must hold an int.
    std::int32_t& Int(std::size_t place) { return std::get<std::int32_t>(m_Slots[place]); }
    std::int32_t Int(std::size_t place) const { return std::get<std::int32_t>(m_Slots[place]); }

    // Sets every slot back to its zero value, freeing the strings.
    void Clear();

private:
    const OperationDescription* m_Operation;
    std::vector<SoapValue> m_Slots;
};
