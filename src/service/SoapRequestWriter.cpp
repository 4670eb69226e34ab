/*
 * Serialises one call into a document/literal SOAP 1.1 request. WriteRequest appends the envelope,
 * the optional wrapper element and one element per sent parameter, and AppendValue writes each
 * value according to its schema type. Text and attribute values pass through Escape, which copies
 * printable ASCII, turns markup characters into entities and every other code point into a
 * hexadecimal character reference, so the output is plain ASCII. Binary values become hex or
 * base64. Numbers are printed with to_chars or snprintf in XSD lexical forms.
 */
#include "service/SoapRequestWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view kEnvelopeStartText = "<soap:Envelope"
                                                " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
                                                " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                                                " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                                " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";
// Pins the length of the prefix text, so any edit to the declarations stops the build until this
// number is changed too.
static_assert(kEnvelopeStartText.size() == 227);

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes copied unchanged: printable ASCII except the markup characters.
constexpr std::array<bool, 256> PlainBytes(bool attribute)
{
    // Tab, CR, LF, the other controls, DEL and every byte from 0x80 up stay false, so each is
    // written as a character reference.
    std::array<bool, 256> plain {};
    for (int c = 0x20; c <= 0x7E; ++c)
        plain[static_cast<std::size_t>(c)] = true;
    plain['&'] = plain['<'] = plain['>'] = false;
    // Attribute values also escape both quote characters.
    if (attribute)
        plain['"'] = plain['\''] = false;
    return plain;
}
constexpr std::array<bool, 256> kPlainText = PlainBytes(false);
constexpr std::array<bool, 256> kPlainAttribute = PlainBytes(true);

struct CodePoint
{
    char32_t Value;
    std::size_t Length;
};

// Decodes one UTF-8 sequence. An ill-formed one yields U+FFFD and the length
// of its maximal subpart (at least one byte), as Unicode recommends, so one
// bad byte never swallows the good text after it.
CodePoint DecodeUtf8(const unsigned char* p, const unsigned char* end)
{
    // Worked example for E2 82 AC: lead E2 takes two trail bytes and starts the value at 0x2. Byte
    // 0x82 makes it 0x82, byte 0xAC makes it 0x20AC, and the length is 3.
    const unsigned lead = p[0];
    std::size_t trail;
    char32_t value;
    unsigned low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return { lead, 1 };
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        value = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        value = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        // C0, C1, F5 to FF and a stray continuation byte (80 to BF) each count as one bad byte.
        return { 0xFFFD, 1 };
    }
    for (std::size_t i = 1; i <= trail; ++i) {
        // A sequence cut short by the end of the text, such as E2 82 at the end, yields U+FFFD
        // with length 2, the bytes it did read.
        if (p + i >= end)
            return { 0xFFFD, i };
        const unsigned byte = p[i];
        // E0 80 fails at i = 1 and returns length 1, so 80 is examined again as the next lead and
        // becomes its own U+FFFD.
        if (byte < low || byte > high)
            return { 0xFFFD, i };
        // Only the first trail byte has a narrowed range; the later ones take the full 80..BF.
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (byte & 0x3Fu);
    }
    return { value, trail + 1 };
}

// One pass of the escaper: counts the output bytes, and writes them to `out`
// as well when Write is true. Sharing the code keeps both passes in step.
template <bool Write>
std::size_t Escape(std::string_view text, bool attribute, char* out)
{
    const auto& plain = attribute ? kPlainAttribute : kPlainText;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    std::size_t n = 0;
    auto put = [&](const char* bytes, std::size_t length) {
        if constexpr (Write)
            std::memcpy(out + n, bytes, length);
        n += length;
    };
    while (p < end) {
        const unsigned char* run = p;
        // Copies the longest run of plain bytes in one call rather than byte by byte.
        while (p < end && plain[*p])
            ++p;
        if (p != run)
            put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        switch (*p) {
        case '&':
            put("&amp;", 5);
            ++p;
            continue;
        case '<':
            put("&lt;", 4);
            ++p;
            continue;
        case '>':
            put("&gt;", 4);
            ++p;
            continue;
        // Quotes reach this switch only for attributes; in text they are plain and are copied with
        // the run.
        case '"':
            put("&quot;", 6);
            ++p;
            continue;
        case '\'':
            put("&apos;", 6);
            ++p;
            continue;
        default:
            break;
        }
        // Any other byte starts a code point written as &#x followed by four hex digits, or six
        // above U+FFFF. For example, U+20AC becomes &#x20AC; (8 bytes), a tab becomes &#x0009;,
        // and U+1F600 becomes &#x01F600; (10 bytes), which fits the 11-byte buffer.
        const CodePoint code = DecodeUtf8(p, end);
        p += code.Length;
        char reference[11] = { '&', '#', 'x' };
        const int digits = code.Value > 0xFFFF ? 6 : 4;
        for (int i = 0; i < digits; ++i)
            reference[3 + i] = kHexDigits[(code.Value >> (4 * (digits - 1 - i))) & 0xF];
        reference[3 + digits] = ';';
        put(reference, static_cast<std::size_t>(4 + digits));
    }
    return n;
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value)
{
    // 24 bytes hold the longest 64-bit value: 20 digits, or a sign and 19 digits.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// False for booleans, numbers, the binary types and the three non-value types; any other type is
// written as escaped text.
bool IsStringLike(XsdType type)
{
    switch (type) {
    case XsdType::Boolean:
    case XsdType::Float:
    case XsdType::Double:
    case XsdType::Decimal:
    case XsdType::HexBinary:
    case XsdType::Base64Binary:
    case XsdType::Integer:
    case XsdType::NonPositiveInteger:
    case XsdType::NegativeInteger:
    case XsdType::Long:
    case XsdType::Int:
    case XsdType::Short:
    case XsdType::Byte:
    case XsdType::NonNegativeInteger:
    case XsdType::UnsignedLong:
    case XsdType::UnsignedInt:
    case XsdType::UnsignedShort:
    case XsdType::UnsignedByte:
    case XsdType::PositiveInteger:
    case XsdType::Error:
    case XsdType::Unknown:
    case XsdType::UserBase:
        return false;
    default:
        return true;
    }
}

// Appends the start tag's end and the value of one parameter; a null string
// or blob closes the element as nil instead. `name` is the element name.
HRESULT AppendValue(std::string& out, const ParameterDescription& parameter, const SoapValue& value,
                    std::string_view name)
{
    const XsdType type = parameter.Type;
    // These types have no value form, so the whole request fails.
    if (type == XsdType::Error || type == XsdType::Unknown || type == XsdType::UserBase)
        return hresult::E_Fail;

    if (IsStringLike(type) || type == XsdType::HexBinary || type == XsdType::Base64Binary) {
        const auto* text = std::get_if<std::optional<std::string>>(&value);
        // The slot's alternative must match the type as ZeroValue sets it; a mismatch returns an
        // invalid-argument result.
        if (text == nullptr)
            return hresult::E_InvalidArg;
        if (!text->has_value()) {
            // The element name and its attributes are already written, so a null value closes the
            // same tag as <name xsi:nil="1"/> and no end tag follows. The xsi prefix is declared
            // in the envelope start.
            out.append(" xsi:nil=\"1\"/>");
            return hresult::S_Ok;
        }
        out.push_back('>');
        if (type == XsdType::HexBinary)
            SoapRequestWriter::AppendHex(out, **text);
        else if (type == XsdType::Base64Binary)
            SoapRequestWriter::AppendBase64(out, **text);
        else
            SoapRequestWriter::AppendEscaped(out, **text);
    } else {
        out.push_back('>');
        switch (type) {
        case XsdType::Boolean: {
            const auto* flag = std::get_if<bool>(&value);
            if (flag == nullptr)
                return hresult::E_InvalidArg;
            out.append(*flag ? "true" : "false");
            break;
        }
        case XsdType::Float:
        case XsdType::Double:
        case XsdType::Decimal: {
            const auto* real = std::get_if<double>(&value);
            if (real == nullptr)
                return hresult::E_InvalidArg;
            // A Float slot is rounded to single precision first, so the printed digits are those
            // of the float value.
            SoapRequestWriter::AppendReal(out, type == XsdType::Float ? static_cast<double>(static_cast<float>(*real))
                                                                      : *real);
            break;
        }
        case XsdType::Int:
        case XsdType::Short:
        case XsdType::Byte: {
            const auto* number = std::get_if<std::int32_t>(&value);
            if (number == nullptr)
                return hresult::E_InvalidArg;
            if (type == XsdType::Short)
                AppendInteger(out, static_cast<std::int16_t>(*number));
            else if (type == XsdType::Byte)
                AppendInteger(out, static_cast<std::int8_t>(*number));
            else
                AppendInteger(out, *number);
            break;
        }
        case XsdType::Long:
        case XsdType::Integer:
        case XsdType::NonPositiveInteger:
        case XsdType::NegativeInteger: {
            const auto* number = std::get_if<std::int64_t>(&value);
            if (number == nullptr)
                return hresult::E_InvalidArg;
            AppendInteger(out, *number);
            break;
        }
        default: { // the unsigned types
            const auto* number = std::get_if<std::uint64_t>(&value);
            if (number == nullptr)
                return hresult::E_InvalidArg;
            // The stored 64-bit value is narrowed to the type's width first; for example,
            // UnsignedByte 300 prints 44.
            if (type == XsdType::UnsignedByte)
                AppendInteger(out, static_cast<std::uint8_t>(*number));
            else if (type == XsdType::UnsignedShort)
                AppendInteger(out, static_cast<std::uint16_t>(*number));
            else if (type == XsdType::UnsignedInt)
                AppendInteger(out, static_cast<std::uint32_t>(*number));
            else
                AppendInteger(out, *number);
            break;
        }
        }
    }
    out.append("</");
    out.append(name);
    out.push_back('>');
    return hresult::S_Ok;
}

} // namespace

const std::string_view SoapRequestWriter::kEnvelopeStart = kEnvelopeStartText;

// Appends to buffer without clearing it first.
HRESULT SoapRequestWriter::WriteRequest(const OperationDescription& operation, const ParameterRecord& record,
                                        std::string_view namespaceUri, std::string& buffer)
{
    // This service is document/literal throughout; the encoded writer is not built.
    if (operation.IsRpcEncoded())
        return hresult::E_Fail;
    // The record must come from this same operation's row, since slots are indexed by the row's
    // places.
    if (record.Size() != operation.RecordSize())
        return hresult::E_InvalidArg;

    buffer.append(kEnvelopeStart);
    buffer.append("<soap:Body>");
    const bool wrapped = operation.IsWrapped();
    // The wrapper declares the service namespace as the default, and the parameter elements
    // inherit it. For Login with a fresh record the body is <Login xmlns="…"><token
    // xsi:nil="1"/><succeed>0</succeed></Login>. LoginResult is out-only and is not written.
    if (wrapped) {
        buffer.push_back('<');
        buffer.append(operation.Name);
        buffer.append(" xmlns=\"");
        // The URI is escaped as an attribute value, so a double quote in it cannot end the xmlns
        // value.
        AppendEscaped(buffer, namespaceUri, true);
        buffer.append("\">");
    }
    for (const ParameterDescription& parameter : operation.Parameters) {
        // Out-only parameters and those flagged NotMarshalled are left out of the request.
        if (!parameter.IsSent())
            continue;
        if ((parameter.Flags & (parameter_flags::DynamicArray | parameter_flags::FixedArray)) != 0)
            return hresult::E_Fail; // no operation of this service sends arrays
        if (parameter.Place >= record.Size())
            return hresult::E_InvalidArg;
        // A parameter flagged Return is always written as <return>, whatever its table name.
        const std::string_view name = (parameter.Flags & parameter_flags::Return) != 0 ? "return" : parameter.Name;
        buffer.push_back('<');
        buffer.append(name);
        // Bare style: each parameter element declares the service namespace itself.
        if (!wrapped) {
            buffer.append(" xmlns=\"");
            AppendEscaped(buffer, namespaceUri, true);
            buffer.push_back('"');
        }
        // The soap prefix is declared by the envelope start text.
        if ((parameter.Flags & parameter_flags::MustUnderstand) != 0)
            buffer.append(" soap:mustUnderstand=\"1\"");
        if (const HRESULT hr = AppendValue(buffer, parameter, record[parameter.Place], name); hresult::Failed(hr))
            return hr;
    }
    if (wrapped) {
        buffer.append("</");
        buffer.append(operation.Name);
        buffer.push_back('>');
    }
    buffer.append("</soap:Body></soap:Envelope>");
    return hresult::S_Ok;
}

// Counts exactly the bytes AppendEscaped would add, since both run the same Escape code.
std::size_t SoapRequestWriter::EscapedLength(std::string_view text, bool attribute)
{
    return Escape<false>(text, attribute, nullptr);
}

void SoapRequestWriter::AppendEscaped(std::string& out, std::string_view text, bool attribute)
{
    // One pass in blocks through a scratch buffer sized for the worst case
    // (one input byte can become the eight of "&#xFFFD;"), so the text is
    // decoded once rather than counted first and written after.
    constexpr std::size_t kBlock = 16384;
    constexpr std::size_t kSmall = 512;
    constexpr std::size_t kWorstGrowth = 8;
    // Up to 512 input bytes fit a 4096-byte stack buffer at eight output bytes per input byte.
    if (text.size() <= kSmall) {
        char scratch[kSmall * kWorstGrowth];
        out.append(scratch, Escape<true>(text, attribute, scratch));
        return;
    }
    // A block is at most kBlock bytes plus three carried continuation bytes, so (16384 + 3) × 8
    // bytes cover its worst case.
    std::string scratch((kBlock + 3) * kWorstGrowth, '\0');
    // Reserves for modest growth; appends beyond this still grow the string.
    out.reserve(out.size() + text.size() + text.size() / 4);
    std::size_t start = 0;
    while (start < text.size()) {
        // When the cut falls inside a sequence, up to three following continuation bytes move into
        // this block, so DecodeUtf8 sees the whole sequence.
        std::size_t end = std::min(start + kBlock, text.size());
        // Never split a UTF-8 sequence: its continuation bytes stay with it.
        for (int i = 0; i < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i)
            ++end;
        out.append(scratch.data(), Escape<true>(text.substr(start, end - start), attribute, scratch.data()));
        start = end;
    }
}

void SoapRequestWriter::AppendBase64(std::string& out, std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Each full group of three bytes becomes four characters; rest is the 0, 1 or 2 bytes left
    // over for a padded final group.
    const std::size_t groups = bytes.size() / 3;
    const std::size_t rest = bytes.size() % 3;
    // Room for every full group, one padded group and a CRLF per 19 groups.
    out.reserve(out.size() + (groups + 1) * 4 + (groups / 19) * 2);
    for (std::size_t g = 0; g < groups; ++g, p += 3) {
        const std::uint32_t v = (std::uint32_t { p[0] } << 16) | (std::uint32_t { p[1] } << 8) | p[2];
        const char group[4] = { kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63] };
        out.append(group, 4);
        // A CRLF after every 19 groups keeps lines at 76 characters. When the input length is a
        // multiple of 57 bytes, the output ends with one.
        if ((g + 1) % 19 == 0)
            out.append("\r\n");
    }
    // One leftover byte fills two characters and two '=' pads. Two leftover bytes fill three
    // characters and one '=', so 5 input bytes give 4 + 4 = 8 characters.
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t { p[0] } << 16;
        const char group[4] = { kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '=' };
        out.append(group, 4);
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t { p[0] } << 16) | (std::uint32_t { p[1] } << 8);
        const char group[4] = { kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '=' };
        out.append(group, 4);
    }
}

void SoapRequestWriter::AppendHex(std::string& out, std::string_view bytes)
{
    out.reserve(out.size() + bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // Upper-case digits, high nibble first; for example, byte 0x3A becomes "3A".
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xF]);
    }
}

void SoapRequestWriter::AppendReal(std::string& out, double value)
{
    // NaN and the infinities take XSD's spellings rather than printf's lower-case ones.
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-INF" : "INF");
        return;
    }
    if (value == 0 && std::signbit(value)) {
        out.append("-0");
        return;
    }
    // %g drops trailing zeros and never leaves a trailing ".".
    char text[1100];
    // Up to 512 significant digits. %g uses exponent form only below 1e-4 in magnitude, since a
    // double never reaches 1e512, so 1e300 prints all 301 of its digits. 1100 bytes hold the
    // longest such text.
    const int length = std::snprintf(text, sizeof text, "%.512g", value);
    // A negative length reports an error and nothing is appended. The min keeps the append inside
    // the buffer should snprintf report truncation.
    if (length > 0)
        out.append(text, static_cast<std::size_t>(std::min(length, static_cast<int>(sizeof text) - 1)));
}
