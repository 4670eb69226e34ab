#pragma once

#include "service/ParameterDescription.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Style flags of a service operation.
namespace operation_flags {
constexpr std::uint32_t Document = 0x0001;  // else rpc
constexpr std::uint32_t Literal = 0x0002;   // else encoded
constexpr std::uint32_t Wrapped = 0x0004;   // else bare
} // namespace operation_flags

// One service operation, read-only: request and response element names, the
// ordered parameter list, and the style. The service namespace URI is a
// deployment setting, so it travels with the proxy rather than the table.
struct OperationDescription
{
    std::string_view Name;
    std::string_view ResponseName;
    std::uint32_t Hash;
    std::span<const ParameterDescription> Parameters;
    std::uint32_t Style;

    // Number of slots in the call's parameter record.
    constexpr std::size_t RecordSize() const { return Parameters.size(); }
    // Number of parameters that flow back (out or in/out, the result included).
    constexpr std::size_t OutputCount() const
    {
        std::size_t count = 0;
        for (const auto& parameter : Parameters)
            if (parameter.IsReceived())
                ++count;
        return count;
    }
    constexpr bool IsWrapped() const { return (Style & operation_flags::Wrapped) != 0; }
    constexpr bool IsRpcEncoded() const
    {
        return (Style & operation_flags::Document) == 0 && (Style & operation_flags::Literal) == 0;
    }
};
