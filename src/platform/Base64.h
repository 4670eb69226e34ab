#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet ("+", "/", "=" padding).
namespace base64 {

// `bytes` as one line of base64 text with padding.
std::string Encode(std::string_view bytes);

// Strict decoding of text produced by Encode: white space (line breaks
// included) is skipped anywhere; every other character must belong to the
// alphabet, and "=" may only pad the last group. nullopt on any violation.
std::optional<std::string> DecodeStrict(std::string_view text);

// Lenient decoding: every character outside the alphabet (padding, line
// breaks, anything else) is skipped; groups of four characters give three
// bytes, a final group of two or three gives one or two, a final single
// character gives nothing.
std::vector<std::uint8_t> DecodeLenient(std::string_view text);

} // namespace base64
