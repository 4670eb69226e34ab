/*
 * Maps each built-in XsdType code to its XML Schema name by indexing a table that must follow the
 * enum's order, from String (0) to GDay (43).
 */
#include "service/XsdType.h"

#include <array>

std::string_view XsdTypeName(XsdType type)
{
    static constexpr std::array<std::string_view, 44> kNames {
        "string",   "boolean",  "float",   "double",   "decimal",  "duration",   "hexBinary",  "base64Binary",
        "anyURI",   "ID",       "IDREF",   "ENTITY",   "NOTATION", "QName",      "normalizedString", "token",
        "language", "IDREFS",   "ENTITIES", "NMTOKEN", "NMTOKENS", "Name",       "NCName",     "integer",
        "nonPositiveInteger", "negativeInteger", "long", "int", "short", "byte", "nonNegativeInteger",
        "unsignedLong", "unsignedInt", "unsignedShort", "unsignedByte", "positiveInteger", "dateTime", "time",
        "date",     "gMonth",   "gYearMonth", "gYear", "gMonthDay", "gDay",
    };
    const int code = static_cast<int>(type);
    // Error (-2), Unknown (-1), UserBase (0x1000) and codes above it all fall outside 0..43 and
    // get an empty view.
    if (code < 0 || code >= static_cast<int>(kNames.size()))
        return {};
    return kNames[static_cast<std::size_t>(code)];
}
