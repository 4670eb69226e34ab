#pragma once

#include "service/ByteStream.h"
#include "service/HttpHeaders.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One HTTP/1.1 response read from a stream: status line, header table and
// body (plain, chunked or delimited by the end of the connection), kept in
// one contiguous receive buffer so the body is read in place.
class HttpResponse
{
public:
    enum class Result {
        Success = 0,
        NoStatus = 2,          // missing or malformed status line
        BadHeaders = 3,        // malformed header block
        HeadersIncomplete = 4, // the connection failed or ended before the blank line
        BodyFailed = 5,        // the body ended before its Content-Length
        ChunkedBodyFailed = 6, // malformed or cut chunked body
        HeadersTooLarge = 7,   // header block (or a chunk or trailer line) over its bound
        BodyTooLarge = 8,      // body over its bound
    };

    // Bounds on what one response may make us hold: a hostile or broken peer
    // must not be able to take all memory with an endless answer.
    struct Limits
    {
        // The header block, status line included; also any one chunk-size or
        // trailer line.
        std::size_t MaxHeaderBytes = 64 * 1024;
        // Header lines, trailers included.
        std::size_t MaxHeaderCount = 100;
        // The body, decoded.
        std::size_t MaxBodyBytes = kDefaultMaxBodyBytes;
    };

    static constexpr std::size_t kHeaderReadSize = 2048;
    static constexpr std::size_t kDefaultBodyReadSize = 4096;
    // Room for the largest tree the service takes (a 32 MiB request) coming
    // back escaped the same way, with a margin.
    static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t { 64 } << 20;
    // Chunks above this size are refused as malformed: the length is text
    // from the peer and must not decide an allocation on its own.
    static constexpr std::size_t kMaxChunkSize = std::size_t { 1 } << 40;

    // Forgets the last response: status -1, no headers, empty body.
    void Reset();

    // Reads one response from `stream`, skipping interim 100 responses. Reads
    // of up to kHeaderReadSize bytes fill the header block and chunked bodies,
    // reads of `bodyReadSize` bodies with a length. A response over `limits`
    // stops the read at once (HeadersTooLarge, BodyTooLarge). Never throws but
    // std::bad_alloc.
    Result ReadFrom(ByteStream& stream, std::size_t bodyReadSize, const Limits& limits);
    Result ReadFrom(ByteStream& stream, std::size_t bodyReadSize = kDefaultBodyReadSize);

    Result LastResult() const { return m_Result; }
    // The numeric status, -1 until a status line was read.
    int StatusCode() const { return m_StatusCode; }
    const HttpHeaders& Headers() const { return m_Headers; }
    // Schemes (the first word) of the www-authenticate and proxy-authenticate values.
    const std::vector<std::string>& AuthSchemes() const { return m_AuthSchemes; }
    // The body inside the receive buffer; valid until the next Reset or read.
    std::string_view Body() const { return std::string_view(m_Buffer).substr(m_BodyOffset, m_BodyLength); }
    // The header block including the status line and the blank line.
    std::string_view HeaderBlock() const { return std::string_view(m_Buffer).substr(0, m_HeaderLength); }
    // True when the stream reported that the peer closed the connection.
    bool PeerClosed() const { return m_PeerClosed; }

private:
    // Appends up to `size` bytes from the stream; the stream's result.
    ssize_t ReadMore(ByteStream& stream, std::size_t size);
    // Reads until "\r\n" occurs at or after `from`; its offset, or npos when
    // the stream ends first or the line grows over MaxHeaderBytes (then
    // m_LineTooLong is set).
    std::size_t ReadLine(ByteStream& stream, std::size_t from);
    Result ParseHeaderBlock(std::size_t blockEnd);
    Result ReadChunkedBody(ByteStream& stream, std::size_t bodyStart);

    std::string m_Buffer;
    std::size_t m_HeaderLength = 0;
    int m_StatusCode = -1;
    std::size_t m_BodyOffset = 0;
    std::size_t m_BodyLength = 0;
    HttpHeaders m_Headers;
    std::vector<std::string> m_AuthSchemes;
    Result m_Result = Result::Success;
    bool m_PeerClosed = false;
    bool m_LineTooLong = false;
    Limits m_Limits;
};
