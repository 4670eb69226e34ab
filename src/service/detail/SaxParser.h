#pragma once

#include <string>
#include <string_view>

struct _xmlSAXHandler;
struct _xmlParserCtxt;

namespace service::detail {

// What every SAX handler of the service keeps: the running parser, so a
// callback can stop it, and the first reason for refusing the document.
struct SaxState
{
    _xmlParserCtxt* Context = nullptr;
    bool Failed = false;
    std::string Reason;

    bool OutOfMemory = false;

    // Records `reason` (the first one wins) and stops the parser.
    void Fail(std::string reason);
    // Marks the parse failed for want of memory and stops the parser.
    void FailOutOfMemory() noexcept;
};

// Runs `step` for a SAX callback: no exception may unwind through the C
// parser, so a failed allocation becomes a failed parse.
template <typename Step>
void Guarded(SaxState& state, Step&& step) noexcept
{
    try {
        step();
    } catch (...) {
        state.FailOutOfMemory();
    }
}

// Runs libxml2's SAX2 parser over `body` in one pass with `handler`; the
// callbacks get `state` (or the object that derives from it) as their
// context. Entities are expanded only when predefined or character
// references: the handler declares none and nothing is loaded from outside.
// Returns whether the document was accepted and no callback failed.
bool RunSax(std::string_view body, _xmlSAXHandler& handler, SaxState& state);

// Escapes text for writing back as XML content ("&", "<", ">", CR) or, with
// `attribute`, as a double-quoted attribute value (also '"' and the white
// space characters that a parser would otherwise normalise).
void AppendXmlEscaped(std::string& out, std::string_view text, bool attribute);

} // namespace service::detail
