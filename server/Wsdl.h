#pragma once

#include <string>
#include <string_view>

namespace server {

// The WSDL 1.1 description of the service, made from the contract table:
// document/literal, wrapped, one SOAP 1.1 binding, so that other SOAP
// toolkits can generate a client for it.
class Wsdl
{
public:
    // `address` is the endpoint URL written into the service's port.
    static std::string Build(std::string_view serviceNamespace, std::string_view address);
};

} // namespace server
