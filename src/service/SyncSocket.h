#pragma once

#include "service/ByteStream.h"

#include <cstdint>
#include <mutex>
#include <string>

// A TCP/IPv4 client socket in non-blocking mode whose every wait is bounded:
// connecting waits at most kConnectTimeoutMs, each read and write at most the
// time-out. Reads and writes each hold their own lock, so one thread may read
// while another writes. Failures keep the errno value for diagnosis.
class SyncSocket : public ByteStream
{
public:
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
    void Close();

    ssize_t Read(char* data, std::size_t size) override;
    bool Write(std::string_view data) override;

    // Bound for each read and write wait, in milliseconds.
    void Timeout(int milliseconds) { m_TimeoutMs = milliseconds; }
    int Timeout() const { return m_TimeoutMs; }
    // errno of the last failure (ETIMEDOUT for a wait that ran out, ENOTCONN
    // without a socket), 0 if none.
    int LastError() const { return m_LastError; }

private:
    int m_Socket = -1;
    int m_TimeoutMs = kDefaultTimeoutMs;
    int m_LastError = 0;
    std::mutex m_ReadLock;
    std::mutex m_WriteLock;
};
