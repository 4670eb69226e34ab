#include "service/SyncSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = SyncSocket::Clock;

// Waits for `events` on `fd` until `deadline`; restarts after signals with
// the time that is left. Returns the revents, 0 on time-out, -1 on failure.
int WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Rounded up, so a wait that times out has really reached its deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return entry.revents;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

} // namespace

SyncSocket::Clock::time_point SyncSocket::WaitEnd(int milliseconds) const
{
    return std::min(Clock::now() + std::chrono::milliseconds(milliseconds), m_Deadline);
}

SyncSocket::~SyncSocket()
{
    Close();
}

void SyncSocket::Close()
{
    if (m_Socket >= 0) {
        ::close(m_Socket);
        m_Socket = -1;
    }
}

bool SyncSocket::Connect(const std::string& host, std::uint16_t port, int connectTimeoutMs)
{
    Close();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* found = nullptr;
        // The resolver bounds its own waits (resolv.conf timeout and attempts).
        const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (status != 0 || found == nullptr) {
            m_LastError = status == EAI_SYSTEM ? errno : EHOSTUNREACH;
            if (found != nullptr)
                ::freeaddrinfo(found);
            return false;
        }
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        m_LastError = errno;
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            m_LastError = errno;
            ::close(fd);
            return false;
        }
        const int ready = WaitFor(fd, POLLOUT, WaitEnd(connectTimeoutMs));
        int error = 0;
        socklen_t length = sizeof error;
        if (ready <= 0)
            error = ready == 0 ? ETIMEDOUT : errno;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            m_LastError = error;
            ::close(fd);
            return false;
        }
    }
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    m_Socket = fd;
    m_LastError = 0;
    return true;
}

ssize_t SyncSocket::Read(char* data, std::size_t size)
{
    std::lock_guard lock(m_ReadLock);
    if (m_Socket < 0) {
        m_LastError = ENOTCONN;
        return -1;
    }
    const auto deadline = WaitEnd(m_TimeoutMs);
    // A peer that keeps sending never makes us wait: check the deadline here too.
    if (Clock::now() >= m_Deadline) {
        m_LastError = ETIMEDOUT;
        return -1;
    }
    for (;;) {
        const ssize_t got = ::recv(m_Socket, data, size, 0);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_LastError = errno;
            return -1;
        }
        const int ready = WaitFor(m_Socket, POLLIN, deadline);
        if (ready <= 0) {
            m_LastError = ready == 0 ? ETIMEDOUT : errno;
            return -1;
        }
    }
}

bool SyncSocket::Write(std::string_view data)
{
    std::lock_guard lock(m_WriteLock);
    if (m_Socket < 0) {
        m_LastError = ENOTCONN;
        return false;
    }
    const auto deadline = WaitEnd(m_TimeoutMs);
    // A peer that keeps sending never makes us wait: check the deadline here too.
    if (Clock::now() >= m_Deadline) {
        m_LastError = ETIMEDOUT;
        return false;
    }
    while (!data.empty()) {
        // MSG_NOSIGNAL: a peer that went away is an error code, not SIGPIPE.
        const ssize_t sent = ::send(m_Socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_LastError = errno;
            return false;
        }
        const int ready = WaitFor(m_Socket, POLLOUT, deadline);
        if (ready <= 0) {
            m_LastError = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
    }
    return true;
}
