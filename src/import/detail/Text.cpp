/*
 * Implements the UTF-8, Latin-1 and UTF-16 conversions and the XML and blank trims. DecodeOne is
 * the shared UTF-8 check: IsValidUtf8, Utf8Lossy and XmlSafe step through the text one sequence at
 * a time with it. AppendCodePoint is the shared encoder for the code points that Latin-1, UTF-16
 * and the U+FFFD replacement produce.
 */
#include "import/detail/Text.h"

#include <cstdint>

namespace import::detail {

namespace {

// Encodes by range, so U+00E9 becomes 0xC3 0xA9. The input is not checked, and every caller here
// passes a scalar value no higher than U+10FFFF.
void AppendCodePoint(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at `pos` and its code point, or 0
// when the bytes there are ill-formed.
std::size_t DecodeOne(std::string_view bytes, std::size_t pos, std::uint32_t& cp)
{
    // Requires pos < bytes.size().
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length;
    std::uint32_t min;
    // Continuation bytes 80 to BF, and leads C0, C1 and F5 to FF, can only start ill-formed
    // sequences, so they are rejected here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Catches what the lead byte cannot: overlong E0 80 80 (0, below 0x800), F4 90 80 80
    // (0x110000) and the surrogate ED A0 80 (U+D800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::uint32_t cp;
        const std::size_t length = DecodeOne(bytes, pos, cp);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    // Bytes from 0x80 up take two UTF-8 bytes each; the reserve guesses that a quarter of them do.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes)
        AppendCodePoint(out, static_cast<unsigned char>(c));
    return out;
}

std::string Utf8OrLatin1(std::string_view bytes)
{
    return IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

std::string Utf8Lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::uint32_t cp;
        const std::size_t length = DecodeOne(bytes, pos, cp);
        // Each byte of an ill-formed stretch gets its own U+FFFD, so a cut-off "\xE2\x82" at the
        // end gives two of them.
        if (length == 0) {
            AppendCodePoint(out, kReplacement);
            ++pos;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string Utf16LeToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        return static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit(i);
        // A high surrogate pairs only with a low one right after it: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone high surrogate, a high one in the last unit, or a stray low one ends up here as
        // U+FFFD.
        AppendCodePoint(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

std::string XmlSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t cp;
        std::size_t length = DecodeOne(text, pos, cp);
        if (length == 0) {
            // Not expected (callers pass UTF-8), but never let it through raw.
            AppendCodePoint(out, kReplacement);
            ++pos;
            continue;
        }
        const bool allowed = (cp >= 0x20 || cp == 0x09 || cp == 0x0A || cp == 0x0D) && cp != 0xFFFE && cp != 0xFFFF;
        if (allowed)
            out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

std::string_view Trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    // The result points into `text`, so it is only valid while the caller's text is.
    return text.substr(first, last - first + 1);
}

std::string_view DropTrailingLayout(std::string_view text)
{
    const std::size_t last = text.find_last_not_of(" \t");
    if (last == std::string_view::npos || (text[last] != '\n' && text[last] != '\r'))
        return text;
    // "abc \r\n  " gives "abc ": the last non-blank is the LF, the CR before it goes too, and the
    // blank before the CR stays. Only one break goes, so "abc\n\n" gives "abc\n".
    const std::size_t cut = text[last] == '\n' && last > 0 && text[last - 1] == '\r' ? last - 1 : last;
    return text.substr(0, cut);
}

} // namespace import::detail
