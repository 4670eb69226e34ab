#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace testing_support {

// A TLS front on 127.0.0.1 (ephemeral port) for a plain HTTP server on
// 127.0.0.1: it decrypts each connection and relays its bytes both ways. Its
// certificate authority and its server certificate (for `hostName` only) are
// made when it starts, in memory; nothing is read from or kept on disk.
class TlsRelay
{
public:
    TlsRelay(std::uint16_t backendPort, const std::string& hostName);
    ~TlsRelay();
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;

    std::uint16_t Port() const { return m_Port; }
    // "https://<host>:<port>" followed by `path`.
    std::string Url(std::string_view host, std::string_view path = "/WEBService/ZizuzuzuZavurir.asmx") const;
    // The authority's certificate as PEM, for a CA file.
    const std::string& AuthorityPem() const { return m_AuthorityPem; }
    // Connections whose handshake completed.
    int Handshakes() const { return m_Handshakes.load(); }

private:
    struct Tls;
    void Run();
    void Relay(int client);

    std::unique_ptr<Tls> m_Tls;
    std::string m_AuthorityPem;
    std::uint16_t m_BackendPort;
    int m_Listener = -1;
    std::uint16_t m_Port = 0;
    std::atomic<bool> m_Stop { false };
    std::atomic<int> m_Handshakes { 0 };
    std::thread m_Thread;
};

} // namespace testing_support
