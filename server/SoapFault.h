#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace server {

// A request the service cannot take: answered with HTTP 500 and a SOAP 1.1
// Fault whose faultcode is the code's name qualified with the envelope prefix.
class SoapFault : public std::runtime_error
{
public:
    enum class Code { VersionMismatch, MustUnderstand, Client, Server };

    SoapFault(Code code, const std::string& message) : std::runtime_error(message), m_Code(code) {}

    Code FaultCode() const { return m_Code; }
    // "VersionMismatch", "MustUnderstand", "Client" or "Server".
    static std::string_view Name(Code code);

private:
    Code m_Code;
};

inline std::string_view SoapFault::Name(Code code)
{
    switch (code) {
    case Code::VersionMismatch: return "VersionMismatch";
    case Code::MustUnderstand: return "MustUnderstand";
    case Code::Client: return "Client";
    case Code::Server: return "Server";
    }
    return "Server";
}

} // namespace server
