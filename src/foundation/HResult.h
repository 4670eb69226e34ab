#pragma once

#include <cstdint>

// 32-bit result codes with their Windows values: they are logged and shown to
// users, so they keep the numbers people can look up.
using HRESULT = std::int32_t;

namespace hresult {

constexpr HRESULT S_Ok = 0;
constexpr HRESULT S_False = 1;
constexpr HRESULT E_NotImpl = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NoInterface = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_Pointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_Abort = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_Fail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_Unexpected = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_AccessDenied = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_Handle = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_InvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CO_E_NotInitialized = static_cast<HRESULT>(0x800401F0u);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// An errno value as a result code (facility 7, like a wrapped system error).
constexpr HRESULT FromErrno(int error)
{
    return static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

} // namespace hresult
