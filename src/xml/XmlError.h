#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace xml {

// A failure of the XML layer itself (parser, XPath, serialiser, file system).
// Deliberately outside the BException family: callers that name a message for
// a failed XML step catch it and raise their own exception; everything else
// lets it travel to the host unchanged.
class Error : public std::runtime_error
{
public:
    // hresult: the failure as a 32-bit result code (E_FAIL unless a file
    // operation failed, which wraps its errno).
    explicit Error(const std::string& message, std::int32_t hresult = static_cast<std::int32_t>(0x80004005u))
        : std::runtime_error(message), m_HResult(hresult) {}

    std::int32_t HResult() const noexcept { return m_HResult; }

private:
    std::int32_t m_HResult;
};

} // namespace xml
