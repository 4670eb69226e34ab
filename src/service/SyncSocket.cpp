#include "service/SyncSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <climits>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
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

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone. Hold the signal back for this thread while TLS writes and
// swallow one that became pending, so a closed connection is an error code.
class SigPipeGuard
{
public:
    SigPipeGuard()
    {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_WasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Old);
    }
    ~SigPipeGuard()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_WasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now { 0, 0 };
            sigtimedwait(&m_Pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
    }
    SigPipeGuard(const SigPipeGuard&) = delete;
    SigPipeGuard& operator=(const SigPipeGuard&) = delete;

private:
    sigset_t m_Pipe;
    sigset_t m_Old;
    bool m_WasPending = false;
};

} // namespace

void SyncSocket::TlsDeleter::operator()(ssl_st* tls) const
{
    SSL_free(tls);
}

namespace {

std::string OpenSslReason()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return "no reason given";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// A client context trusting the authorities in `caFile`, or the system's
// trust store when it is empty. The system's store costs a parse of every
// certificate in it, so that context is made once per process and shared
// (OpenSSL allows that once it is set up); a CA file is read afresh for each
// connection, so a replaced file takes effect at once.
std::shared_ptr<SSL_CTX> NewClientContext(const std::string& caFile, std::string& reason)
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) {
        reason = "cannot set up TLS: " + OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // A peer that closes without a TLS goodbye ends the stream like plain TCP.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    const bool loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(context.get()) == 1
                                       : SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) == 1;
    if (!loaded) {
        reason = caFile.empty() ? "cannot read the system's trust store: " + OpenSslReason()
                                : "cannot read the CA file " + caFile + ": " + OpenSslReason();
        return nullptr;
    }
    return context;
}

std::shared_ptr<SSL_CTX> ClientContext(const std::string& caFile, std::string& reason)
{
    if (!caFile.empty())
        return NewClientContext(caFile, reason);
    static std::mutex lock;
    static std::shared_ptr<SSL_CTX> system;
    std::lock_guard guard(lock);
    if (!system)
        system = NewClientContext(caFile, reason);
    return system;
}

} // namespace

bool SyncSocket::StartTls(const std::string& host, const std::string& caFile, std::string& reason)
{
    ERR_clear_error();
    std::shared_ptr<SSL_CTX> context = ClientContext(caFile, reason);
    if (!context) {
        Close();
        m_LastError = EPROTO;
        return false;
    }
    std::unique_ptr<ssl_st, TlsDeleter> tls(SSL_new(context.get()));
    if (!tls || SSL_set_fd(tls.get(), m_Socket) != 1) {
        reason = "cannot set up TLS: " + OpenSslReason();
        Close();
        m_LastError = EPROTO;
        return false;
    }
    // The certificate must name the host we asked for: an address literal
    // against the certificate's addresses, a name against its names.
    in6_addr ignored {};
    const bool literal = ::inet_pton(AF_INET, host.c_str(), &ignored) == 1 || ::inet_pton(AF_INET6, host.c_str(), &ignored) == 1;
    const bool named = literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls.get()), host.c_str()) == 1
                               : SSL_set_tlsext_host_name(tls.get(), host.c_str()) == 1 && SSL_set1_host(tls.get(), host.c_str()) == 1;
    if (!named) {
        reason = "cannot set up TLS for " + host + ": " + OpenSslReason();
        Close();
        m_LastError = EPROTO;
        return false;
    }
    const auto deadline = WaitEnd(kConnectTimeoutMs);
    SigPipeGuard guard;
    for (;;) {
        const int result = SSL_connect(tls.get());
        if (result == 1)
            break;
        const int error = SSL_get_error(tls.get(), result);
        int ready = -2;
        if (error == SSL_ERROR_WANT_READ)
            ready = WaitFor(m_Socket, POLLIN, deadline);
        else if (error == SSL_ERROR_WANT_WRITE)
            ready = WaitFor(m_Socket, POLLOUT, deadline);
        if (ready > 0)
            continue;
        const long verified = SSL_get_verify_result(tls.get());
        if (ready == 0)
            reason = "the TLS handshake with " + host + " did not finish in time";
        else if (verified != X509_V_OK)
            reason = "the certificate of " + host + " is not trusted: " + X509_verify_cert_error_string(verified);
        else
            reason = "the TLS handshake with " + host + " failed: " + OpenSslReason();
        ERR_clear_error();
        Close();
        m_LastError = ready == 0 ? ETIMEDOUT : EPROTO;
        return false;
    }
    m_Tls = std::move(tls);
    return true;
}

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
    if (m_Tls) {
        SigPipeGuard guard;
        SSL_shutdown(m_Tls.get());
        ERR_clear_error();
        m_Tls.reset();
    }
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
    if (m_Tls)
        return ReadTls(data, size, deadline);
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
    if (m_Tls)
        return WriteTls(data, deadline);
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

int SyncSocket::WaitForTls(int error, Clock::time_point deadline)
{
    int ready;
    if (error == SSL_ERROR_WANT_READ)
        ready = WaitFor(m_Socket, POLLIN, deadline);
    else if (error == SSL_ERROR_WANT_WRITE)
        ready = WaitFor(m_Socket, POLLOUT, deadline);
    else {
        m_LastError = error == SSL_ERROR_SYSCALL && errno != 0 ? errno : EPROTO;
        ERR_clear_error();
        return -1;
    }
    if (ready <= 0) {
        m_LastError = ready == 0 ? ETIMEDOUT : errno;
        return -1;
    }
    return ready;
}

ssize_t SyncSocket::ReadTls(char* data, std::size_t size, Clock::time_point deadline)
{
    for (;;) {
        const int got = SSL_read(m_Tls.get(), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (got > 0)
            return got;
        const int error = SSL_get_error(m_Tls.get(), got);
        if (error == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (WaitForTls(error, deadline) < 0)
            return -1;
    }
}

bool SyncSocket::WriteTls(std::string_view data, Clock::time_point deadline)
{
    SigPipeGuard guard;
    while (!data.empty()) {
        const int sent = SSL_write(m_Tls.get(), data.data(), static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX)));
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (WaitForTls(SSL_get_error(m_Tls.get(), sent), deadline) < 0)
            return false;
    }
    return true;
}
