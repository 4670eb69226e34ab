#include "support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr int kSliceMs = 20;
// A request that takes longer than this to arrive is abandoned.
constexpr auto kRequestPatience = std::chrono::seconds(10);

std::size_t ContentLength(std::string_view headers)
{
    std::size_t position = 0;
    while ((position = headers.find("\r\n", position)) != std::string_view::npos) {
        position += 2;
        constexpr std::string_view kName = "content-length:";
        if (headers.size() - position >= kName.size()
            && strncasecmp(headers.data() + position, kName.data(), kName.size()) == 0)
            return std::stoul(std::string(headers.substr(position + kName.size(), 20)));
    }
    return 0;
}

} // namespace

ScriptedHttpServer::ScriptedHttpServer()
{
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Listener < 0)
        throw std::runtime_error("cannot create the test server socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_Listener, 16) != 0
        || ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_Listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Run(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    m_Stop = true;
    m_Thread.join();
    ::close(m_Listener);
}

void ScriptedHttpServer::Add(Reply reply)
{
    std::lock_guard lock(m_Lock);
    m_Script.push_back(Entry { std::move(reply), {} });
}

void ScriptedHttpServer::Add(Endless endless)
{
    std::lock_guard lock(m_Lock);
    Reply head { std::move(endless.Head), true, false };
    endless.Head.clear();
    m_Script.push_back(Entry { std::move(head), std::move(endless) });
}

std::string ScriptedHttpServer::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + std::string(path);
}

std::vector<std::string> ScriptedHttpServer::Requests() const
{
    std::lock_guard lock(m_Lock);
    return m_Requests;
}

std::string ScriptedHttpServer::Response(int status, std::string_view body, std::string_view extraHeaders,
                                         std::string_view reason)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Type: text/xml\r\n"
        + std::string(extraHeaders) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"
        + std::string(body);
}

ScriptedHttpServer::Entry ScriptedHttpServer::NextReply()
{
    std::lock_guard lock(m_Lock);
    if (!m_Script.empty()) {
        m_Last = std::move(m_Script.front());
        m_Script.pop_front();
        m_HasLast = true;
    }
    return m_HasLast ? m_Last : Entry { Reply { {}, true, false }, {} };
}

void ScriptedHttpServer::Run()
{
    while (!m_Stop) {
        pollfd entry { m_Listener, POLLIN, 0 };
        if (::poll(&entry, 1, kSliceMs) <= 0)
            continue;
        const int connection = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++m_Connections;
        // A client that stops reading must not hold the server thread forever.
        timeval patience { 5, 0 };
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        Serve(connection);
        ::close(connection);
    }
}

bool ScriptedHttpServer::ReadRequest(int connection, std::string& request)
{
    const auto deadline = std::chrono::steady_clock::now() + kRequestPatience;
    std::size_t needed = std::string::npos;
    while (!m_Stop && std::chrono::steady_clock::now() < deadline) {
        if (needed == std::string::npos) {
            const std::size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos)
                needed = end + 4 + ContentLength(std::string_view(request).substr(0, end + 2));
        }
        if (needed != std::string::npos && request.size() >= needed)
            return true;
        pollfd entry { connection, POLLIN, 0 };
        if (::poll(&entry, 1, kSliceMs) <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
}

bool ScriptedHttpServer::SendAll(int connection, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        m_BytesSent += static_cast<std::size_t>(sent);
    }
    return true;
}

void ScriptedHttpServer::Serve(int connection)
{
    std::string pending;
    for (;;) {
        std::string request = std::move(pending);
        pending.clear();
        if (!ReadRequest(connection, request))
            return;
        const std::size_t end = request.find("\r\n\r\n");
        const std::size_t length = end + 4 + ContentLength(std::string_view(request).substr(0, end + 2));
        pending = request.substr(length);
        request.resize(length);
        {
            std::lock_guard lock(m_Lock);
            m_Requests.push_back(request);
        }
        const Entry next = NextReply();
        const Reply& reply = next.reply;
        if (reply.NeverAnswer) {
            // Hold the connection until the client gives up or the server stops.
            while (!m_Stop) {
                pollfd entry { connection, POLLIN, 0 };
                if (::poll(&entry, 1, kSliceMs) > 0) {
                    char buffer[4096];
                    if (::recv(connection, buffer, sizeof buffer, 0) <= 0)
                        return;
                }
            }
            return;
        }
        if (!SendAll(connection, reply.Bytes))
            return;
        if (const Endless& tail = next.tail; !tail.Repeat.empty()) {
            for (std::size_t sent = 0; !m_Stop && sent < tail.Cap; sent += tail.Repeat.size()) {
                if (!SendAll(connection, tail.Repeat))
                    return;
                if (tail.PauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(tail.PauseMs));
            }
            return;
        }
        if (reply.CloseAfter)
            return;
    }
}

} // namespace testing_support
