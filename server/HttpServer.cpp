#include "server/HttpServer.h"

#include "server/SoapResponse.h"
#include "server/Wsdl.h"

#include <httplib.h>

#include <sys/socket.h>

#include <charconv>
#include <ctime>
#include <fmt/format.h>
#include <stdexcept>

namespace server {
namespace detail {

// httplib listens with a backlog of 5, which overflows as soon as a few dozen
// clients connect at once: their handshakes are dropped and retried a second
// later, or reset. Linux lets a second listen() on the bound socket raise it.
class ListeningServer : public httplib::Server
{
public:
    bool SetBacklog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

// What the log line of the request being served on this worker thread says.
// The logger runs on the thread that served the request, right after the answer.
struct RequestState
{
    bool routed = false;
    Clock::time_point start;
    CallInfo info;
    std::size_t received = 0;
};

thread_local RequestState t_State;

constexpr const char* kXmlType = "text/xml; charset=utf-8";

std::string UtcNow()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void SetFault(httplib::Response& res, SoapFault::Code code, const std::string& reason)
{
    t_State.info.outcome = "fault: " + reason;
    res.status = 500;
    res.set_content(SoapResponse::Fault(code, reason), kXmlType);
}

// The Host header when it is a plain host[:port], for the WSDL's address.
bool IsPlainHost(const std::string& host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

bool AsksForWsdl(const httplib::Request& req)
{
    for (const auto& [key, value] : req.params) {
        if (key.size() == 4 && (key[0] | 0x20) == 'w' && (key[1] | 0x20) == 's' && (key[2] | 0x20) == 'd' &&
            (key[3] | 0x20) == 'l')
            return true;
    }
    return false;
}

} // namespace

HttpServer::HttpServer(std::shared_ptr<ZavurirService> service, Options options, std::shared_ptr<RequestLog> log)
    : m_Service(std::move(service)), m_Options(std::move(options)), m_Log(std::move(log)),
      m_Server(std::make_unique<detail::ListeningServer>())
{
    Configure();
}

HttpServer::~HttpServer()
{
    Stop();
}

void HttpServer::Configure()
{
    httplib::Server& server = *m_Server;
    const std::size_t threads = m_Options.threads == 0 ? 1 : m_Options.threads;
    // httplib takes ownership of the queue this factory makes.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_keep_alive_max_count(1);
    server.set_tcp_nodelay(true);
    const auto io = m_Options.ioTimeout.count();
    server.set_read_timeout(io / 1000, (io % 1000) * 1000);
    server.set_write_timeout(io / 1000, (io % 1000) * 1000);
    server.set_payload_max_length(m_Options.maxRequestBytes);

    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_State = RequestState{};
        t_State.routed = true;
        t_State.start = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Post(m_Options.path, [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
        const std::size_t limit = m_Options.maxRequestBytes;
        const std::string announced = req.get_header_value("Content-Length");
        std::size_t length = 0;
        auto [end, error] = std::from_chars(announced.data(), announced.data() + announced.size(), length);
        if (!announced.empty() && error == std::errc() && end == announced.data() + announced.size() && length > limit) {
            SetFault(res, SoapFault::Code::Client, fmt::format("The request body exceeds {} bytes", limit));
            return;
        }

        std::string body;
        const Clock::time_point deadline = t_State.start + m_Options.bodyDeadline;
        enum class Problem { None, TooLarge, TooSlow } problem = Problem::None;
        const bool read = reader([&](const char* data, std::size_t size) {
            if (body.size() + size > limit) {
                problem = Problem::TooLarge;
                return false;
            }
            if (Clock::now() > deadline) {
                problem = Problem::TooSlow;
                return false;
            }
            body.append(data, size);
            return true;
        });
        t_State.received = body.size();
        if (!read) {
            if (problem == Problem::TooLarge)
                SetFault(res, SoapFault::Code::Client, fmt::format("The request body exceeds {} bytes", limit));
            else if (problem == Problem::TooSlow)
                SetFault(res, SoapFault::Code::Client, "The request body took too long to arrive");
            else
                SetFault(res, SoapFault::Code::Client, "The request body could not be read");
            return;
        }
        ZavurirService::Reply reply = m_Service->Handle(body, t_State.info);
        if (m_Options.onCall)
            m_Options.onCall(t_State.info);
        res.status = reply.status;
        res.set_content(std::move(reply.body), kXmlType);
    });

    server.Get(m_Options.path, [this](const httplib::Request& req, httplib::Response& res) {
        if (!AsksForWsdl(req)) {
            res.set_content("ZizuzuzuZavurir: SOAP 1.1 service; its description is at ?WSDL\n", "text/plain; charset=utf-8");
            return;
        }
        std::string host = req.get_header_value("Host");
        if (!IsPlainHost(host))
            host = fmt::format("{}:{}", m_Options.host, m_Port);
        t_State.info.operation = "WSDL";
        res.set_content(Wsdl::Build(m_Service->Settings().serviceNamespace, "http://" + host + m_Options.path), kXmlType);
    });

    server.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
        // A fault the service itself wrote stays as it is.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 404 && req.path != m_Options.path) {
            res.set_content("Not found\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string reason;
        switch (res.status) {
        case 400: reason = "The HTTP request is malformed"; break;
        case 413: reason = "The request body is too large"; break;
        case 404:
        case 405: reason = "The service answers POST of SOAP requests and GET of ?WSDL only"; break;
        default: reason = fmt::format("The request failed with HTTP status {}", res.status); break;
        }
        SetFault(res, SoapFault::Code::Client, reason);
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SetFault(res, SoapFault::Code::Server, "The service failed to process the request");
    });

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        RequestState state = std::move(t_State);
        t_State = RequestState{};
        if (!m_Log)
            return;
        std::string elapsed = "-";
        if (state.routed)
            elapsed = fmt::format("{:.3f}ms",
                                  std::chrono::duration<double, std::milli>(Clock::now() - state.start).count());
        std::string path = req.path.empty() ? "-" : RequestLog::Clean(req.path, 100);
        m_Log->Write(fmt::format("{} {}:{} {} {} {} op={} user={} in={} out={} {} {}", UtcNow(),
                                 req.remote_addr.empty() ? "-" : req.remote_addr, req.remote_port,
                                 req.method.empty() ? "-" : RequestLog::Clean(req.method, 16), path, res.status,
                                 state.info.operation.empty() ? "-" : state.info.operation,
                                 state.info.user.empty() ? "-" : state.info.user, state.received, res.body.size(), elapsed,
                                 state.info.outcome.empty() ? "-" : RequestLog::Clean(state.info.outcome)));
    });
}

int HttpServer::Bind()
{
    if (m_Options.port == 0) {
        m_Port = m_Server->bind_to_any_port(m_Options.host);
    } else {
        m_Port = m_Server->bind_to_port(m_Options.host, m_Options.port) ? m_Options.port : -1;
    }
    if (m_Port <= 0)
        throw std::runtime_error(fmt::format("cannot listen on {}:{}", m_Options.host, m_Options.port));
    if (!m_Server->SetBacklog(m_Options.backlog))
        throw std::runtime_error(fmt::format("cannot set the listen backlog on {}:{}", m_Options.host, m_Port));
    return m_Port;
}

void HttpServer::Run()
{
    m_Server->listen_after_bind();
}

int HttpServer::Start()
{
    int port = Bind();
    m_Finished = false;
    m_Thread = std::thread([this] {
        Run();
        m_Finished = true;
    });
    return port;
}

void HttpServer::Stop()
{
    if (m_Thread.joinable()) {
        // stop() only acts on a running loop; wait until the thread got there or gave up.
        while (!m_Server->is_running() && !m_Finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_Server->stop();
        m_Thread.join();
    } else {
        m_Server->stop();
    }
}

} // namespace server
