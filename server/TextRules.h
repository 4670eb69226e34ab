#pragma once

#include <string_view>

namespace server {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// True when `text` can stand in an XML 1.0 document as character data: valid
// UTF-8 without control characters other than tab, line feed and carriage return.
bool IsXmlText(std::string_view text);

} // namespace server
