#pragma once

#include "server/RequestLog.h"
#include "server/ZavurirService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace server {

namespace detail {
class HttpEngine;
}

// Serves the service over HTTP/1.1 (or HTTPS) with libmicrohttpd: POST of SOAP
// requests to the service path, GET of the WSDL at "?WSDL". One event thread
// reads and writes every connection, so a waiting or slow connection holds no
// thread; a request whose body is complete is handed to a small pool of
// workers and its connection waits, suspended, for the answer. Every
// connection carries one request and is closed after the answer (the client
// opens one per call). Headers must arrive within a deadline, the whole
// request within another; header bytes and count, body size and connections
// per client address are bounded. Whatever goes wrong with a request, the
// answer is a SOAP fault with status 500 (or the connection is closed) and the
// server keeps serving.
class HttpServer
{
public:
    struct Options
    {
        std::string host = "127.0.0.1";
        // 0 lets the system pick a free port.
        int port = 0;
        std::string path = "/WEBService/ZizuzuzuZavurir.asmx";
        std::size_t maxRequestBytes = 32u << 20;
        // The longest a connection may stay silent, reading or writing.
        std::chrono::milliseconds ioTimeout{ 10000 };
        // The longest time from connecting until the request headers are in.
        std::chrono::milliseconds headerDeadline{ 10000 };
        // The longest time from connecting until the whole request body is in.
        std::chrono::milliseconds bodyDeadline{ 60000 };
        // Header bytes (request line included) and header lines per request.
        std::size_t maxHeaderBytes = 16384;
        std::size_t maxHeaders = 64;
        // Workers that run SOAP calls.
        std::size_t threads = 8;
        // Open connections in all and from one client address.
        unsigned maxConnections = 4096;
        unsigned maxConnectionsPerAddress = 64;
        // Connections the system queues before the server accepts them.
        int backlog = 1024;
        // How long Stop lets requests under way finish before abandoning them.
        std::chrono::milliseconds shutdownGrace{ 5000 };
        // PEM text of the certificate (chain) and its private key; both set means HTTPS.
        std::string tlsCertificate;
        std::string tlsKey;
        // Called for every handled SOAP call before its answer is written, so an
        // observer (a test counting calls) never races the client.
        std::function<void(const CallInfo&)> onCall;
    };

    HttpServer(std::shared_ptr<ZavurirService> service, Options options, std::shared_ptr<RequestLog> log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket and returns the port. Throws std::runtime_error.
    int Bind();
    // Serves until Stop; Bind must have succeeded. Throws std::runtime_error
    // when serving cannot start (a bad certificate, for one).
    void Run();
    // Bind, then serve in the background; returns the port.
    int Start();
    // Stops accepting at once, lets requests under way finish for at most the
    // shutdown grace, closes whatever is left and returns; true when nothing
    // had to be abandoned (an abandoned call may still be running in a worker,
    // which keeps what it uses alive). Idempotent.
    bool Stop();

    int Port() const { return m_Port; }

private:
    std::shared_ptr<detail::HttpEngine> m_Engine;
    int m_Port = 0;
};

} // namespace server
