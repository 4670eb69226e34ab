#pragma once

#include "server/Contract.h"
#include "server/SoapFault.h"
#include "server/SoapValues.h"

#include <string>
#include <string_view>

namespace server {

// Writes the SOAP 1.1 envelopes the service answers with.
class SoapResponse
{
public:
    // The response element of `operation` in `serviceNamespace`, holding every
    // out and in/out parameter in table order (result last). A null string is
    // written as an empty element with xsi:nil="true"; a missing int as 0.
    static std::string Build(const OperationSpec& operation, std::string_view serviceNamespace, const SoapValues& values);

    // A Fault envelope: faultcode "soap:" + the code's name, faultstring `message`.
    static std::string Fault(SoapFault::Code code, std::string_view message);
};

} // namespace server
