#pragma once

#include "service/HttpResponse.h"
#include "service/SyncSocket.h"
#include "service/Url.h"

#include <cstddef>
#include <string>
#include <string_view>

// HTTP/1.1 client for one request-response exchange at a time over its own
// socket: builds the request text, sends it and the body, reads the response
// and evaluates its status, following redirects up to kMaxRedirects. The
// request (and its body, which carries the caller's credential) only ever
// goes to the origin (scheme, host, port) it was addressed to: a redirect to
// another origin fails.
class HttpClient
{
public:
    // Redirect chains longer than this fail: a loop must not hold the caller.
    static constexpr int kMaxRedirects = 10;

    // One request. The defaults are a GET with redirects followed and the
    // status evaluated, 10000 ms per send or receive wait, 4096-byte blocks.
    struct Settings
    {
        std::string Method = "GET";
        // Sent as is after the content type; each line ends with "\r\n".
        std::string ExtraHeaders;
        std::string ContentType;
        std::string_view Body;
        bool FollowRedirects = true;
        bool EvaluateStatus = true;
        int TimeoutMs = SyncSocket::kDefaultTimeoutMs;
        std::size_t SendBlockSize = 4096;
        std::size_t ReadBlockSize = HttpResponse::kDefaultBodyReadSize;
        // Bounds on the response: header block size and count, body size.
        HttpResponse::Limits Limits;
        // Bound on the whole exchange (connecting, redirects, every send and
        // read), in milliseconds; 0 for none.
        int DeadlineMs = 0;
        // For https: PEM file of the authorities the server's certificate is
        // checked against; the system's trust store when empty.
        std::string CaFile;
    };

    // Sends the request to `url` (scheme http, or https with the server's
    // certificate and name verified) and reads the response. True
    // when a response was read and its status accepted: 200 to 206, 304 or
    // 305 (any status with EvaluateStatus off). On failure the socket is
    // closed; StatusCode and Body still tell what came back, if anything.
    // Throws only std::bad_alloc.
    bool Navigate(const Url& url, const Settings& settings);

    // Closes the connection, if one is open; the last response stays readable.
    void Close() { m_Socket.Close(); }

    // Status of the last response, -1 when none was read.
    int StatusCode() const { return m_Response.StatusCode(); }
    const HttpResponse& Response() const { return m_Response; }
    std::string_view Body() const { return m_Response.Body(); }
    // errno of the socket's last failure, for diagnosis.
    int LastSocketError() const { return m_Socket.LastError(); }
    // Why the last Navigate failed, in words; empty after a success.
    const std::string& ErrorText() const { return m_ErrorText; }

    // Whether `a` and `b` name the same origin: scheme and host compared
    // case-insensitively, and the port.
    static bool SameOrigin(const Url& a, const Url& b);

    // The request line and headers for `url`, ending with the blank line.
    static std::string BuildRequestText(const Url& url, const Settings& settings);

private:
    bool ConnectTo(const Url& url, const Settings& settings);
    bool SendRequest(const Url& url, const Settings& settings);
    // Reads the response; on failure sets the error text and closes.
    bool ReadResponse(const Url& url, const Settings& settings);
    // Sets the error text, closes the socket and returns false.
    bool Fail(std::string reason);
    // The socket's last failure in words, naming the deadline when it ran out.
    std::string SocketFailure(const Settings& settings) const;

    SyncSocket m_Socket;
    HttpResponse m_Response;
    std::string m_ConnectedHost;
    std::uint16_t m_ConnectedPort = 0;
    bool m_ConnectedTls = false;
    std::string m_ErrorText;
};
