#pragma once

#include "foundation/HResult.h"
#include "service/OperationDescription.h"
#include "service/ParameterRecord.h"

#include <string>
#include <string_view>

// Decodes a SOAP 1.1 response body into the out and in/out slots of a call's
// parameter record in one streaming SAX pass, steered by the operation's
// contract-table row. Nothing is built into a tree; only the current string
// is held in memory.
class SoapResponseReader
{
public:
    // Reads `body` for `operation` into `record`. S_Ok when the envelope is
    // what the table describes; E_Fail for every structural violation or a
    // document the parser refuses (the received slots are then set back to
    // zero, so nothing half-read reaches the caller); E_OutOfMemory when a
    // value cannot be stored. Never throws.
    HRESULT Parse(std::string_view body, const OperationDescription& operation, ParameterRecord& record);

    // Why the last Parse failed; empty after success.
    const std::string& ErrorText() const { return m_ErrorText; }
    // The fault code a header entry demanded (200 for an understood-must
    // entry), else 0.
    int FaultCode() const { return m_FaultCode; }

private:
    std::string m_ErrorText;
    int m_FaultCode = 0;
};
