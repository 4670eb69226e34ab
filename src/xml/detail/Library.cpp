/*
 * Runs libxml2 and libxslt setup a single time per process, and turns a libxml2 error record into
 * one line of text.
 */
#include "xml/detail/Library.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/xslt.h>

#include <fmt/format.h>
#include <mutex>

namespace xml::detail {

void EnsureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xsltInit();
    });
}

std::string DescribeError(const _xmlError* error)
{
    if (error == nullptr || error->message == nullptr)
        return "unknown XML error";
    std::string message = error->message;
    // Trailing newlines, carriage returns and spaces are stripped so the position can follow the
    // text; the column comes from int2, and a line of zero or less leaves the bare message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (error->line > 0)
        return fmt::format("{} (line {}, column {})", message, error->line, error->int2);
    return message;
}

} // namespace xml::detail
