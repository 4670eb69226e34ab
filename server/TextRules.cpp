/*
 * Both checks walk the text with one shared decoder that rejects malformed UTF-8; the XML check
 * also rejects C0 controls other than tab, LF and CR, and U+FFFE and U+FFFF.
 */
#include "server/TextRules.h"

namespace server {

namespace {

// Decodes one code point at `i`; returns its length, or 0 when malformed.
std::size_t Next(std::string_view text, std::size_t i, char32_t& code)
{
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or 0xF8-0xFF gives 0.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // Overlong forms fail against the smallest code point each length may carry: C0 80 decodes to
    // 0, which is below 0x80.
    static constexpr char32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    char32_t code = 0;
    // Empty text passes.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Next(text, i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool IsXmlText(std::string_view text)
{
    char32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Next(text, i, code);
        if (length == 0)
            return false;
        if ((code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D) || code == 0xFFFE || code == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

} // namespace server
