#pragma once

#include <string>
#include <string_view>

// Text conversions shared by the readers of outside files. Everything they
// return is UTF-8.
namespace import::detail {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// Each byte as the Latin-1 character of that code.
std::string Latin1ToUtf8(std::string_view bytes);

// `bytes` unchanged when it is valid UTF-8, else read as Latin-1.
std::string Utf8OrLatin1(std::string_view bytes);

// `bytes` as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string Utf8Lossy(std::string_view bytes);

// Little-endian UTF-16 code units as UTF-8; an unpaired surrogate becomes
// U+FFFD and a trailing odd byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes);

// `text` (UTF-8) without the characters an XML 1.0 document cannot hold:
// controls other than tab, line feed and carriage return, and U+FFFE/U+FFFF.
// The tree is written as XML, and one such character would make the saved
// file unreadable.
std::string XmlSafe(std::string_view text);

// `text` without leading and trailing blanks, tabs and line breaks.
std::string_view Trim(std::string_view text);

// `text` without the layout a writer puts after a value that has no end tag:
// its last line break (LF, CR or CRLF) and the blanks and tabs after it, when
// nothing else follows them. Blanks before that line break are the value's own.
std::string_view DropTrailingLayout(std::string_view text);

} // namespace import::detail
