#pragma once

#include "service/NameHash.h"
#include "service/XsdType.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Flags of a contract-table parameter.
namespace parameter_flags {
constexpr std::uint32_t In = 0x0001;
constexpr std::uint32_t Out = 0x0002;
constexpr std::uint32_t Return = 0x0004;
constexpr std::uint32_t DynamicArray = 0x0008;
constexpr std::uint32_t FixedArray = 0x0010;
constexpr std::uint32_t MustUnderstand = 0x0020;
constexpr std::uint32_t NotMarshalled = 0x0040;
constexpr std::uint32_t Nullable = 0x0080;
} // namespace parameter_flags

// One parameter of a service operation, read-only: the element name (with its
// NameHash), its schema type, its flags and its slot in the parameter record.
struct ParameterDescription
{
    std::string_view Name;
    std::uint32_t Hash;
    XsdType Type;
    std::uint32_t Flags;
    std::size_t Place;

    constexpr bool IsIn() const { return (Flags & parameter_flags::In) != 0; }
    constexpr bool IsOut() const { return (Flags & parameter_flags::Out) != 0; }
    constexpr bool IsNullable() const { return (Flags & parameter_flags::Nullable) != 0; }
    constexpr bool IsNotMarshalled() const { return (Flags & parameter_flags::NotMarshalled) != 0; }
    // Written into the request: flagged in, or flagged neither in nor out.
    constexpr bool IsSent() const { return !IsNotMarshalled() && (IsIn() || !IsOut()); }
    // Read back from the response: flagged out, or flagged neither in nor out.
    constexpr bool IsReceived() const { return IsOut() || !IsIn(); }
};
