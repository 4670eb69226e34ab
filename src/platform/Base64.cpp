/*
 * Implements base64 from the one alphabet string. Encode indexes the string directly, and the
 * decoders use a 256-entry table built from it at compile time, which maps each byte to its sextet
 * or to -1. Both decoders gather sextets in groups of four and pass full or final partial groups
 * to Flush, which packs them into bytes; the two differ only in what input they accept.
 */
#include "platform/Base64.h"

#include <array>

namespace base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> MakeValues()
{
    std::array<std::int8_t, 256> values {};
    for (auto& value : values)
        value = kNotInAlphabet;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr std::array<std::int8_t, 256> kValues = MakeValues();

int ValueOf(char c)
{
    return kValues[static_cast<unsigned char>(c)];
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Appends the bytes of `count` (2 to 4) sextets in `group`.
template <typename Out>
void Flush(const std::array<int, 4>& group, int count, Out& out)
{
    // Sextets 19, 22, 5, 46 ("TWFu") give 0x4D 0x61 0x6E ("Man"); a count below 2 appends nothing.
    if (count >= 2)
        out.push_back(static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4)));
    if (count >= 3)
        out.push_back(static_cast<unsigned char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
    if (count >= 4)
        out.push_back(static_cast<unsigned char>(((group[2] & 0x03) << 6) | group[3]));
}

} // namespace

std::string Encode(std::string_view bytes)
{
    std::string text;
    // Exact size: each started group of three bytes becomes four characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        text += kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
        text += kAlphabet[b2 & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and "==", so "M" gives "TQ==".
    if (rest == 1) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[(b0 & 0x03) << 4];
        text += "==";
    } else if (rest == 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        text += kAlphabet[(b1 & 0x0F) << 2];
        text += '=';
    }
    return text;
}

std::optional<std::string> DecodeStrict(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::array<int, 4> group {};
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (IsSpace(c))
            continue;
        if (c == '=') {
            // Padding fills the third and/or fourth place of the last group.
            if (count + padding < 2)
                return std::nullopt;
            ++padding;
            if (count + padding > 4)
                return std::nullopt;
            continue;
        }
        const int value = ValueOf(c);
        // A letter after padding means the padding was not at the end.
        if (value == kNotInAlphabet || padding > 0)
            return std::nullopt;
        group[static_cast<std::size_t>(count++)] = value;
        if (count == 4) {
            Flush(group, 4, bytes);
            count = 0;
        }
    }
    if (padding > 0) {
        // The padding must complete the group, so "TQ=" fails because 2 + 1 is not 4.
        if (count + padding != 4)
            return std::nullopt;
        Flush(group, count, bytes);
    } else if (count != 0) {
        return std::nullopt; // a cut-off group
    }
    return bytes;
}

std::vector<std::uint8_t> DecodeLenient(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::array<int, 4> group {};
    int count = 0;
    for (char c : text) {
        const int value = ValueOf(c);
        // "=" is outside the alphabet too, so "TQ==" decodes like "TQ".
        if (value == kNotInAlphabet)
            continue;
        group[static_cast<std::size_t>(count++)] = value;
        if (count == 4) {
            Flush(group, 4, bytes);
            count = 0;
        }
    }
    // Flushes a final partial group; a single leftover character (count 1) adds nothing.
    Flush(group, count, bytes);
    return bytes;
}

} // namespace base64
