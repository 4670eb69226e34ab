/*
 * Decodes a SOAP 1.1 response into a call's parameter record using libxml2's namespace-aware SAX
 * callbacks. Parse builds a ResponseState, registers four callbacks and runs
 * service::detail::RunSax. StartElement and EndElement follow the Envelope, Header and Body
 * through the State enum and a Stack of open elements, and take the first Body child as the
 * response wrapper. Each child of that wrapper is matched to a received parameter: its text is
 * collected in Text and converted by CloseValue when its end tag arrives. Once Failed is set,
 * every callback returns at once, and Parse resets the received slots to zero values.
 */
#include "service/SoapResponseReader.h"

#include "service/SoapRequestWriter.h"
#include "service/detail/SaxParser.h"

#include <libxml/parser.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

using service::detail::AppendXmlEscaped;
using service::detail::SaxState;

// libxml2 passes null for an absent prefix or namespace URI, and this overload maps null to an
// empty view.
std::string_view View(const xmlChar* text)
{
    return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

// SAX2 gives attribute values as begin and end pointers (attribute[3] and attribute[4]) that are
// not null-terminated, so this overload measures the length from the pointers.
std::string_view View(const xmlChar* begin, const xmlChar* end)
{
    return std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

// An element with no namespace has a null URI, which becomes an empty view and so never matches.
bool IsEnvelopeNamespace(const xmlChar* uri)
{
    return View(uri) == SoapRequestWriter::kEnvelopeNamespace;
}

// "true"/"1" and "false"/"0"; null for anything else.
std::optional<bool> ReadBoolean(std::string_view text)
{
    // Only these exact spellings count, with no trimming, so " true" or "True" yields null.
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

// The C runtime's atoi without its undefined overflow: leading white space
// and a sign, digits up to the first other character, no range check (the
// value wraps), 0 without digits.
std::int64_t LeadingInteger(std::string_view text, bool& negative)
{
    // Space plus '\t' to '\r' (tab, LF, VT, FF, CR) is the white space set of isspace in the C
    // locale.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The value is accumulated as unsigned, so wrapping modulo 2^64 is defined, and so is the
    // negation below.
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // For example, "-5" gives 5, then 0 - 5 wraps to 2^64 - 5, which casts to -5. "12ab" gives 12,
    // and "" gives 0.
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

bool DecodeBase64(std::string_view text, std::string& bytes)
{
    // Each character adds 6 bits, and a byte is emitted whenever 8 are pending. Older bits shift
    // out of the 32-bit accumulator without harm, because at most 14 low bits are ever read.
    std::uint32_t accumulator = 0;
    int bits = 0;
    bool padding = false;
    bytes.clear();
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            // After the first '=', only further '=' and white space are accepted. The amount of
            // padding is not counted, and leftover bits (fewer than 8) are dropped. For example,
            // "TWE=" gives T=19 and W=22, emitting 77 ('M'), then E=4, emitting 97 ('a'), so the
            // result is "Ma".
            padding = true;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return false;
        if (padding)
            return false;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    return true;
}

bool DecodeHex(std::string_view text, std::string& bytes)
{
    // Hex text of odd length fails at once, while empty text decodes to no bytes.
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // For example, "4F" gives 4*16 + 15 = 79.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

bool ReadReal(const std::string& text, double& value)
{
    // These three spellings are the ones AppendReal writes for non-finite values.
    if (text == "NaN") {
        value = std::nan("");
        return true;
    }
    if (text == "INF") {
        value = HUGE_VAL;
        return true;
    }
    if (text == "-INF") {
        value = -HUGE_VAL;
        return true;
    }
    // Without this check, strtod on "" would consume nothing, and end == c_str() + 0 would report
    // success with 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Success means strtod consumed every character. Leading white space is skipped by strtod, but
    // anything trailing fails, such as "1.5 " or "1.5x".
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// Types whose element content the string collector takes, nested markup and all.
bool IsCollected(XsdType type)
{
    // Every other type fails as soon as an element opens inside its value.
    return type == XsdType::String || type == XsdType::Base64Binary;
}

// ResponseState extends SaxState, which supplies Failed, Reason, OutOfMemory and Fail(). It holds
// both the position in the envelope and the value currently being collected.
struct ResponseState : SaxState
{
    // Envelope tracks where the reader stands in the envelope. Open records what each pushed start
    // tag was, so that EndElement knows what it closed.
    enum class Envelope { Start, InEnvelope, InHeader, InBody, InResponse, AfterHeader, Done };
    enum class Open : std::uint8_t { Envelope, Header, Body, OtherSoap, Response };

    const OperationDescription* Operation = nullptr;
    ParameterRecord* Record = nullptr;
    Envelope State = Envelope::Start;
    std::vector<Open> Stack;
    bool ResponseSeen = false;
    // Received runs parallel to Operation->Parameters. It catches a value sent twice in OpenValue
    // and a value missing in CloseResponse.
    std::vector<bool> Received;
    int SkipDepth = 0; // > 0 while a header entry or a nil value is skipped
    // Set to 200 by a header entry with mustUnderstand, and copied out by Parse even when parsing
    // fails.
    int FaultCode = 0;

    // The value being read.
    const ParameterDescription* Current = nullptr;
    int NestedDepth = 0;  // elements open inside a string value
    bool Markup = false;  // the string value holds elements: written back as XML
    // Set by any non-empty characters callback, so <x/> can be told apart from <x>0</x>.
    bool HasText = false;
    std::string Text;
    // Prefixes declared inside the value being written back, with their depth.
    std::vector<std::pair<std::string, int>> Declared;

    // The search runs newest first. The "xml" prefix is bound in every XML document, so it is
    // never redeclared.
    bool IsDeclared(std::string_view prefix) const
    {
        for (auto it = Declared.rbegin(); it != Declared.rend(); ++it)
            if (it->first == prefix)
                return true;
        return prefix == "xml";
    }

    // A null prefix arrives as an empty view and writes a default " xmlns" declaration. Each
    // declaration is recorded at the current NestedDepth, so EndNested drops it when its element
    // closes.
    void Declare(std::string_view prefix, std::string_view uri)
    {
        Text.append(prefix.empty() ? " xmlns" : " xmlns:");
        Text.append(prefix);
        Text.append("=\"");
        AppendXmlEscaped(Text, uri, true);
        Text.push_back('"');
        Declared.emplace_back(std::string(prefix), NestedDepth);
    }

    void StartNested(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                     const xmlChar** namespaces, int attributeCount, const xmlChar** attributes)
    {
        if (!Markup) {
            // Text so far was kept as delivered; now that the value holds
            // markup, it must read back as XML, so escape it.
            std::string raw = std::move(Text);
            Text.clear();
            AppendXmlEscaped(Text, raw, false);
            Markup = true;
        }
        // NestedDepth is raised before any Declare call, so this element's declarations carry its
        // own depth.
        ++NestedDepth;
        Text.push_back('<');
        if (prefix != nullptr) {
            Text.append(View(prefix));
            Text.push_back(':');
        }
        Text.append(View(localName));
        // The namespaces array holds prefix and URI pairs. These are the declarations written on
        // this very element.
        for (int i = 0; i < namespaceCount; ++i)
            Declare(View(namespaces[2 * i]), View(namespaces[2 * i + 1]));
        // A prefix bound outside the value would dangle in the text: declare it here.
        if (prefix != nullptr && !IsDeclared(View(prefix)))
            Declare(View(prefix), View(uri));
        // Each attribute takes five pointers: local name, prefix, URI, value begin and value end.
        // Prefixes are declared in a first pass, so all xmlns attributes precede the ordinary
        // ones.
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar* const* attribute = attributes + 5 * i;
            if (attribute[1] != nullptr && !IsDeclared(View(attribute[1])))
                Declare(View(attribute[1]), View(attribute[2]));
        }
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar* const* attribute = attributes + 5 * i;
            Text.push_back(' ');
            if (attribute[1] != nullptr) {
                Text.append(View(attribute[1]));
                Text.push_back(':');
            }
            Text.append(View(attribute[0]));
            Text.append("=\"");
            AppendXmlEscaped(Text, View(attribute[3], attribute[4]), true);
            Text.push_back('"');
        }
        Text.push_back('>');
    }

    void EndNested(const xmlChar* localName, const xmlChar* prefix)
    {
        Text.append("</");
        if (prefix != nullptr) {
            Text.append(View(prefix));
            Text.push_back(':');
        }
        Text.append(View(localName));
        Text.push_back('>');
        // The declarations made at this depth are removed before the depth drops, which keeps
        // IsDeclared scoped like XML itself.
        while (!Declared.empty() && Declared.back().second == NestedDepth)
            Declared.pop_back();
        --NestedDepth;
    }

    const ParameterDescription* Match(std::string_view name) const
    {
        // The hash is compared first as a cheap filter, and only received parameters can match.
        const std::uint32_t hash = NameHash(name);
        for (const ParameterDescription& parameter : Operation->Parameters)
            if (parameter.Hash == hash && parameter.IsReceived() && parameter.Name == name)
                return &parameter;
        return nullptr;
    }

    void OpenValue(std::string_view name, int attributeCount, const xmlChar** attributes)
    {
        const ParameterDescription* parameter = Match(name);
        if (parameter == nullptr)
            return Fail("unexpected element <" + std::string(name) + "> in the response");
        // The index comes from pointer arithmetic into the contiguous Parameters storage, so it
        // lines up with Received.
        const std::size_t index = static_cast<std::size_t>(parameter - Operation->Parameters.data());
        // The duplicate check runs before the nil check, so a nil element also counts as received.
        if (Received[index])
            return Fail("element <" + std::string(name) + "> occurs twice");
        Received[index] = true;

        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar* const* attribute = attributes + 5 * i;
            // The attribute is matched by local name and namespace URI, so any prefix bound to the
            // schema-instance namespace works.
            if (View(attribute[0]) != "nil" || View(attribute[2]) != SoapRequestWriter::kSchemaInstanceNamespace)
                continue;
            const auto nil = ReadBoolean(View(attribute[3], attribute[4]));
            if (!nil)
                return Fail("xsi:nil is not a boolean");
            if (*nil) {
                if (!parameter->IsNullable())
                    return Fail("element <" + std::string(name) + "> cannot be nil");
                (*Record)[parameter->Place] = ZeroValue(parameter->Type);
                // SkipDepth 1 makes the element's content be ignored. Its own end tag brings
                // SkipDepth back to 0 while Current stays null.
                SkipDepth = 1;
                return;
            }
        }
        // xsi:nil="false", or no xsi:nil at all, reaches this point and starts a fresh collector
        // for the value.
        Current = parameter;
        NestedDepth = 0;
        Markup = false;
        HasText = false;
        Text.clear();
        Declared.clear();
    }

    void CloseValue()
    {
        const ParameterDescription& parameter = *Current;
        Current = nullptr;
        SoapValue& slot = (*Record)[parameter.Place];
        const XsdType type = parameter.Type;
        // An empty string element is accepted and stores "", not an error.
        if (type == XsdType::String) {
            slot = std::optional<std::string>(std::move(Text));
            Text = std::string();
            return;
        }
        // An empty Base64Binary element yields no bytes, while an empty hexBinary element fails.
        // Text is stored raw, so only LeadingInteger and strtod skip leading white space;
        // ReadBoolean does not.
        if (!HasText && type != XsdType::Base64Binary)
            return Fail("element <" + std::string(parameter.Name) + "> has no value");
        bool negative = false;
        switch (type) {
        case XsdType::Base64Binary:
        case XsdType::HexBinary: {
            std::string bytes;
            if (!(type == XsdType::Base64Binary ? DecodeBase64(Text, bytes) : DecodeHex(Text, bytes)))
                return Fail("element <" + std::string(parameter.Name) + "> is not binary text");
            slot = std::optional<std::string>(std::move(bytes));
            return;
        }
        case XsdType::Boolean: {
            const auto value = ReadBoolean(Text);
            if (!value)
                return Fail("element <" + std::string(parameter.Name) + "> is not a boolean");
            slot = *value;
            return;
        }
        case XsdType::Float:
        case XsdType::Double:
        case XsdType::Decimal: {
            double value = 0;
            if (!ReadReal(Text, value))
                return Fail("element <" + std::string(parameter.Name) + "> is not a number");
            slot = value;
            return;
        }
        case XsdType::Int:
        case XsdType::Short:
        case XsdType::Byte:
            // Only the low 32 bits are kept, so "4294967297" stores 1. Short and Byte values are
            // not range-checked.
            slot = static_cast<std::int32_t>(static_cast<std::uint32_t>(LeadingInteger(Text, negative)));
            return;
        case XsdType::Long:
        case XsdType::Integer:
        case XsdType::NonPositiveInteger:
        case XsdType::NegativeInteger:
            // The value is stored as parsed, with no check of the type's sign or range.
            slot = LeadingInteger(Text, negative);
            return;
        case XsdType::UnsignedLong:
        case XsdType::NonNegativeInteger:
        case XsdType::PositiveInteger:
        case XsdType::UnsignedInt:
        case XsdType::UnsignedShort:
        case XsdType::UnsignedByte:
            // "-1" wraps to 2^64 - 1, which is 18446744073709551615.
            slot = static_cast<std::uint64_t>(LeadingInteger(Text, negative));
            return;
        case XsdType::Error:
        case XsdType::Unknown:
        case XsdType::UserBase:
            return Fail("element <" + std::string(parameter.Name) + "> has no readable type");
        // The text is stored as is, with no lexical check.
        default: // name-, URI- and date-like text
            slot = std::optional<std::string>(std::move(Text));
            Text = std::string();
            return;
        }
    }

    // Received values that are nullable or not marshalled may be absent, and their slots then keep
    // whatever they held before.
    void CloseResponse()
    {
        for (const ParameterDescription& parameter : Operation->Parameters) {
            const std::size_t index = static_cast<std::size_t>(&parameter - Operation->Parameters.data());
            if (parameter.IsReceived() && !Received[index] && !parameter.IsNullable() && !parameter.IsNotMarshalled())
                return Fail("element <" + std::string(parameter.Name) + "> is missing");
        }
    }
};

ResponseState& StateOf(void* context)
{
    // This cast assumes context points at the SaxState base of a ResponseState, as Parse passes
    // state to RunSax.
    return *static_cast<ResponseState*>(static_cast<SaxState*>(context));
}

void StartElement(ResponseState& state, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, const xmlChar** attributes)
{
    if (state.Failed)
        return;
    // Inside a skipped header entry or nil value, start tags only deepen the skip.
    if (state.SkipDepth > 0) {
        ++state.SkipDepth;
        return;
    }
    if (state.Current != nullptr) {
        if (!IsCollected(state.Current->Type))
            return state.Fail("element inside the value of <" + std::string(state.Current->Name) + ">");
        state.StartNested(localName, prefix, uri, namespaceCount, namespaces, attributeCount, attributes);
        return;
    }
    using Envelope = ResponseState::Envelope;
    using Open = ResponseState::Open;
    const std::string_view name = View(localName);
    // Outside the response wrapper, every element must belong to the SOAP envelope namespace.
    switch (state.State) {
    case Envelope::Start:
    case Envelope::InEnvelope:
    case Envelope::AfterHeader:
    case Envelope::Done:
        if (!IsEnvelopeNamespace(uri))
            return state.Fail("<" + std::string(name) + "> is not in the SOAP envelope namespace");
        if (name == "Envelope") {
            if (state.State != Envelope::Start)
                return state.Fail("misplaced Envelope");
            state.State = Envelope::InEnvelope;
            state.Stack.push_back(Open::Envelope);
        } else if (name == "Header") {
            if (state.State != Envelope::InEnvelope)
                return state.Fail("misplaced Header");
            state.State = Envelope::InHeader;
            state.Stack.push_back(Open::Header);
        } else if (name == "Body") {
            // A Body is accepted once the Envelope is open, whether or not a Header came first.
            if (state.State == Envelope::Start)
                return state.Fail("Body outside an Envelope");
            state.State = Envelope::InBody;
            state.Stack.push_back(Open::Body);
        } else {
            // Unknown envelope-namespace elements are pushed as OtherSoap, and their children are
            // judged by the unchanged State.
            state.Stack.push_back(Open::OtherSoap);
        }
        return;
    case Envelope::InHeader:
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar* const* attribute = attributes + 5 * i;
            if (View(attribute[0]) == "mustUnderstand" && IsEnvelopeNamespace(attribute[2])
                && ReadBoolean(View(attribute[3], attribute[4])).value_or(false)) {
                state.FaultCode = 200;
                return state.Fail("header entry <" + std::string(name) + "> must be understood");
            }
        }
        // Header entries without a true mustUnderstand are skipped with all their content.
        state.SkipDepth = 1;
        return;
    case Envelope::InBody:
        // Whatever stands first in the Body is the response wrapper; its name is not checked.
        if (state.ResponseSeen)
            return state.Fail("a second element in the Body");
        state.ResponseSeen = true;
        state.State = Envelope::InResponse;
        state.Stack.push_back(Open::Response);
        return;
    case Envelope::InResponse:
        state.OpenValue(name, attributeCount, attributes);
        return;
    }
}

void EndElement(ResponseState& state, const xmlChar* localName, const xmlChar* prefix)
{
    if (state.Failed)
        return;
    if (state.SkipDepth > 0) {
        --state.SkipDepth;
        return;
    }
    // A NestedDepth above 0 means a nested element inside a string value is closing; at 0, the
    // value's own end tag is closing.
    if (state.Current != nullptr) {
        if (state.NestedDepth > 0)
            state.EndNested(localName, prefix);
        else
            state.CloseValue();
        return;
    }
    if (state.Stack.empty())
        return state.Fail("unbalanced end tag");
    using Envelope = ResponseState::Envelope;
    using Open = ResponseState::Open;
    const Open open = state.Stack.back();
    state.Stack.pop_back();
    switch (open) {
    case Open::Envelope:
        state.State = Envelope::Done;
        break;
    case Open::Header:
    case Open::Body:
        // Closing either Header or Body leads to AfterHeader, where a Body may open next.
        state.State = Envelope::AfterHeader;
        break;
    case Open::OtherSoap:
        break;
    case Open::Response:
        // The check for missing values runs when the wrapper closes. Back in InBody, a second
        // child then fails through ResponseSeen.
        state.CloseResponse();
        state.State = Envelope::InBody;
        break;
    }
}

void OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int, const xmlChar** attributes)
{
    ResponseState& state = StateOf(context);
    service::detail::Guarded(state, [&] {
        StartElement(state, localName, prefix, uri, namespaceCount, namespaces, attributeCount, attributes);
    });
}

void OnEndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*)
{
    ResponseState& state = StateOf(context);
    service::detail::Guarded(state, [&] { EndElement(state, localName, prefix); });
}

void OnCharacters(void* context, const xmlChar* text, int length)
{
    ResponseState& state = StateOf(context);
    // Text outside a value, such as white space between envelope elements, is dropped. A value's
    // text may arrive in several pieces, which are appended.
    if (state.Failed || state.SkipDepth > 0 || state.Current == nullptr || length <= 0)
        return;
    service::detail::Guarded(state, [&] {
        const std::string_view piece(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
        state.HasText = true;
        // Once the value holds markup, Text is XML, so further text must be escaped to match.
        if (state.Markup)
            AppendXmlEscaped(state.Text, piece, false);
        else
            state.Text.append(piece);
    });
}

void OnEndDocument(void* context)
{
    ResponseState& state = StateOf(context);
    service::detail::Guarded(state, [&] {
        // This catches a Body with no child, and also a document with no Body at all.
        if (!state.Failed && !state.ResponseSeen)
            state.Fail("the Body holds no response element");
    });
}

} // namespace

HRESULT SoapResponseReader::Parse(std::string_view body, const OperationDescription& operation,
                                  ParameterRecord& record)
{
    // The error text and fault code are reset, so they describe only this call.
    m_ErrorText.clear();
    m_FaultCode = 0;
    bool outOfMemory = false;
    try {
        ResponseState state;
        state.Operation = &operation;
        state.Record = &record;
        state.Received.assign(operation.Parameters.size(), false);
        state.Stack.reserve(8);

        xmlSAXHandler handler;
        // Zeroing the handler leaves every callback that is not set here null.
        std::memset(&handler, 0, sizeof handler);
        handler.startElementNs = OnStartElement;
        handler.endElementNs = OnEndElement;
        handler.characters = OnCharacters;
        // Ignorable white space goes to the same callback, so white space inside a value is kept.
        handler.ignorableWhitespace = OnCharacters;
        handler.endDocument = OnEndDocument;

        const bool accepted = service::detail::RunSax(body, handler, state);
        m_FaultCode = state.FaultCode;
        if (accepted)
            return hresult::S_Ok;
        outOfMemory = state.OutOfMemory;
        m_ErrorText = outOfMemory ? std::string("out of memory") : std::move(state.Reason);
    } catch (const std::bad_alloc&) {
        // Allocation failures during setup or parsing end up here and report E_OutOfMemory.
        outOfMemory = true;
    }
    // Nothing half-read reaches the caller.
    for (const ParameterDescription& parameter : operation.Parameters)
        if (parameter.IsReceived())
            record[parameter.Place] = ZeroValue(parameter.Type);
    // The received slots have been reset above, whichever way the parse failed.
    return outOfMemory ? hresult::E_OutOfMemory : hresult::E_Fail;
}
