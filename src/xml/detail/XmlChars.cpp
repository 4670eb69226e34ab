/*
 * Replaces characters XML 1.0 cannot hold with U+FFFD by scanning the UTF-8 text one sequence at a
 * time. A first pass returns the text unchanged when it is all ASCII without forbidden controls.
 * Otherwise that clean prefix is kept, and Decode splits the rest into code points that Allowed
 * accepts or rejects.
 */
#include "xml/detail/XmlChars.h"

namespace xml::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool Allowed(char32_t c)
{
    // Leaves out the surrogates D800 to DFFF and FFFE and FFFF. A four-byte sequence that decodes
    // above 10FFFF also fails here.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the well-formed UTF-8 sequence at `at` and its code point; 0 when malformed.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& c)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms. For example, C0 80 decodes to 0, which is below min 0x80, so it
    // counts as malformed.
    return c < min ? 0 : length;
}

} // namespace

std::string ValidXmlText(std::string_view text)
{
    std::size_t at = 0;
    // Most text is plain printable ASCII: hand it back untouched.
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80 || (byte < 0x20 && byte != 0x9 && byte != 0xA && byte != 0xD))
            break;
        ++at;
    }
    if (at == text.size())
        return std::string(text);

    std::string clean(text.substr(0, at));
    while (at < text.size()) {
        char32_t c = 0;
        const std::size_t length = Decode(text, at, c);
        // A malformed sequence costs one byte and one replacement, and the scan resumes at the
        // next byte. C0 80 therefore gives two U+FFFD, because 80 alone is no valid lead byte.
        if (length == 0) {
            clean += kReplacement;
            ++at;
            continue;
        }
        if (Allowed(c))
            clean += text.substr(at, length);
        else
            clean += kReplacement;
        at += length;
    }
    return clean;
}

} // namespace xml::detail
