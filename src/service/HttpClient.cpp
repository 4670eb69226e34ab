/*
 * Sends one request over a reused or fresh connection and reads the answer, following same-origin
 * redirects. Navigate clears the last response and error, sets the per-wait timeout and an
 * absolute deadline, then loops: SendRequest writes BuildRequestText and the body, ReadResponse
 * turns HttpResponse's result into error text, and the status decides success, failure or another
 * round. m_ConnectedHost, m_ConnectedPort and m_ConnectedTls are set only by ConnectTo and tell
 * Navigate whether the open socket can be reused. Every failure leaves through Fail, so a false
 * result always leaves the socket closed and the next call reconnects.
 */
#include "service/HttpClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace {

// Unequal lengths never match, so "http" against "https" is false without calling strncasecmp.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The statuses Navigate accepts: 204 and 304 pass, while 301 to 303 are handled as redirects by
// the caller and 404 fails.
bool IsAccepted(int status)
{
    return (status >= 200 && status <= 206) || status == 304 || status == 305;
}

} // namespace

// The path and ExtraInfo are joined unseparated, e.g. "/a" and "?x=1" with GET give "GET /a?x=1
// HTTP/1.1". Content-Length appears only for a non-empty body, and ExtraHeaders is pasted
// verbatim, so it must already end each line with CRLF.
std::string HttpClient::BuildRequestText(const Url& url, const Settings& settings)
{
    std::string text;
    text.reserve(256 + url.Path().size() + url.ExtraInfo().size() + settings.ExtraHeaders.size());
    text += settings.Method;
    text += ' ';
    text += url.Path();
    text += url.ExtraInfo();
    text += " HTTP/1.1\r\n";
    if (!settings.Body.empty()) {
        text += "Content-Length: ";
        text += std::to_string(settings.Body.size());
        text += "\r\n";
    }
    if (!settings.ContentType.empty()) {
        text += "Content-Type:";
        text += settings.ContentType;
        text += "\r\n";
    }
    text += settings.ExtraHeaders;
    text += "Host: ";
    text += url.HostName();
    text += "\r\nUser-Agent: Microsoft-ATL-Native/7.00\r\n\r\n";
    return text;
}

bool HttpClient::SameOrigin(const Url& a, const Url& b)
{
    return EqualsNoCase(a.Scheme(), b.Scheme()) && EqualsNoCase(a.HostName(), b.HostName()) && a.Port() == b.Port();
}

// Closing here clears IsConnected, which is what makes the next Navigate connect again instead of
// reusing a broken connection.
bool HttpClient::Fail(std::string reason)
{
    m_ErrorText = std::move(reason);
    m_Socket.Close();
    return false;
}

// Both the per-wait timeout and the overall deadline show up as ETIMEDOUT; it is reported as the
// deadline only when one was set and the clock has passed it.
std::string HttpClient::SocketFailure(const Settings& settings) const
{
    const int error = m_Socket.LastError();
    if (error == ETIMEDOUT && settings.DeadlineMs > 0 && SyncSocket::Clock::now() >= m_Socket.Deadline())
        return "the call took longer than its deadline of " + std::to_string(settings.DeadlineMs) + " ms";
    if (error == ETIMEDOUT)
        return "no progress within " + std::to_string(settings.TimeoutMs) + " ms";
    return std::strerror(error);
}

// The connection state is recorded only after the TCP connect and, for https, the TLS handshake
// both succeed, so a half-open attempt is never mistaken for a reusable connection.
bool HttpClient::ConnectTo(const Url& url, const Settings& settings)
{
    const std::string where = url.HostName() + ":" + std::to_string(url.Port());
    if (!m_Socket.Connect(url.HostName(), url.Port()))
        return Fail("cannot connect to " + where + ": " + SocketFailure(settings));
    const bool tls = EqualsNoCase(url.Scheme(), "https");
    std::string reason;
    if (tls && !m_Socket.StartTls(url.HostName(), settings.CaFile, reason))
        return Fail("cannot open a secure connection to " + where + ": " + reason);
    m_ConnectedHost = url.HostName();
    m_ConnectedPort = url.Port();
    m_ConnectedTls = tls;
    return true;
}

bool HttpClient::SendRequest(const Url& url, const Settings& settings)
{
    if (!m_Socket.Write(BuildRequestText(url, settings)))
        return false;
    // At least 1, so a SendBlockSize of 0 cannot loop forever at offset 0. A 10000-byte body with
    // 4096-byte blocks is written as 4096, 4096 and 1808 bytes.
    const std::size_t block = std::max<std::size_t>(settings.SendBlockSize, 1);
    for (std::size_t offset = 0; offset < settings.Body.size(); offset += block)
        if (!m_Socket.Write(settings.Body.substr(offset, block)))
            return false;
    return true;
}

bool HttpClient::ReadResponse(const Url& url, const Settings& settings)
{
    using Result = HttpResponse::Result;
    const Result result = m_Response.ReadFrom(m_Socket, settings.ReadBlockSize, settings.Limits);
    const std::string from = " from " + url.HostName() + ":" + std::to_string(url.Port());
    switch (result) {
    case Result::Success:
        return true;
    case Result::HeadersTooLarge:
        return Fail("the answer" + from + " has more than " + std::to_string(settings.Limits.MaxHeaderCount)
                    + " header lines or more than " + std::to_string(settings.Limits.MaxHeaderBytes)
                    + " bytes of headers");
    case Result::BodyTooLarge:
        return Fail("the answer" + from + " is larger than the limit of " + std::to_string(settings.Limits.MaxBodyBytes)
                    + " bytes");
    case Result::NoStatus:
        return Fail("the answer" + from + " has no valid status line");
    case Result::BadHeaders:
        return Fail("the answer" + from + " has a malformed header block");
    default:
        break;
    }
    // For a cut-off answer the socket's failure is named unless the peer closed cleanly without a
    // timeout.
    const bool timedOut = m_Socket.LastError() == ETIMEDOUT;
    if (result == Result::HeadersIncomplete)
        return Fail("no complete answer" + from + ": "
                    + (timedOut || !m_Response.PeerClosed() ? SocketFailure(settings) : "the connection was closed"));
    return Fail("the answer's body" + from + " was cut short: "
                + (timedOut || !m_Response.PeerClosed() ? SocketFailure(settings) : "the connection was closed"));
}

bool HttpClient::Navigate(const Url& url, const Settings& settings)
{
    m_Response.Reset();
    m_ErrorText.clear();
    m_Socket.Timeout(settings.TimeoutMs);
    // Computed once per call, so the deadline bounds every redirect round together; with
    // DeadlineMs 0 it is the largest time point and never fires.
    m_Socket.Deadline(settings.DeadlineMs > 0
                          ? SyncSocket::Clock::now() + std::chrono::milliseconds(settings.DeadlineMs)
                          : SyncSocket::Clock::time_point::max());
    const bool tls = EqualsNoCase(url.Scheme(), "https");
    if (!tls && !EqualsNoCase(url.Scheme(), "http"))
        return Fail("the scheme \"" + url.Scheme() + "\" is not supported");
    // Reused only when host, port and TLS all match the open connection.
    if (!m_Socket.IsConnected() || m_ConnectedHost != url.HostName() || m_ConnectedPort != url.Port()
        || m_ConnectedTls != tls)
        if (!ConnectTo(url, settings))
            return false;

    Url current = url;
    for (int redirects = 0;; ++redirects) {
        // A redirected request is sent whole again, body included: a request
        // that announces a length and sends nothing would only stall the server.
        // It never leaves the first origin (checked below).
        if (!SendRequest(current, settings))
            return Fail("cannot send the request to " + current.HostName() + ":" + std::to_string(current.Port())
                        + ": " + SocketFailure(settings));
        if (!ReadResponse(current, settings))
            return false;
        // Closing as soon as the server signals it makes a later round or call reconnect rather
        // than write to a connection the server is dropping.
        const auto connection = m_Response.Headers().Find("Connection");
        if (m_Response.PeerClosed() || (connection && EqualsNoCase(*connection, "close")))
            m_Socket.Close();
        if (!settings.EvaluateStatus)
            return true;

        const int status = m_Response.StatusCode();
        if (IsAccepted(status))
            return true;
        const std::string refused = "HTTP status " + std::to_string(status) + " refused";
        // Only 301, 302 and 303 are followed; 300, 307 and 308 fail like any other unaccepted
        // status.
        if (status < 301 || status > 303 || !settings.FollowRedirects)
            return Fail(refused);
        // Counts redirects already followed, so with kMaxRedirects at 10 the eleventh redirect
        // answer fails.
        if (redirects >= kMaxRedirects)
            return Fail(refused + ": more than " + std::to_string(kMaxRedirects) + " redirects");

        const auto location = m_Response.Headers().Find("Location");
        if (!location)
            return Fail(refused + ": the redirect has no Location");
        if (connection && !EqualsNoCase(*connection, "close") && !EqualsNoCase(*connection, "keep-alive"))
            return Fail(refused + ": unknown Connection value \"" + std::string(*connection) + "\"");
        // Resolved against the current URL, so a relative Location works; the origin check
        // compares with the first URL, not the current one.
        const auto next = current.Resolve(*location);
        if (!next)
            return Fail(refused + ": the redirect Location does not parse");
        // The body holds the security token: it must not reach anyone else.
        if (!SameOrigin(*next, url))
            return Fail(refused + ": the redirect leads to another origin (" + next->Scheme() + "://"
                        + next->HostName() + ":" + std::to_string(next->Port()) + "), which is never sent the request");
        // The socket may have been closed above on Connection: close, in which case this
        // reconnects even to the same host.
        if (!m_Socket.IsConnected() || m_ConnectedHost != next->HostName() || m_ConnectedPort != next->Port())
            if (!ConnectTo(*next, settings))
                return false;
        current = *next;
    }
}
