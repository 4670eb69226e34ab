/*
 * Parse turns the body of a SOAP 1.1 request into a SoapRequest. It builds an XmlInput tree with
 * an element cap and checks the envelope's namespace and children: at most one Header, then
 * exactly one Body, with nothing after it. It rejects header entries flagged mustUnderstand, looks
 * up the single element in the Body in the Contract, and reads that element's children into
 * SoapValues according to the operation's parameter specs. Every rejection goes through Fail as a
 * SoapFault, so callers only need to catch that one type to answer with a fault envelope.
 */
#include "server/SoapRequest.h"

#include "server/SoapFault.h"
#include "server/XmlInput.h"

#include <libxml/tree.h>

#include <charconv>
#include <set>

namespace server {
namespace {

using Code = SoapFault::Code;

constexpr std::string_view kSoap12Namespace = "http://www.w3.org/2003/05/soap-envelope";

// Marked noreturn so a caller can end a path with it and the compiler knows that path never falls
// through, as ParseInt relies on before returning its value.
[[noreturn]] void Fail(Code code, const std::string& message)
{
    throw SoapFault(code, message);
}

// The true spellings of xsd:boolean; "false", "0" and any other text read as false. Callers trim
// the text first.
bool ReadsTrue(std::string_view text)
{
    return text == "true" || text == "1";
}

bool InEnvelopeNamespace(const xmlNode* node)
{
    return XmlInput::NamespaceUri(node) == SoapRequest::kEnvelopeNamespace;
}

// Only space, tab, CR and LF count as blanks, and all-blank text yields an empty view. For
// example, "  42\n" gives "42".
std::string_view Trim(std::string_view text)
{
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The service acts on no header entry, so only an entry whose mustUnderstand attribute in the
// envelope namespace reads true is refused. Entries without that attribute, or with it set false,
// are silently ignored.
void CheckHeader(const xmlNode* header)
{
    for (xmlNode* entry : XmlInput::Elements(header)) {
        std::string value;
        if (XmlInput::Attribute(entry, "mustUnderstand", SoapRequest::kEnvelopeNamespace.data(), value) &&
            ReadsTrue(Trim(value)))
            Fail(Code::MustUnderstand, "Header entry '" + std::string(XmlInput::LocalName(entry)) + "' is not understood");
    }
}

// from_chars does not accept a leading '+', so one is stripped first. Empty text, trailing
// characters and values outside the range of int all fault. For example, " +12 " gives 12, "12a"
// faults, and "99999999999" faults with result_out_of_range.
int ParseInt(std::string_view name, std::string_view raw)
{
    std::string_view text = Trim(raw);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        Fail(Code::Client, "Parameter '" + std::string(name) + "' is not an int");
    return value;
}

// Each child must name an in or in/out parameter of the operation, either unqualified or in the
// service namespace, and may appear only once. Parameters the request leaves out are simply not
// set, so the handler reads them as 0 or null.
SoapValues ReadParameters(const OperationSpec& operation, const xmlNode* element, std::string_view serviceNamespace)
{
    if (XmlInput::HasText(element))
        Fail(Code::Client, "Text is not allowed directly inside '" + std::string(operation.name) + "'");
    SoapValues values;
    std::set<std::string_view> seen;
    for (xmlNode* child : XmlInput::Elements(element)) {
        std::string_view name = XmlInput::LocalName(child);
        const ParameterSpec* spec = operation.Find(name);
        std::string_view uri = XmlInput::NamespaceUri(child);
        if (spec == nullptr || !spec->FlowsIn() || (!uri.empty() && uri != serviceNamespace))
            Fail(Code::Client, "Unexpected element '" + std::string(name) + "' in '" + std::string(operation.name) + "'");
        // Duplicates are detected by the spec's name, which is the same key the value is stored
        // under.
        if (!seen.insert(spec->name).second)
            Fail(Code::Client, "Parameter '" + std::string(name) + "' is given twice");

        std::string nil;
        // Only xsi:nil in the XMLSchema-instance namespace counts; a nil attribute with no prefix
        // or another prefix is ignored.
        bool isNil = XmlInput::Attribute(child, "nil", SoapRequest::kInstanceNamespace.data(), nil) && ReadsTrue(Trim(nil));
        // Nested elements are refused whether or not the parameter is nil.
        if (!XmlInput::Elements(child).empty())
            Fail(Code::Client, "Parameter '" + std::string(name) + "' must hold text only");
        // String text is stored untrimmed, while int text is trimmed by ParseInt. A nil string
        // becomes nullopt, but an int has no null, so a nil int faults.
        if (spec->type == ParameterType::String) {
            if (isNil)
                values.SetString(spec->name, std::nullopt);
            else
                values.SetString(spec->name, XmlInput::Text(child));
        } else {
            if (isNil)
                Fail(Code::Client, "Parameter '" + std::string(name) + "' cannot be nil");
            values.SetInt(spec->name, ParseInt(name, XmlInput::Text(child)));
        }
    }
    return values;
}

} // namespace

SoapRequest SoapRequest::Parse(std::string_view body, std::string_view serviceNamespace)
{
    if (body.empty())
        Fail(Code::Client, "The request has no body");
    std::unique_ptr<XmlInput> input;
    try {
        // No call of the contract needs more than a few dozen elements; the
        // tree a call carries is text here and is parsed on its own.
        XmlInput::Limits limits;
        // Exceeding this count makes XmlInput throw, which the catch below turns into a Client
        // fault.
        limits.maxElements = 10000;
        input = std::make_unique<XmlInput>(body, limits);
    } catch (const XmlInputError& error) {
        // Parser errors are reported to the client as a Client fault with the parser's own
        // message.
        Fail(Code::Client, std::string("The request is not an XML document: ") + error.what());
    }

    const xmlNode* envelope = input->Root();
    if (XmlInput::LocalName(envelope) != "Envelope")
        Fail(Code::Client, "The request is not a SOAP envelope");
    // Any envelope namespace other than the SOAP 1.1 one gives VersionMismatch rather than Client;
    // this includes SOAP 1.2 and no namespace at all.
    if (XmlInput::NamespaceUri(envelope) == kSoap12Namespace || !InEnvelopeNamespace(envelope))
        Fail(Code::VersionMismatch, "Only SOAP 1.1 envelopes are understood");
    if (XmlInput::HasText(envelope))
        Fail(Code::Client, "Text is not allowed inside the envelope");

    const xmlNode* bodyElement = nullptr;
    bool headerSeen = false;
    for (xmlNode* child : XmlInput::Elements(envelope)) {
        std::string_view name = XmlInput::LocalName(child);
        // Once the Body has been seen, any further child faults, so the Body must be the last
        // element. A child outside the envelope namespace always faults.
        if (!InEnvelopeNamespace(child) || bodyElement != nullptr)
            Fail(Code::Client, "Unexpected element '" + std::string(name) + "' in the envelope");
        // The Header is optional. A second Header falls through to the final else and faults, and
        // a Header after the Body is caught by the check above.
        if (name == "Header" && !headerSeen) {
            headerSeen = true;
            CheckHeader(child);
        } else if (name == "Body") {
            bodyElement = child;
        } else {
            Fail(Code::Client, "Unexpected element '" + std::string(name) + "' in the envelope");
        }
    }
    if (bodyElement == nullptr)
        Fail(Code::Client, "The envelope has no Body");
    if (XmlInput::HasText(bodyElement))
        Fail(Code::Client, "Text is not allowed directly inside the Body");

    std::vector<xmlNode*> entries = XmlInput::Elements(bodyElement);
    // Zero elements or two or more fault alike; the operation is only looked up when exactly one
    // is present.
    if (entries.size() != 1)
        Fail(Code::Client, "The Body must hold exactly one operation element");
    const xmlNode* call = entries.front();
    std::string_view name = XmlInput::LocalName(call);
    const OperationSpec* operation = Contract::Find(name);
    // Unlike parameters, the operation element must carry exactly the service namespace, so an
    // unqualified element is refused here even when its name matches a known operation.
    if (operation == nullptr || XmlInput::NamespaceUri(call) != serviceNamespace)
        Fail(Code::Client, "Unknown operation '" + std::string(name) + "' in namespace '" +
                               std::string(XmlInput::NamespaceUri(call)) + "'");
    return SoapRequest(*operation, ReadParameters(*operation, call, serviceNamespace));
}

} // namespace server
