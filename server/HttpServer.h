#pragma once

#include "server/RequestLog.h"
#include "server/ZavurirService.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace server {

namespace detail {
class ListeningServer;
}

// Serves the service over HTTP/1.1 with cpp-httplib: POST of SOAP requests to
// the service path, GET of the WSDL at "?WSDL". Every connection carries one
// request and is closed after the answer (the client opens one per call), so
// no idle connection holds a worker. Bodies are bounded in size and in total
// read time; whatever goes wrong with a request, the answer is a SOAP fault
// with status 500 and the server keeps serving.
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
        // The longest wait for any single read or write on a connection.
        std::chrono::milliseconds ioTimeout{ 10000 };
        // The longest time the whole request body may take to arrive.
        std::chrono::milliseconds bodyDeadline{ 60000 };
        std::size_t threads = 16;
        // Connections the system queues before the server accepts them.
        int backlog = 1024;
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
    // Serves until Stop; Bind must have succeeded.
    void Run();
    // Bind, then Run on a thread of its own; returns the port.
    int Start();
    // Stops accepting, lets requests under way finish, joins the thread. Idempotent.
    void Stop();

    int Port() const { return m_Port; }

private:
    void Configure();

    std::shared_ptr<ZavurirService> m_Service;
    Options m_Options;
    std::shared_ptr<RequestLog> m_Log;
    std::unique_ptr<detail::ListeningServer> m_Server;
    std::thread m_Thread;
    std::atomic<bool> m_Finished{ false };
    int m_Port = 0;
};

} // namespace server
