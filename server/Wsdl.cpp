/*
 * Builds the service's WSDL text from the contract's operation table, in one pass through an
 * XmlWriter. For each operation it writes a request and a response wrapper element in the schema,
 * two messages pointing at those elements, a portType operation using the messages, and a binding
 * operation. The service section then ties the binding to the given address. The sections refer to
 * each other by name, so the message names built here must match the ones the portType refers to.
 */
#include "server/Wsdl.h"

#include "server/Contract.h"
#include "server/XmlWriter.h"

namespace server {
namespace {

// Also the base of the portType, binding and port names, which all equal this name plus Soap.
constexpr std::string_view kServiceName = "ZizuzuzuZavurir";

void WriteElement(XmlWriter& out, std::string_view name, const OperationSpec& operation, bool response)
{
    out.Start("s:element").Attribute("name", name).Start("s:complexType").Start("s:sequence");
    for (const ParameterSpec& parameter : operation.parameters) {
        // The request wrapper lists the parameters that flow in; the response wrapper lists those
        // that flow out.
        if (response ? !parameter.FlowsOut() : !parameter.FlowsIn())
            continue;
        out.Start("s:element");
        // Strings may be absent or nil, while ints must appear exactly once.
        if (parameter.type == ParameterType::String) {
            out.Attribute("minOccurs", "0").Attribute("maxOccurs", "1").Attribute("name", parameter.name);
            out.Attribute("nillable", "true").Attribute("type", "s:string");
        } else {
            out.Attribute("minOccurs", "1").Attribute("maxOccurs", "1").Attribute("name", parameter.name);
            out.Attribute("type", "s:int");
        }
        out.End();
    }
    // Closes s:sequence, s:complexType and the wrapper s:element, in that order.
    out.End().End().End();
}

} // namespace

std::string Wsdl::Build(std::string_view serviceNamespace, std::string_view address)
{
    const auto& operations = Contract::Operations();
    XmlWriter out(true);
    out.Start("wsdl:definitions")
        .Attribute("xmlns:soap", "http://schemas.xmlsoap.org/wsdl/soap/")
        .Attribute("xmlns:s", "http://www.w3.org/2001/XMLSchema")
        .Attribute("xmlns:tns", serviceNamespace)
        .Attribute("xmlns:wsdl", "http://schemas.xmlsoap.org/wsdl/")
        .Attribute("targetNamespace", serviceNamespace);

    out.Start("wsdl:types")
        .Start("s:schema")
        .Attribute("elementFormDefault", "qualified")
        .Attribute("targetNamespace", serviceNamespace);
    for (const OperationSpec& operation : operations) {
        WriteElement(out, operation.name, operation, false);
        WriteElement(out, operation.responseName, operation, true);
    }
    // Closes s:schema and wsdl:types; wsdl:definitions stays open until Finish closes it.
    out.End().End();

    for (const OperationSpec& operation : operations) {
        for (bool response : { false, true }) {
            // Example: an operation named Login gives LoginSoapIn and LoginSoapOut, which the
            // portType below references with the tns: prefix.
            std::string name = std::string(operation.name) + (response ? "SoapOut" : "SoapIn");
            out.Start("wsdl:message").Attribute("name", name);
            out.Start("wsdl:part")
                .Attribute("name", "parameters")
                .Attribute("element", "tns:" + std::string(response ? operation.responseName : operation.name))
                .End();
            out.End();
        }
    }

    const std::string portType = std::string(kServiceName) + "Soap";
    out.Start("wsdl:portType").Attribute("name", portType);
    for (const OperationSpec& operation : operations) {
        out.Start("wsdl:operation").Attribute("name", operation.name);
        out.Start("wsdl:input").Attribute("message", "tns:" + std::string(operation.name) + "SoapIn").End();
        out.Start("wsdl:output").Attribute("message", "tns:" + std::string(operation.name) + "SoapOut").End();
        out.End();
    }
    out.End();

    out.Start("wsdl:binding").Attribute("name", portType).Attribute("type", "tns:" + portType);
    out.Start("soap:binding").Attribute("transport", "http://schemas.xmlsoap.org/soap/http").End();
    for (const OperationSpec& operation : operations) {
        out.Start("wsdl:operation").Attribute("name", operation.name);
        out.Start("soap:operation")
            .Attribute("soapAction", std::string(serviceNamespace) + std::string(operation.name))
            .Attribute("style", "document")
            .End();
        out.Start("wsdl:input").Start("soap:body").Attribute("use", "literal").End().End();
        out.Start("wsdl:output").Start("soap:body").Attribute("use", "literal").End().End();
        out.End();
    }
    out.End();

    out.Start("wsdl:service").Attribute("name", kServiceName);
    out.Start("wsdl:port").Attribute("name", portType).Attribute("binding", "tns:" + portType);
    out.Start("soap:address").Attribute("location", address).End();
    out.End().End();
    return out.Finish();
}

} // namespace server
