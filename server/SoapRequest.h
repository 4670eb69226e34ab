#pragma once

#include "server/Contract.h"
#include "server/SoapValues.h"

#include <string_view>

namespace server {

// One decoded SOAP 1.1 document/literal request: the operation of the
// contract and the values of its in and in/out parameters.
class SoapRequest
{
public:
    // Decodes `body`, whose operation element must be in `serviceNamespace`.
    // Throws SoapFault: VersionMismatch for another envelope namespace,
    // MustUnderstand for a header entry it must understand, Client for
    // everything else that is not a request of the contract.
    static SoapRequest Parse(std::string_view body, std::string_view serviceNamespace);

    const OperationSpec& Operation() const { return *m_Operation; }
    const SoapValues& Values() const { return m_Values; }

    static constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
    static constexpr std::string_view kInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

private:
    SoapRequest(const OperationSpec& operation, SoapValues values) : m_Operation(&operation), m_Values(std::move(values)) {}

    const OperationSpec* m_Operation;
    SoapValues m_Values;
};

} // namespace server
