/*
 * Reads one HTTP response into a single buffer: ReadFrom collects bytes up to the blank line,
 * ParseHeaderBlock fills status, headers and auth schemes, and the body is then read by chunked
 * decoding, Content-Length, or until the peer closes. Body and HeaderBlock are views into m_Buffer
 * located by offset and length, so they stay valid only until the next read. ReadMore is the only
 * path that appends, and it records a zero read as the peer closing. m_Limits is set at the start
 * of each ReadFrom and bounds every helper.
 */
#include "service/HttpResponse.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// A zero-byte header read is tolerated up to this many times in a row; any read with data resets
// the count.
constexpr int kEmptyReadLimit = 5;

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Splits "name: value" at the first colon; false when there is no colon or
// no name.
bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    name = Trim(line.substr(0, colon));
    value = Trim(line.substr(colon + 1));
    return !name.empty();
}

} // namespace

void HttpResponse::Reset()
{
    m_Buffer.clear();
    m_HeaderLength = 0;
    m_StatusCode = -1;
    m_BodyOffset = 0;
    m_BodyLength = 0;
    m_Headers.Clear();
    m_AuthSchemes.clear();
    m_Result = Result::Success;
    m_PeerClosed = false;
    m_LineTooLong = false;
}

// Reads straight into the grown tail, then shrinks to what arrived: with 100 bytes held, size 2048
// and 300 received, the buffer ends at 400; a failed read adds nothing.
ssize_t HttpResponse::ReadMore(ByteStream& stream, std::size_t size)
{
    const std::size_t old = m_Buffer.size();
    m_Buffer.resize(old + size);
    const ssize_t got = stream.Read(m_Buffer.data() + old, size);
    m_Buffer.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0)
        m_PeerClosed = true;
    return got;
}

std::size_t HttpResponse::ReadLine(ByteStream& stream, std::size_t from)
{
    std::size_t scan = from;
    for (;;) {
        const std::size_t end = m_Buffer.find("\r\n", scan);
        if (end != std::string::npos)
            return end;
        if (m_Buffer.size() - from > m_Limits.MaxHeaderBytes) {
            m_LineTooLong = true;
            return std::string::npos;
        }
        // Rescanning from the previous last byte finds a "\r\n" split across two reads, but never
        // looks before `from`.
        scan = std::max(from, m_Buffer.empty() ? 0 : m_Buffer.size() - 1);
        if (ReadMore(stream, kHeaderReadSize) <= 0)
            return std::string::npos;
    }
}

HttpResponse::Result HttpResponse::ReadFrom(ByteStream& stream, std::size_t bodyReadSize)
{
    return ReadFrom(stream, bodyReadSize, Limits {});
}

HttpResponse::Result HttpResponse::ReadFrom(ByteStream& stream, std::size_t bodyReadSize, const Limits& limits)
{
    Reset();
    m_Limits = limits;
    // A size of 0 would request nothing forever.
    bodyReadSize = std::max<std::size_t>(bodyReadSize, 1);
    std::size_t blockEnd;
    for (;;) {
        std::size_t scan = 0;
        int emptyReads = 0;
        while ((blockEnd = m_Buffer.find("\r\n\r\n", scan)) == std::string::npos) {
            // Checked before each read, so at most one more read lands before an unterminated
            // block is refused.
            if (m_Buffer.size() > m_Limits.MaxHeaderBytes)
                return m_Result = Result::HeadersTooLarge;
            // Backing up three bytes finds a "\r\n\r\n" split across reads.
            scan = m_Buffer.size() < 3 ? 0 : m_Buffer.size() - 3;
            const ssize_t got = ReadMore(stream, kHeaderReadSize);
            // A failed read ends the header read at once; zero reads fail only after
            // kEmptyReadLimit in a row.
            if (got < 0 || (got == 0 && ++emptyReads >= kEmptyReadLimit))
                return m_Result = Result::HeadersIncomplete;
            if (got > 0)
                emptyReads = 0;
        }
        if (blockEnd + 4 > m_Limits.MaxHeaderBytes)
            return m_Result = Result::HeadersTooLarge;
        m_Result = ParseHeaderBlock(blockEnd);
        if (m_Result != Result::Success)
            return m_Result;
        if (m_StatusCode != 100)
            break;
        // An interim answer: drop it and read the final one from what follows.
        m_Buffer.erase(0, blockEnd + 4);
        // blockEnd is recomputed in the next round, since the search restarts at offset 0 of the
        // shortened buffer.
        m_Headers.Clear();
        m_AuthSchemes.clear();
        m_StatusCode = -1;
    }

    m_HeaderLength = blockEnd + 4;
    const std::size_t bodyStart = m_HeaderLength;
    m_BodyOffset = bodyStart;

    const auto transferEncoding = m_Headers.Find("Transfer-Encoding");
    // Only the exact value "chunked" selects chunked decoding; anything else falls through to
    // Content-Length or read-until-close.
    if (transferEncoding && *transferEncoding == "chunked")
        return m_Result = ReadChunkedBody(stream, bodyStart);

    if (const auto lengthText = m_Headers.Find("Content-Length")) {
        std::size_t length = 0;
        // At most 18 decimal digits keep the accumulation below 10^18, so it cannot overflow a
        // 64-bit size_t.
        if (lengthText->empty() || lengthText->size() > 18)
            return m_Result = Result::BadHeaders;
        for (char c : *lengthText) {
            if (c < '0' || c > '9')
                return m_Result = Result::BadHeaders;
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        if (length > m_Limits.MaxBodyBytes)
            return m_Result = Result::BodyTooLarge;
        // Reserve for what was announced only up to a sane size: the peer's
        // number alone never decides how much memory is taken.
        m_Buffer.reserve(bodyStart + std::min<std::size_t>(length, std::size_t { 64 } << 20));
        while (m_Buffer.size() - bodyStart < length) {
            // Asks only for what is still missing, so bytes beyond the announced length are not
            // requested.
            const std::size_t want = std::min(bodyReadSize, length - (m_Buffer.size() - bodyStart));
            if (ReadMore(stream, want) <= 0)
                return m_Result = Result::BodyFailed;
        }
        m_BodyLength = length;
        return m_Result = Result::Success;
    }

    // Neither chunked nor counted: the body runs until the peer closes the
    // connection or a read fails.
    while (ReadMore(stream, bodyReadSize) > 0) {
        // Checked after each read, so the buffer exceeds the bound by at most one block before the
        // read stops.
        if (m_Buffer.size() - bodyStart > m_Limits.MaxBodyBytes)
            return m_Result = Result::BodyTooLarge;
    }
    m_BodyLength = m_Buffer.size() - bodyStart;
    return m_Result = Result::Success;
}

// The status line "HTTP/1.1 404 Not Found" yields 404. A fourth digit, as in "1000", no digits, or
// a code below 100 all give NoStatus.
HttpResponse::Result HttpResponse::ParseHeaderBlock(std::size_t blockEnd)
{
    const std::string_view block = std::string_view(m_Buffer).substr(0, blockEnd);
    // Without a CRLF the whole block is the status line and no header lines follow.
    const std::size_t lineEnd = std::min(block.find("\r\n"), block.size());
    std::string_view status = block.substr(0, lineEnd);
    // The protocol word is skipped unchecked; the code must follow it.
    const std::size_t blank = status.find_first_of(" \t");
    if (blank == std::string_view::npos)
        return Result::NoStatus;
    status.remove_prefix(blank);
    while (!status.empty() && (status.front() == ' ' || status.front() == '\t'))
        status.remove_prefix(1);
    int code = 0;
    std::size_t digits = 0;
    while (digits < status.size() && status[digits] >= '0' && status[digits] <= '9') {
        if (digits == 3)
            return Result::NoStatus;
        code = code * 10 + (status[digits] - '0');
        ++digits;
    }
    if (digits == 0 || code < 100)
        return Result::NoStatus;
    m_StatusCode = code;

    std::size_t position = lineEnd + 2;
    std::size_t count = 0;
    while (position < block.size()) {
        const std::size_t end = std::min(block.find("\r\n", position), block.size());
        std::string_view name, value;
        if (!SplitHeader(block.substr(position, end - position), name, value))
            return Result::BadHeaders;
        if (++count > m_Limits.MaxHeaderCount)
            return Result::HeadersTooLarge;
        m_Headers.Add(name, value);
        if (EqualsNoCase(name, "www-authenticate") || EqualsNoCase(name, "proxy-authenticate"))
            m_AuthSchemes.emplace_back(value.substr(0, value.find(' ')));
        // set-cookie values go to a cookie hook that keeps nothing.
        position = end + 2;
    }
    return Result::Success;
}

HttpResponse::Result HttpResponse::ReadChunkedBody(ByteStream& stream, std::size_t bodyStart)
{
    // Chunks are decoded in place: the data of each chunk moves down to the
    // end of what is decoded so far and the framing is dropped, so the buffer
    // never holds much more than the decoded body.
    const auto failed = [this] { return m_LineTooLong ? Result::HeadersTooLarge : Result::ChunkedBodyFailed; };
    std::size_t decodedEnd = bodyStart;
    std::size_t position = bodyStart;
    for (;;) {
        // The chunk size is hexadecimal and ends at the first non-hex character.
        const std::size_t lineEnd = ReadLine(stream, position);
        if (lineEnd == std::string::npos)
            return failed();
        std::size_t size = 0;
        std::size_t cursor = position;
        for (; cursor < lineEnd; ++cursor) {
            const char c = m_Buffer[cursor];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            size = size * 16 + static_cast<std::size_t>(digit);
            // Checked after every digit, so a size line of any length cannot overflow.
            if (size > kMaxChunkSize)
                return Result::ChunkedBodyFailed;
        }
        if (cursor == position)
            return Result::ChunkedBodyFailed;
        // Only chunk extensions (";name=value") or blanks may follow the size.
        if (cursor < lineEnd && m_Buffer[cursor] != ';' && m_Buffer[cursor] != ' ' && m_Buffer[cursor] != '\t')
            return Result::ChunkedBodyFailed;
        position = lineEnd + 2;
        if (size == 0)
            break;
        // Written as a subtraction so the total of decoded chunks is compared with MaxBodyBytes
        // without overflow.
        if (size > m_Limits.MaxBodyBytes - (decodedEnd - bodyStart))
            return Result::BodyTooLarge;
        // The whole chunk and its closing CRLF must be buffered before they are moved.
        while (m_Buffer.size() < position + size + 2)
            if (ReadMore(stream, kHeaderReadSize) <= 0)
                return Result::ChunkedBodyFailed;
        if (m_Buffer.compare(position + size, 2, "\r\n") != 0)
            return Result::ChunkedBodyFailed;
        std::memmove(m_Buffer.data() + decodedEnd, m_Buffer.data() + position, size);
        // With decodedEnd 100 and size line "5\r\n" at 100, data sits at 103–107 and CRLF at 108;
        // the move puts the data at 100–104, and the erase removes five bytes from 105, so the
        // next size line starts at 105.
        m_Buffer.erase(decodedEnd + size, position - decodedEnd + 2);
        decodedEnd += size;
        position = decodedEnd;
    }
    // Trailer lines up to the blank line; kept when the response announced them.
    const bool keepTrailers = m_Headers.Find("Trailer").has_value();
    std::size_t trailers = 0;
    for (;;) {
        const std::size_t lineEnd = ReadLine(stream, position);
        if (lineEnd == std::string::npos)
            return failed();
        // An empty line ends the trailers and the body.
        if (lineEnd == position)
            break;
        if (++trailers > m_Limits.MaxHeaderCount)
            return Result::HeadersTooLarge;
        std::string_view name, value;
        if (!SplitHeader(std::string_view(m_Buffer).substr(position, lineEnd - position), name, value))
            return Result::ChunkedBodyFailed;
        if (keepTrailers)
            m_Headers.Add(name, value);
        position = lineEnd + 2;
    }
    // Cuts the trailer text and any bytes read past it from the buffer, leaving only headers and
    // decoded body.
    m_Buffer.resize(decodedEnd);
    m_BodyOffset = bodyStart;
    m_BodyLength = decodedEnd - bodyStart;
    return Result::Success;
}
