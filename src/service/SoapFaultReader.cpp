/*
 * Parses a SOAP 1.1 fault body with libxml2's namespace-aware SAX callbacks, writing faultcode,
 * faultstring, faultactor and detail into the caller's SoapFault. FaultState tracks how far into
 * Envelope, Body and Fault the document has gone, which fault field is collecting text and which
 * fields have already appeared. The three callbacks do nothing once the state has failed, and
 * otherwise run the state's methods through Guarded. Parse clears the fault, wires the callbacks
 * and reports success, out of memory or a failure reason.
 */
#include "service/SoapFaultReader.h"

#include "service/SoapRequestWriter.h"
#include "service/detail/SaxParser.h"

#include <libxml/parser.h>

#include <array>
#include <cstring>
#include <new>

namespace {

using service::detail::SaxState;

// libxml2 passes null for an absent prefix or URI, such as an unqualified element's namespace;
// null becomes an empty view.
std::string_view View(const xmlChar* text)
{
    return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

// The elements of a fault envelope and the state each one sets.
enum State : unsigned {
    // Envelope, Body and Fault rise in value with nesting, so comparing one of them with Current
    // tells whether an element goes deeper. The field states lie above Fault and are distinct bits
    // for the Seen mask.
    StateNone = 0,
    StateEnvelope = 1,
    StateBody = 2,
    StateFault = 4,
    StateCode = 8,
    StateString = 16,
    StateActor = 32,
    StateDetail = 64,
};

struct FaultElement
{
    std::string_view Name;
    State Sets;
};

// Matched by local name only. The namespace is checked afterwards, and only for the structural
// elements.
constexpr std::array kFaultElements {
    FaultElement { "Envelope", StateEnvelope }, FaultElement { "Body", StateBody },
    FaultElement { "Header", StateBody },       FaultElement { "Fault", StateFault },
    FaultElement { "faultcode", StateCode },    FaultElement { "faultstring", StateString },
    FaultElement { "faultactor", StateActor },  FaultElement { "detail", StateDetail },
};

struct FaultCodeName
{
    std::string_view LocalPart;
    int Code;
};

constexpr std::array kFaultCodes {
    FaultCodeName { "VersionMismatch", SoapFault::VersionMismatch },
    FaultCodeName { "MustUnderstand", SoapFault::MustUnderstand },
    FaultCodeName { "Client", SoapFault::Client },
    FaultCodeName { "Server", SoapFault::Server },
};

// Strips XML white space from both ends; text made only of white space gives an empty view. For
// example, " soap:Client\n" becomes "soap:Client".
std::string_view TrimXmlSpace(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

struct FaultState : SaxState
{
    SoapFault* Fault = nullptr;
    unsigned Current = StateNone;
    // Depth of unread markup being skipped. While it is above zero, start and end tags only count
    // it up and down, and text is dropped.
    int SkipDepth = 0;
    // The prefix that the document bound to the envelope namespace, once announced.
    std::string EnvelopePrefix;
    bool EnvelopePrefixKnown = false;
    // The fault field being read and its text.
    State Field = StateNone;
    std::string Text;
    // Bit mask of the field states already met, used to reject a repeated faultstring, faultactor
    // or detail.
    unsigned Seen = 0;
    // Set only when faultcode names one of the four known codes.
    bool CodeSet = false;

    void StartElement(const xmlChar* localName, const xmlChar* uri, int namespaceCount, const xmlChar** namespaces)
    {
        // libxml2 lists each declaration as a prefix followed by a URI. Entry 2i is the prefix,
        // null for a default namespace and so empty here, and entry 2i+1 is the URI. The latest
        // declaration of the envelope namespace wins.
        for (int i = 0; i < namespaceCount; ++i) {
            if (View(namespaces[2 * i + 1]) == SoapRequestWriter::kEnvelopeNamespace) {
                EnvelopePrefix = std::string(View(namespaces[2 * i]));
                EnvelopePrefixKnown = true;
            }
        }
        if (SkipDepth > 0 || Field != StateNone) {
            // Markup inside a fault field (in practice detail) is consumed unread.
            ++SkipDepth;
            return;
        }
        const std::string_view name = View(localName);
        const FaultElement* element = nullptr;
        for (const FaultElement& candidate : kFaultElements)
            if (candidate.Name == name)
                element = &candidate;
        // Once a fault field has started, an unknown element is skipped together with its subtree,
        // for example an extra element after faultstring. Before that point it fails the parse.
        if (element == nullptr) {
            if (Current > StateFault) {
                SkipDepth = 1;
                return;
            }
            return Fail("unexpected element <" + std::string(name) + "> in a fault");
        }
        if (element->Sets <= StateFault) {
            if (View(uri) != SoapRequestWriter::kEnvelopeNamespace)
                return Fail("<" + std::string(name) + "> is not in the SOAP envelope namespace");
            // Each structural element must go deeper than the last one. Envelope, Body, Fault pass
            // (1, 2, 4), while a second Envelope after Body (1 <= 2) fails.
            if (element->Sets <= Current)
                return Fail("misplaced <" + std::string(name) + ">");
        } else {
            if (element->Sets == StateCode && CodeSet)
                return Fail("a second faultcode");
            if (element->Sets != StateCode && (Seen & element->Sets) != 0)
                return Fail("a second <" + std::string(name) + ">");
            Seen |= element->Sets;
            // From here until the field's end tag, character data is collected into Text. Child
            // markup is skipped, so detail keeps only its direct text.
            Field = element->Sets;
            Text.clear();
        }
        Current = element->Sets;
    }

    void EndElement()
    {
        if (SkipDepth > 0) {
            --SkipDepth;
            return;
        }
        if (Field == StateNone)
            return;
        // Field is reset before the text is handed over, so text after the end tag is no longer
        // collected.
        const State field = Field;
        Field = StateNone;
        switch (field) {
        case StateCode:
            return ReadCode();
        case StateString:
            Fault->String = std::move(Text);
            break;
        case StateActor:
            Fault->Actor = std::move(Text);
            break;
        case StateDetail:
            Fault->Detail = std::move(Text);
            break;
        default:
            break;
        }
        // Restores a defined empty string after the move. After a faultcode, Text is instead
        // cleared when the next field starts.
        Text = std::string();
    }

    void ReadCode()
    {
        // Example: "soap:Server", with soap bound to the envelope namespace, gives prefix "soap",
        // localPart "Server" and FaultCode 400. "soap:Server.Database" keeps its CodeText but
        // leaves FaultCode at None. A code without a colon passes only if the envelope namespace
        // was the default one.
        const std::string_view code = TrimXmlSpace(Text);
        const std::size_t colon = code.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : code.substr(0, colon);
        const std::string_view localPart = colon == std::string_view::npos ? code : code.substr(colon + 1);
        // The code is a qualified name in the envelope namespace: its prefix
        // must be the one the document bound to that namespace.
        if (!EnvelopePrefixKnown || prefix != EnvelopePrefix)
            return Fail("faultcode \"" + std::string(code) + "\" is not in the SOAP envelope namespace");
        Fault->CodeText = std::string(code);
        for (const FaultCodeName& known : kFaultCodes) {
            if (known.LocalPart == localPart) {
                Fault->FaultCode = known.Code;
                CodeSet = true;
            }
        }
    }
};

FaultState& StateOf(void* context)
{
    // The context is the SaxState base of Parse's FaultState, so it is cast to that base before
    // the downcast.
    return *static_cast<FaultState*>(static_cast<SaxState*>(context));
}

void OnStartElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar* uri, int namespaceCount,
                    const xmlChar** namespaces, int, int, const xmlChar**)
{
    FaultState& state = StateOf(context);
    if (state.Failed)
        return;
    service::detail::Guarded(state, [&] { state.StartElement(localName, uri, namespaceCount, namespaces); });
}

void OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    FaultState& state = StateOf(context);
    if (state.Failed)
        return;
    service::detail::Guarded(state, [&] { state.EndElement(); });
}

void OnCharacters(void* context, const xmlChar* text, int length)
{
    FaultState& state = StateOf(context);
    // White space between the structural elements, and text in skipped
    // markup, is not part of any field.
    if (state.Failed || state.Field == StateNone || state.SkipDepth > 0 || length <= 0)
        return;
    service::detail::Guarded(state, [&] { state.Text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)); });
}

} // namespace

HRESULT SoapFaultReader::Parse(std::string_view body, SoapFault& fault)
{
    m_ErrorText.clear();
    // Cleared first, so nothing from an earlier body survives into this one's result.
    fault.Clear();
    try {
        FaultState state;
        state.Fault = &fault;
        xmlSAXHandler handler;
        // Zeroing leaves every callback other than the four set below null.
        std::memset(&handler, 0, sizeof handler);
        handler.startElementNs = OnStartElement;
        handler.endElementNs = OnEndElement;
        handler.characters = OnCharacters;
        handler.ignorableWhitespace = OnCharacters;
        if (service::detail::RunSax(body, handler, state))
            return hresult::S_Ok;
        m_ErrorText = state.OutOfMemory ? std::string("out of memory") : std::move(state.Reason);
        return state.OutOfMemory ? hresult::E_OutOfMemory : hresult::E_Fail;
    } catch (const std::bad_alloc&) {
        // Reached when allocation fails outside the callbacks, for instance while building the
        // state; ErrorText stays empty then.
        return hresult::E_OutOfMemory;
    }
}
