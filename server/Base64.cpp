/*
 * Converts bytes to and from standard base64 text. Encode packs each 3 input bytes into four 6-bit
 * symbols and pads a short tail with "=". Decode feeds symbols into a 6-bit accumulator through a
 * reverse lookup table, emits a byte whenever 8 bits are ready, and checks the padding at the end.
 */
#include "server/Base64.h"

#include <array>

namespace server {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds the reverse table at compile time: each alphabet character maps to its index 0..63 and
// every other byte to -1, which Decode rejects.
constexpr std::array<signed char, 256> BuildTable()
{
    std::array<signed char, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr std::array<signed char, 256> kTable = BuildTable();

} // namespace

std::string Base64::Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                         static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += kAlphabet[(value >> 6) & 63];
        out += kAlphabet[value & 63];
    }
    // A 1-byte tail gives two symbols plus "==", and a 2-byte tail gives three symbols plus "=".
    // For example "A" (0x41) becomes 0x410000, which yields symbols 16 and 16, so the output is
    // "QQ==".
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += rest == 2 ? kAlphabet[(value >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64::Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned value = 0;
    int bits = 0;
    int symbols = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int digit = kTable[static_cast<unsigned char>(c)];
        if (digit < 0 || padding > 0)
            return std::nullopt;
        // The high bits of the unsigned value wrap away, but only the low `bits` + 8 bits are ever
        // read, so this is harmless.
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    int remainder = symbols % 4;
    // Padding is optional. A lone symbol in the last group, more than two "=", or padding that
    // does not complete a 4-symbol group fails. For example "QQ==" has remainder 2 and padding 2,
    // so it decodes to "A".
    if (remainder == 1 || padding > 2 || (padding > 0 && (remainder + padding) % 4 != 0))
        return std::nullopt;
    return out;
}

} // namespace server
