#pragma once

#include "foundation/HResult.h"
#include "service/SoapFault.h"

#include <string>
#include <string_view>

// Reads a SOAP 1.1 fault body (the answer to a request that failed with
// HTTP status 500) into a fault record, in one SAX pass.
class SoapFaultReader
{
public:
    // Fills `fault` from `body`. S_Ok when the document reads as a fault
    // envelope; E_Fail otherwise, with `fault` holding what was read so far.
    // Never throws.
    HRESULT Parse(std::string_view body, SoapFault& fault);

    // Why the last Parse failed; empty after success.
    const std::string& ErrorText() const { return m_ErrorText; }

private:
    std::string m_ErrorText;
};
