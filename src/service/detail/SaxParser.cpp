/*
 * Runs libxml2's SAX parser over an in-memory document with a caller's handler while keeping one
 * shared state. Callbacks report through SaxState, which stops the parser and keeps the first
 * reason given. The context is linked to the state only for the time of the parse.
 * AppendXmlEscaped writes text back as XML content or as an attribute value.
 */
#include "service/detail/SaxParser.h"

#include "xml/detail/Library.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace service::detail {

namespace {

// Parser messages go to the state, never to standard error.
void KeepFirstError(void* user, xmlErrorPtr error)
{
    auto* state = static_cast<SaxState*>(user);
    // Only the first parser message is kept, so a reason recorded earlier by Fail also wins over
    // later parser errors.
    if (state->Reason.empty())
        state->Reason = xml::detail::DescribeError(error);
}

} // namespace

void SaxState::Fail(std::string reason)
{
    // A reason already present, whether from a parser error or an earlier Fail, is kept; Failed is
    // set in every case.
    if (!Failed && Reason.empty())
        Reason = std::move(reason);
    Failed = true;
    if (Context != nullptr)
        xmlStopParser(Context);
}

void SaxState::FailOutOfMemory() noexcept
{
    // Reason is left as it is, because building a string could itself throw here.
    Failed = true;
    OutOfMemory = true;
    if (Context != nullptr)
        xmlStopParser(Context);
}

bool RunSax(std::string_view body, _xmlSAXHandler& handler, SaxState& state)
{
    xml::detail::EnsureInitialised();
    if (body.empty()) {
        state.Reason = "empty document";
        return false;
    }
    if (body.size() > static_cast<std::size_t>(INT_MAX)) {
        state.Reason = "document too large";
        return false;
    }
    xmlParserCtxtPtr parser = xmlCreateMemoryParserCtxt(body.data(), static_cast<int>(body.size()));
    if (parser == nullptr) {
        state.Reason = "out of memory";
        return false;
    }
    // NOENT turns predefined entities in attribute values into their
    // characters; no other entity can be declared with this handler.
    xmlCtxtUseOptions(parser, XML_PARSE_NOENT | XML_PARSE_NONET);
    // The magic value makes libxml2 treat the handler as SAX2, which includes the structured-error
    // callback set on the next line.
    handler.initialized = XML_SAX2_MAGIC;
    handler.serror = KeepFirstError;
    xmlSAXHandler* own = parser->sax;
    parser->sax = &handler;
    parser->userData = &state;
    state.Context = parser;
    const int status = xmlParseDocument(parser);
    // A document counts as accepted only if it parsed, was well-formed and no callback failed.
    const bool accepted = status == 0 && parser->wellFormed != 0 && !state.Failed;
    state.Context = nullptr;
    // The context's own handler is put back before freeing, so the context is freed together with
    // the handler it allocated and not the caller's.
    parser->sax = own;
    xmlFreeParserCtxt(parser);
    if (!accepted && state.Reason.empty())
        state.Reason = "the document was refused";
    return accepted;
}

void AppendXmlEscaped(std::string& out, std::string_view text, bool attribute)
{
    // Unchanged runs are copied in one append each; for "a<b" the output is "a", then "&lt;", then
    // "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* replacement = nullptr;
        switch (c) {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '"':
            replacement = attribute ? "&quot;" : nullptr;
            break;
        case '\t':
            replacement = attribute ? "&#9;" : nullptr;
            break;
        case '\n':
            replacement = attribute ? "&#10;" : nullptr;
            break;
        case '\r':
            // A carriage return is escaped in both modes, because a parser would otherwise turn it
            // into a line feed.
            replacement = "&#13;";
            break;
        default:
            break;
        }
        if (replacement != nullptr) {
            out.append(text.substr(run, i - run));
            out.append(replacement);
            run = i + 1;
        }
    }
    out.append(text.substr(run));
}

} // namespace service::detail
