#pragma once

#include <string>
#include <string_view>

namespace xml::detail {

// `text` with every character that XML 1.0 cannot carry (C0 controls other
// than tab, line feed and carriage return; U+FFFE, U+FFFF; surrogates and
// malformed UTF-8) replaced by U+FFFD. Written as is, such a character makes
// the saved document unreadable.
std::string ValidXmlText(std::string_view text);

} // namespace xml::detail
