/*
 * Build and Fault each open the same envelope through StartEnvelope, which declares the soap, xsi
 * and xsd prefixes used below. Build then writes the operation's outgoing parameters inside its
 * response element, and Fault writes faultcode and faultstring.
 */
#include "server/SoapResponse.h"

#include "server/SoapRequest.h"
#include "server/XmlWriter.h"

namespace server {
namespace {

void StartEnvelope(XmlWriter& out)
{
    out.Start("soap:Envelope")
        .Attribute("xmlns:soap", SoapRequest::kEnvelopeNamespace)
        .Attribute("xmlns:xsi", SoapRequest::kInstanceNamespace)
        .Attribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema")
        .Start("soap:Body");
}

} // namespace

std::string SoapResponse::Build(const OperationSpec& operation, std::string_view serviceNamespace, const SoapValues& values)
{
    XmlWriter out(true);
    StartEnvelope(out);
    // The default namespace declared here places the unprefixed parameter children in the service
    // namespace.
    out.Start(operation.responseName).Attribute("xmlns", serviceNamespace);
    for (const ParameterSpec& parameter : operation.parameters) {
        if (!parameter.FlowsOut())
            continue;
        if (parameter.type == ParameterType::Int) {
            // Ints are written as decimal text; a value the handler never set comes out as 0,
            // because that is what SoapValues::Int returns for it.
            out.Element(parameter.name, std::to_string(values.Int(parameter.name)));
            continue;
        }
        const std::optional<std::string>& text = values.String(parameter.name);
        if (text)
            out.Element(parameter.name, *text);
        else
            out.Start(parameter.name).Attribute("xsi:nil", "true").End();
    }
    return out.Finish();
}

std::string SoapResponse::Fault(SoapFault::Code code, std::string_view message)
{
    XmlWriter out(true);
    StartEnvelope(out);
    // The "soap:" prefix in faultcode resolves to the SOAP 1.1 envelope namespace declared by
    // StartEnvelope.
    out.Start("soap:Fault")
        .Element("faultcode", "soap:" + std::string(SoapFault::Name(code)))
        .Element("faultstring", message);
    return out.Finish();
}

} // namespace server
