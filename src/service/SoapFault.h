#pragma once

#include <string>
#include <string_view>

// A SOAP 1.1 fault as read from a status-500 body: the code, the code's text
// and the texts of faultstring, faultactor and detail.
struct SoapFault
{
    enum Code : int {
        None = 0,
        VersionMismatch = 100,
        MustUnderstand = 200,
        Client = 300,
        Server = 400,
    };

    int FaultCode = None;
    std::string CodeText;
    std::string String;
    std::string Actor;
    std::string Detail;

    void Clear() { *this = SoapFault {}; }

    // "SOAP Server Application Faulted" and the like; empty for None.
    static std::string_view Message(int code)
    {
        switch (code) {
        case VersionMismatch:
            return "SOAP Version Mismatch Error";
        case MustUnderstand:
            return "SOAP Must Understand Error";
        case Client:
            return "SOAP Invalid Request";
        case Server:
            return "SOAP Server Application Faulted";
        default:
            return {};
        }
    }
};
