#include "service/HttpClient.h"

#include <algorithm>
#include <strings.h>

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsAccepted(int status)
{
    return (status >= 200 && status <= 206) || status == 304 || status == 305;
}

} // namespace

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

bool HttpClient::ConnectTo(const Url& url)
{
    if (!m_Socket.Connect(url.HostName(), url.Port()))
        return false;
    m_ConnectedHost = url.HostName();
    m_ConnectedPort = url.Port();
    return true;
}

bool HttpClient::SendRequest(const Url& url, const Settings& settings)
{
    if (!m_Socket.Write(BuildRequestText(url, settings)))
        return false;
    const std::size_t block = std::max<std::size_t>(settings.SendBlockSize, 1);
    for (std::size_t offset = 0; offset < settings.Body.size(); offset += block)
        if (!m_Socket.Write(settings.Body.substr(offset, block)))
            return false;
    return true;
}

bool HttpClient::Navigate(const Url& url, const Settings& settings)
{
    m_Response.Reset();
    m_Socket.Timeout(settings.TimeoutMs);
    // Plain HTTP only: there is no TLS layer under this client.
    if (!EqualsNoCase(url.Scheme(), "http"))
        return false;
    if (!m_Socket.IsConnected() || m_ConnectedHost != url.HostName() || m_ConnectedPort != url.Port())
        if (!ConnectTo(url))
            return false;

    Url current = url;
    for (int redirects = 0;; ++redirects) {
        // A redirected request is sent whole again, body included: a request
        // that announces a length and sends nothing would only stall the server.
        if (!SendRequest(current, settings) || m_Response.ReadFrom(m_Socket, settings.ReadBlockSize)
                != HttpResponse::Result::Success) {
            m_Socket.Close();
            return false;
        }
        const auto connection = m_Response.Headers().Find("Connection");
        if (m_Response.PeerClosed() || (connection && EqualsNoCase(*connection, "close")))
            m_Socket.Close();
        if (!settings.EvaluateStatus)
            return true;

        const int status = m_Response.StatusCode();
        if (IsAccepted(status))
            return true;
        if (status < 301 || status > 303 || !settings.FollowRedirects || redirects >= kMaxRedirects)
            break;

        const auto location = m_Response.Headers().Find("Location");
        if (!location)
            break;
        if (connection && !EqualsNoCase(*connection, "close") && !EqualsNoCase(*connection, "keep-alive"))
            break;
        const auto next = current.Resolve(*location);
        if (!next || !EqualsNoCase(next->Scheme(), "http"))
            break;
        if (!m_Socket.IsConnected() || m_ConnectedHost != next->HostName() || m_ConnectedPort != next->Port())
            if (!ConnectTo(*next))
                return false;
        current = *next;
    }
    m_Socket.Close();
    return false;
}
