#pragma once

#include "foundation/HResult.h"
#include "service/OperationDescription.h"
#include "service/ParameterRecord.h"

#include <cstddef>
#include <string>
#include <string_view>

// Writes SOAP 1.1 request envelopes straight into a byte buffer, driven by a
// contract-table row and the call's parameter record. The output is ASCII:
// every character outside printable ASCII becomes a character reference.
class SoapRequestWriter
{
public:
    // The envelope start tag with its four namespace declarations (227 bytes).
    static const std::string_view kEnvelopeStart;
    static constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
    static constexpr std::string_view kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
    static constexpr std::string_view kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
    static constexpr std::string_view kEncodingNamespace = "http://schemas.xmlsoap.org/soap/encoding/";

    // Appends the whole envelope for one call to `buffer`. Returns S_Ok, or the
    // first failure (E_InvalidArg for a value of the wrong kind, E_Fail for the
    // error/unknown/user type codes and for rpc/encoded operations, which this
    // service does not use); `buffer` then holds a partial envelope.
    static HRESULT WriteRequest(const OperationDescription& operation, const ParameterRecord& record,
                                std::string_view namespaceUri, std::string& buffer);

    // Bytes that AppendEscaped would append for `text` (UTF-8).
    static std::size_t EscapedLength(std::string_view text, bool attribute = false);
    // Appends `text` (UTF-8) escaped: & < > as entities (and " ' with
    // `attribute`), printable ASCII as is, every other character as "&#xHHHH;"
    // (code points above U+FFFF as "&#xHHHHHH;"). Each ill-formed UTF-8
    // sequence (maximal subpart) becomes "&#xFFFD;": bytes that are not text
    // are never passed through.
    static void AppendEscaped(std::string& out, std::string_view text, bool attribute = false);

    // Appends standard base64 with "=" padding, with CR LF after every 19th
    // group of four (each full 76-character line); the padded final group, if
    // any, comes last.
    static void AppendBase64(std::string& out, std::string_view bytes);
    // Appends two upper-case hexadecimal digits per byte.
    static void AppendHex(std::string& out, std::string_view bytes);
    // Appends a floating-point value: "NaN", "INF", "-INF", "-0", else its
    // decimal value with up to 512 significant digits and no trailing ".".
    static void AppendReal(std::string& out, double value);
};
