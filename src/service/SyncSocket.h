#pragma once

#include "service/ByteStream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ssl_st;

// A TCP/IPv4 client socket in non-blocking mode whose every wait is bounded:
// connecting waits at most kConnectTimeoutMs, each read and write at most the
// time-out, and none past the deadline, if one is set. Reads and writes each hold their own lock, so one thread may read
// while another writes. Failures keep the errno value for diagnosis.
class SyncSocket : public ByteStream
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kDefaultTimeoutMs = 10000;

    SyncSocket() = default;
    ~SyncSocket() override;
    SyncSocket(const SyncSocket&) = delete;
    SyncSocket& operator=(const SyncSocket&) = delete;

    // Resolves `host` (a dotted IPv4 address is used as is, without a name
    // lookup; otherwise the first IPv4 address of the lookup) and connects,
    // closing any earlier connection first. False on failure (LastError set).
    bool Connect(const std::string& host, std::uint16_t port, int connectTimeoutMs = kConnectTimeoutMs);
    bool IsConnected() const { return m_Socket >= 0; }
    // Sends a TLS close when TLS is on, then closes the connection.
    void Close();

    // Starts TLS on the open connection and checks the server: its chain
    // against the authorities in `caFile` (PEM; the system's trust store when
    // empty), its certificate against `host`. Reads and writes then go
    // through TLS. On failure closes the connection, sets `reason` and
    // returns false.
    bool StartTls(const std::string& host, const std::string& caFile, std::string& reason);
    bool IsTls() const { return m_Tls != nullptr; }

    ssize_t Read(char* data, std::size_t size) override;
    bool Write(std::string_view data) override;

    // Bound for each read and write wait, in milliseconds.
    void Timeout(int milliseconds) { m_TimeoutMs = milliseconds; }
    int Timeout() const { return m_TimeoutMs; }
    // No wait (connect, read or write) lasts past `when`; Clock::time_point::max()
    // for none. A wait cut short fails with ETIMEDOUT.
    void Deadline(Clock::time_point when) { m_Deadline = when; }
    Clock::time_point Deadline() const { return m_Deadline; }
    // errno of the last failure (ETIMEDOUT for a wait that ran out, ENOTCONN
    // without a socket), 0 if none.
    int LastError() const { return m_LastError; }

private:
    // When a wait of `milliseconds` started now must end.
    Clock::time_point WaitEnd(int milliseconds) const;
    ssize_t ReadTls(char* data, std::size_t size, Clock::time_point deadline);
    bool WriteTls(std::string_view data, Clock::time_point deadline);
    // Waits for what OpenSSL's `error` asks for; -1 (LastError set) when it
    // is a failure or the wait runs out.
    int WaitForTls(int error, Clock::time_point deadline);

    struct TlsDeleter
    {
        void operator()(ssl_st* tls) const;
    };

    int m_Socket = -1;
    std::unique_ptr<ssl_st, TlsDeleter> m_Tls;
    int m_TimeoutMs = kDefaultTimeoutMs;
    int m_LastError = 0;
    Clock::time_point m_Deadline = Clock::time_point::max();
    std::mutex m_ReadLock;
    std::mutex m_WriteLock;
};
