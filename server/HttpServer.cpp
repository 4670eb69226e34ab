/*
 * Serves the SOAP service over HTTP or HTTPS with libmicrohttpd. HttpEngine binds the listening
 * socket and runs the library's internal event thread. Each request gets an Exchange: Begin checks
 * headers and answers GET and errors at once, and Handle collects a POST body. Dispatch then
 * suspends the connection and hands the call to a WorkerPool thread, which stores the reply and
 * resumes the connection; the event thread's next Handle call queues the answer. A keeper thread
 * cuts connections that miss their header or body deadline, Stop drains within a grace and
 * abandons unfinished calls, and Completed writes one log line per request.
 */
#include "server/HttpServer.h"

#include "server/SoapResponse.h"
#include "server/Wsdl.h"

#include <microhttpd.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace server {
namespace detail {

using Clock = std::chrono::steady_clock;

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

// Second-resolution UTC time for the log line. gmtime_r is used because several threads may format
// at once.
std::string UtcNow()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The Host header when it is a plain host[:port], for the WSDL's address.
bool IsPlainHost(const std::string& host)
{
    // An empty or over-long Host, or one with any character outside this set, makes Begin fall
    // back to the configured host and bound port.
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

bool IsWsdl(const char* key)
{
    // OR-ing 0x20 lower-cases ASCII letters, so "WSDL", "wsdl" and "WsDl" all match. For each of
    // these positions, only the upper- and lower-case letter map to the expected value.
    return key != nullptr && std::strlen(key) == 4 && (key[0] | 0x20) == 'w' && (key[1] | 0x20) == 's' &&
           (key[2] | 0x20) == 'd' && (key[3] | 0x20) == 'l';
}

// Returns the numeric address text and sets `port`. For a null address or a family other than
// IPv4/IPv6, the result is "-" with port 0. Bind also uses this just to read back the bound port.
std::string Describe(const sockaddr* address, unsigned& port)
{
    char text[INET6_ADDRSTRLEN] = "-";
    port = 0;
    if (address == nullptr)
        return text;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    return text;
}

// One request, from its headers to its log line. The event thread owns it;
// a worker running its call shares it, and the two meet under `mutex`.
struct Exchange
{
    // Reading until the body is complete, Working while a worker runs the call, then Answered once
    // the event thread queues the reply. Abandoned is set when Stop or Completed gives up on a
    // call still Working.
    enum class Step { Reading, Working, Answered, Abandoned };
    enum class Problem { None, TooLarge, TooSlow };

    MHD_Connection* connection = nullptr;
    Clock::time_point connected;
    Clock::time_point headersIn;
    std::string method;
    std::string path;
    std::string remote;
    unsigned remotePort = 0;
    bool soap = false;
    Problem problem = Problem::None;
    std::string body;
    // Counts every body byte, even those dropped after a problem. `status` stays 0 until an answer
    // is queued, and the log prints "-" for it.
    std::size_t received = 0;
    int status = 0;
    std::size_t sent = 0;

    std::mutex mutex;
    Step step = Step::Reading;
    // Set once the worker has resumed the connection with its answer.
    bool resumed = false;
    // Written by the worker under `mutex` just before it resumes the connection. Handle reads them
    // on the event thread after the resume.
    CallInfo info;
    ZavurirService::Reply reply;
};

// A connection as the deadline keeper sees it.
struct Tracked
{
    // Descriptor the keeper shuts down; it is -1 when the library gave none.
    int fd = -1;
    Clock::time_point connected;
    bool headersIn = false;
    // While `working`, the deadline keeper leaves the connection alone. `cut` stops it from
    // shutting the same socket twice.
    bool working = false;
    bool cut = false;
};

// Workers that run SOAP calls. They hold the pool's state themselves, so a
// worker still busy with an abandoned call can be let go.
class WorkerPool
{
public:
    // Each thread holds its own shared_ptr to State, so a detached worker still running after
    // Finish keeps the queue and counters alive.
    explicit WorkerPool(std::size_t threads) : m_State(std::make_shared<State>())
    {
        for (std::size_t i = 0; i < threads; ++i)
            m_Threads.emplace_back([state = m_State] { Work(*state); });
    }

    void Post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_State->mutex);
            // The job is queued under the lock, and one waiting worker is woken after the lock is
            // released.
            m_State->jobs.push_back(std::move(job));
        }
        m_State->wake.notify_one();
    }

    // Drops jobs not yet begun, waits up to `grace` for the running ones and
    // lets go of the workers still busy after that; true when all finished.
    bool Finish(std::chrono::milliseconds grace)
    {
        std::unique_lock lock(m_State->mutex);
        m_State->stopping = true;
        m_State->jobs.clear();
        m_State->wake.notify_all();
        // Succeeds only when every thread has passed its loop and counted itself in `exited`. If
        // the grace runs out, the busy threads are detached rather than joined.
        const bool all = m_State->idle.wait_for(lock, grace, [&] { return m_State->exited == m_Threads.size(); });
        lock.unlock();
        for (std::thread& thread : m_Threads) {
            if (all)
                thread.join();
            else
                thread.detach();
        }
        m_Threads.clear();
        return all;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        std::size_t exited = 0;
    };

    static void Work(State& state)
    {
        // The lock is held except while a job runs. `stopping` is checked before a job is taken,
        // so after Finish no queued job starts.
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.wake.wait(lock, [&] { return state.stopping || !state.jobs.empty(); });
            if (state.stopping)
                break;
            std::function<void()> job = std::move(state.jobs.front());
            state.jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        ++state.exited;
        state.idle.notify_all();
    }

    std::shared_ptr<State> m_State;
    std::vector<std::thread> m_Threads;
};

class HttpEngine
{
public:
    HttpEngine(std::shared_ptr<ZavurirService> service, HttpServer::Options options, std::shared_ptr<RequestLog> log)
        : m_Service(std::move(service)), m_Options(std::move(options)), m_Log(std::move(log))
    {
    }

    // Stop does not close the listening socket if the server never served, so the socket is closed
    // here too.
    ~HttpEngine()
    {
        Stop();
        if (m_ListenFd >= 0)
            ::close(m_ListenFd);
    }

    int Bind();
    void Serve();
    void WaitUntilStopped()
    {
        std::unique_lock lock(m_StateMutex);
        m_StateChanged.wait(lock, [&] { return m_Stopped; });
    }
    bool Stop();

private:
    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* data, std::size_t* size, void** context);
    static void OnCompleted(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code);
    static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);

    MHD_Result Handle(MHD_Connection* connection, const char* url, const char* method, const char* data,
                      std::size_t* size, void** context);
    MHD_Result Begin(MHD_Connection* connection, const char* url, const char* method, void** context);
    MHD_Result Answer(Exchange& exchange, int status, const std::string& body, const char* type);
    MHD_Result Fault(Exchange& exchange, SoapFault::Code code, const std::string& reason);
    void Dispatch(const std::shared_ptr<Exchange>& exchange);
    void Completed(MHD_Connection* connection, MHD_RequestTerminationCode code);
    void KeepDeadlines();
    Tracked* Find(MHD_Connection* connection);

    std::shared_ptr<ZavurirService> m_Service;
    HttpServer::Options m_Options;
    std::shared_ptr<RequestLog> m_Log;
    int m_ListenFd = -1;
    int m_Port = 0;
    MHD_Daemon* m_Daemon = nullptr;
    std::unique_ptr<WorkerPool> m_Workers;
    std::thread m_Keeper;

    std::mutex m_StateMutex;
    std::condition_variable m_StateChanged;
    bool m_Serving = false;
    bool m_Stopping = false;
    bool m_Stopped = false;
    bool m_Clean = true;

    // Connections and requests; touched by the event thread, the deadline keeper and Stop.
    std::mutex m_ConnectionsMutex;
    std::condition_variable m_ConnectionsChanged;
    std::map<MHD_Connection*, Tracked> m_Connections;
    std::map<MHD_Connection*, std::shared_ptr<Exchange>> m_Exchanges;
    bool m_KeeperDone = false;
};

int HttpEngine::Bind()
{
    // Bind is idempotent: a second call returns the port already bound.
    if (m_ListenFd >= 0)
        return m_Port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_Options.port);
    if (int code = getaddrinfo(m_Options.host.c_str(), service.c_str(), &hints, &found); code != 0)
        throw std::runtime_error(fmt::format("cannot listen on {}:{}: {}", m_Options.host, m_Options.port, gai_strerror(code)));
    std::string reason = "no address";
    // Tries each resolved address until one binds and listens; `reason` keeps the last error for
    // the message.
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        // Non-blocking, as the library's event loop expects, and close-on-exec so child processes
        // do not inherit the socket.
        int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, m_Options.backlog) != 0) {
            reason = std::strerror(errno);
            ::close(fd);
            continue;
        }
        // Reading the bound address back gives the real port, including the one the kernel picks
        // when port 0 was asked for.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        unsigned port = 0;
        Describe(reinterpret_cast<sockaddr*>(&bound), port);
        m_Port = static_cast<int>(port);
        m_ListenFd = fd;
        break;
    }
    freeaddrinfo(found);
    if (m_ListenFd < 0)
        throw std::runtime_error(fmt::format("cannot listen on {}:{}: {}", m_Options.host, m_Options.port, reason));
    return m_Port;
}

void HttpEngine::Serve()
{
    // Held until the daemon runs, so a Stop arriving meanwhile waits for it.
    std::unique_lock state(m_StateMutex);
    // A repeated Serve, or a Serve after Stop began, returns without doing anything.
    if (m_Serving || m_Stopping)
        return;
    if (m_ListenFd < 0)
        Bind();
    // Giving either TLS option turns TLS on, and then both are required.
    const bool tls = !m_Options.tlsCertificate.empty() || !m_Options.tlsKey.empty();
    if (tls && (m_Options.tlsCertificate.empty() || m_Options.tlsKey.empty()))
        throw std::runtime_error("HTTPS needs both a certificate and its key");
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        throw std::runtime_error("this libmicrohttpd cannot serve HTTPS");

    // The internal polling thread is the event thread. Suspend/resume is what lets Dispatch hand a
    // call to a worker.
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (tls)
        flags |= MHD_USE_TLS;
    // ioTimeout is rounded up to whole seconds and raised to at least 1. For example 1500 ms
    // becomes 2 s, and 0 becomes 1 s.
    const auto silence = std::chrono::ceil<std::chrono::seconds>(m_Options.ioTimeout).count();
    // The header buffer lives in the connection's memory pool; beyond it
    // libmicrohttpd answers "header too large" and closes.
    const std::size_t pool = std::max<std::size_t>(m_Options.maxHeaderBytes + 16384, 32768);
    // `this` is the closure argument for both notification callbacks and for OnRequest.
    std::vector<MHD_OptionItem> options = {
        { MHD_OPTION_LISTEN_SOCKET, m_ListenFd, nullptr },
        { MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(m_Options.maxConnections), nullptr },
        { MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(m_Options.maxConnectionsPerAddress), nullptr },
        { MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(std::max<long long>(1, silence)), nullptr },
        { MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(pool), nullptr },
        { MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&HttpEngine::OnCompleted), this },
        { MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&HttpEngine::OnConnection), this },
    };
    if (tls) {
        options.push_back({ MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_Options.tlsCertificate.c_str()) });
        options.push_back({ MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_Options.tlsKey.c_str()) });
    }
    options.push_back({ MHD_OPTION_END, 0, nullptr });

    // The pool exists before the daemon, so a request arriving at once finds workers to post to.
    m_Workers = std::make_unique<WorkerPool>(std::max<std::size_t>(1, m_Options.threads));
    m_Daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpEngine::OnRequest, this, MHD_OPTION_ARRAY,
                                options.data(), MHD_OPTION_END);
    // Marks the engine stopped so that Stop and WaitUntilStopped return instead of waiting
    // forever.
    if (m_Daemon == nullptr) {
        m_Workers->Finish(std::chrono::milliseconds(0));
        m_Workers.reset();
        m_Stopping = m_Stopped = true;
        m_StateChanged.notify_all();
        throw std::runtime_error(tls ? "cannot serve HTTPS (is the certificate or key unreadable?)" : "cannot start serving");
    }
    // The keeper starts only after the daemon runs, and Stop joins it after stopping the daemon.
    m_Keeper = std::thread([this] { KeepDeadlines(); });
    m_Serving = true;
}

bool HttpEngine::Stop()
{
    {
        std::unique_lock lock(m_StateMutex);
        // Only the first caller does the work; any later caller waits for it and returns the same
        // result.
        if (m_Stopping) {
            // Another caller is stopping (or has stopped) the server.
            m_StateChanged.wait(lock, [&] { return m_Stopped; });
            return m_Clean;
        }
        m_Stopping = true;
        // The server never served: nothing to drain, so the engine is just marked stopped.
        if (!m_Serving) {
            m_Stopped = true;
            m_StateChanged.notify_all();
            return true;
        }
    }

    // No new connection from here on.
    const MHD_socket listening = MHD_quiesce_daemon(m_Daemon);
    if (listening != MHD_INVALID_SOCKET && listening == m_ListenFd) {
        ::close(m_ListenFd);
        m_ListenFd = -1;
    }

    // Requests under way may finish within the grace.
    const Clock::time_point deadline = Clock::now() + m_Options.shutdownGrace;
    bool clean = true;
    std::vector<MHD_Connection*> abandoned;
    {
        std::unique_lock lock(m_ConnectionsMutex);
        // OnConnection erases closed connections and notifies. The result is false if connections
        // remain when the grace ends.
        clean = m_ConnectionsChanged.wait_until(lock, deadline, [&] { return m_Connections.empty(); });
        // Calls still running are abandoned: their connections are closed
        // without an answer and their workers' results are dropped.
        for (auto& [connection, exchange] : m_Exchanges) {
            std::lock_guard guard(exchange->mutex);
            // The worker sees Abandoned and drops its reply; this loop resumes the connection
            // instead.
            if (exchange->step == Exchange::Step::Working) {
                exchange->step = Exchange::Step::Abandoned;
                // One the worker has resumed already may be gone by now.
                if (!exchange->resumed)
                    abandoned.push_back(connection);
            }
        }
    }
    // Outside our locks: the library may call back into them while resuming.
    // A suspended connection stays open until resumed, so each is still there.
    for (MHD_Connection* connection : abandoned)
        MHD_resume_connection(connection);
    // After this no callback runs, so the maps are cleared and the keeper is told to finish.
    MHD_stop_daemon(m_Daemon);
    m_Daemon = nullptr;
    {
        std::lock_guard lock(m_ConnectionsMutex);
        m_Connections.clear();
        m_Exchanges.clear();
        m_KeeperDone = true;
        m_ConnectionsChanged.notify_all();
    }
    m_Keeper.join();
    // Whatever grace remains goes to the workers, with at least 100 ms. A grace already used up
    // therefore still gives them 100 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clean only if the connections drained in time and every worker finished.
    clean = m_Workers->Finish(std::max(left, std::chrono::milliseconds(100))) && clean;

    std::lock_guard lock(m_StateMutex);
    m_Stopped = true;
    m_Clean = clean;
    m_StateChanged.notify_all();
    return clean;
}

// The caller must hold m_ConnectionsMutex, and the pointer is valid only while it does.
Tracked* HttpEngine::Find(MHD_Connection* connection)
{
    auto found = m_Connections.find(connection);
    return found == m_Connections.end() ? nullptr : &found->second;
}

// Wakes every 100 ms or on notification. Before headers arrive, a connection gets headerDeadline
// from its connect time; after that, bodyDeadline plus 1 s. For example, with a 10 s body
// deadline, a connection still reading past 11 s is shut down.
void HttpEngine::KeepDeadlines()
{
    std::unique_lock lock(m_ConnectionsMutex);
    while (!m_KeeperDone) {
        const Clock::time_point now = Clock::now();
        for (auto& [connection, tracked] : m_Connections) {
            if (tracked.working || tracked.cut)
                continue;
            // The body deadline gets a little slack, so a request whose body
            // still trickles in is answered with a fault rather than cut off.
            const Clock::time_point limit = tracked.headersIn
                                                ? tracked.connected + m_Options.bodyDeadline + std::chrono::seconds(1)
                                                : tracked.connected + m_Options.headerDeadline;
            if (now > limit) {
                // The event thread sees the connection end and closes it; the
                // descriptor stays valid until it has told us so.
                ::shutdown(tracked.fd, SHUT_RDWR);
                tracked.cut = true;
            }
        }
        // wait_for releases the lock, letting the event thread and Stop proceed.
        m_ConnectionsChanged.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void HttpEngine::OnConnection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    auto& engine = *static_cast<HttpEngine*>(self);
    std::lock_guard lock(engine.m_ConnectionsMutex);
    // A started connection is registered with its descriptor and connect time. Any other code
    // means it closed, so it is removed and Stop's drain wait is woken.
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        engine.m_Connections[connection] = Tracked{ info != nullptr ? info->connect_fd : -1, Clock::now() };
    } else {
        engine.m_Connections.erase(connection);
        engine.m_ConnectionsChanged.notify_all();
    }
}

MHD_Result HttpEngine::OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                 const char*, const char* data, std::size_t* size, void** context)
{
    auto& engine = *static_cast<HttpEngine*>(self);
    // An exception must not cross into the C library, so any exception ends the connection with
    // MHD_NO.
    try {
        return engine.Handle(connection, url, method, data, size, context);
    } catch (const std::exception&) {
        return MHD_NO;
    }
}

void HttpEngine::OnCompleted(void* self, MHD_Connection* connection, void**, MHD_RequestTerminationCode code)
{
    static_cast<HttpEngine*>(self)->Completed(connection, code);
}

MHD_Result HttpEngine::Answer(Exchange& exchange, int status, const std::string& body, const char* type)
{
    // MUST_COPY lets the body be a temporary. Every answer asks for the connection to close.
    MHD_Response* response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(exchange.connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    // Status and size are recorded only when the response was queued, so a failed queue logs
    // status "-".
    if (queued == MHD_YES) {
        exchange.status = status;
        exchange.sent = body.size();
    }
    return queued;
}

MHD_Result HttpEngine::Fault(Exchange& exchange, SoapFault::Code code, const std::string& reason)
{
    // The reason is recorded for the log, and the fault goes out with HTTP 500.
    exchange.info.outcome = "fault: " + reason;
    return Answer(exchange, 500, SoapResponse::Fault(code, reason), kXmlType);
}

MHD_Result HttpEngine::Begin(MHD_Connection* connection, const char* url, const char* method, void** context)
{
    // First call for a request, once its headers are in.
    auto exchange = std::make_shared<Exchange>();
    exchange->connection = connection;
    exchange->headersIn = Clock::now();
    exchange->connected = exchange->headersIn;
    exchange->method = method != nullptr ? method : "";
    exchange->path = url != nullptr ? url : "";
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        exchange->remote = Describe(info->client_addr, exchange->remotePort);
    {
        std::lock_guard lock(m_ConnectionsMutex);
        if (Tracked* tracked = Find(connection)) {
            tracked->headersIn = true;
            exchange->connected = tracked->connected;
        }
        // The exchange is registered before any check, so even a rejected request gets a log line
        // from Completed.
        m_Exchanges[connection] = exchange;
    }
    *context = exchange.get();
    Exchange& x = *exchange;

    // With no iterator, the call only counts header lines, and a negative count is treated as too
    // many.
    const int headers = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
    const MHD_ConnectionInfo* headerSize = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (headers < 0 || static_cast<std::size_t>(headers) > m_Options.maxHeaders)
        return Fault(x, SoapFault::Code::Client, fmt::format("The request has more than {} header lines", m_Options.maxHeaders));
    if (headerSize != nullptr && headerSize->header_size > m_Options.maxHeaderBytes)
        return Fault(x, SoapFault::Code::Client, fmt::format("The request header exceeds {} bytes", m_Options.maxHeaderBytes));
    // The path must match exactly, query string aside.
    if (x.path != m_Options.path)
        return Answer(x, 404, "Not found\n", kTextType);

    if (x.method == MHD_HTTP_METHOD_GET) {
        bool wsdl = false;
        // Looks for a query key "wsdl" in any case and ignores its value, so "?WSDL" and "?wsdl=1"
        // both ask for the description.
        MHD_get_connection_values(
            connection, MHD_GET_ARGUMENT_KIND,
            [](void* flag, MHD_ValueKind, const char* key, const char*) {
                if (IsWsdl(key))
                    *static_cast<bool*>(flag) = true;
                return MHD_YES;
            },
            &wsdl);
        if (!wsdl)
            return Answer(x, 200, "ZizuzuzuZavurir: SOAP 1.1 service; its description is at ?WSDL\n", kTextType);
        const char* given = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
        std::string host = given != nullptr ? given : "";
        if (!IsPlainHost(host))
            host = fmt::format("{}:{}", m_Options.host, m_Port);
        x.info.operation = "WSDL";
        const std::string scheme = m_Options.tlsCertificate.empty() ? "http://" : "https://";
        return Answer(x, 200, Wsdl::Build(m_Service->Settings().serviceNamespace, scheme + host + m_Options.path), kXmlType);
    }
    if (x.method != MHD_HTTP_METHOD_POST)
        return Fault(x, SoapFault::Code::Client, "The service answers POST of SOAP requests and GET of ?WSDL only");

    x.soap = true;
    const std::size_t limit = m_Options.maxRequestBytes;
    if (const char* announced = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        std::string_view text = announced;
        std::size_t length = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        // A Content-Length too big for size_t, or fully numeric and above the limit, is refused
        // before any body is read.
        if (error == std::errc::result_out_of_range || (error == std::errc() && end == text.data() + text.size() && length > limit))
            return Fault(x, SoapFault::Code::Client, fmt::format("The request body exceeds {} bytes", limit));
        if (error == std::errc() && length > 0)
            x.body.reserve(length);
    }
    // MHD_YES lets the library deliver the body in later calls.
    return MHD_YES;
}

MHD_Result HttpEngine::Handle(MHD_Connection* connection, const char* url, const char* method, const char* data,
                              std::size_t* size, void** context)
{
    if (*context == nullptr)
        return Begin(connection, url, method, context);

    std::shared_ptr<Exchange> exchange;
    {
        std::lock_guard lock(m_ConnectionsMutex);
        auto found = m_Exchanges.find(connection);
        // No exchange means Stop has cleared the maps, so the connection is ended.
        if (found == m_Exchanges.end())
            return MHD_NO;
        exchange = found->second;
    }
    Exchange& x = *exchange;
    // Once a problem is set, later chunks are counted but dropped, and the swap frees the buffer.
    // For example, with a limit of 1000, chunks of 600 and 600 give TooLarge, an empty body and
    // received 1200.
    if (*size != 0) {
        x.received += *size;
        if (x.problem == Exchange::Problem::None) {
            if (x.body.size() + *size > m_Options.maxRequestBytes) {
                x.problem = Exchange::Problem::TooLarge;
                std::string().swap(x.body);
            } else if (Clock::now() > x.connected + m_Options.bodyDeadline) {
                x.problem = Exchange::Problem::TooSlow;
                std::string().swap(x.body);
            } else {
                x.body.append(data, *size);
            }
        }
        *size = 0;
        // The library cannot answer in the middle of a body: one that arrives
        // too late ends its connection at once.
        if (x.problem == Exchange::Problem::TooSlow) {
            x.info.outcome = "closed: the request body took too long to arrive";
            return MHD_NO;
        }
        return MHD_YES;
    }

    // With no more data, this call either ends the body or follows a worker's resume.
    std::unique_lock lock(x.mutex);
    switch (x.step) {
    case Exchange::Step::Answered:
        return MHD_YES;
    case Exchange::Step::Abandoned:
        return MHD_NO;
    case Exchange::Step::Working: {
        // Resumed: the worker has left the answer.
        x.step = Exchange::Step::Answered;
        // The reply is moved out so the exchange lock can be released before queueing.
        ZavurirService::Reply reply = std::move(x.reply);
        lock.unlock();
        return Answer(x, reply.status, reply.body, kXmlType);
    }
    case Exchange::Step::Reading:
        break;
    }
    // An answer queued in Begin, such as an oversized Content-Length fault, is already on its way,
    // and the body read since is ignored.
    if (x.status != 0)
        return MHD_YES;
    if (x.problem == Exchange::Problem::TooLarge)
        return Fault(x, SoapFault::Code::Client, fmt::format("The request body exceeds {} bytes", m_Options.maxRequestBytes));
    if (x.problem == Exchange::Problem::TooSlow)
        return Fault(x, SoapFault::Code::Client, "The request body took too long to arrive");
    // Working is set before the lock is released, so Stop and Completed see the call as running.
    x.step = Exchange::Step::Working;
    lock.unlock();
    Dispatch(exchange);
    return MHD_YES;
}

void HttpEngine::Dispatch(const std::shared_ptr<Exchange>& exchange)
{
    {
        std::lock_guard lock(m_ConnectionsMutex);
        // Exempts the connection from the keeper's deadlines while the call runs.
        if (Tracked* tracked = Find(exchange->connection))
            tracked->working = true;
    }
    // Suspending before posting ensures the worker's resume cannot come before the suspend.
    MHD_suspend_connection(exchange->connection);
    // The job holds the exchange by shared_ptr, so the exchange outlives its removal from
    // m_Exchanges.
    m_Workers->Post([exchange, service = m_Service, onCall = m_Options.onCall] {
        CallInfo info;
        ZavurirService::Reply reply = service->Handle(exchange->body, info, exchange->remote);
        // onCall runs before the exchange lock is taken, without holding it.
        if (onCall)
            onCall(info);
        std::lock_guard lock(exchange->mutex);
        std::string().swap(exchange->body);
        // An Abandoned call keeps its result off the connection, since Stop resumes or Completed
        // has already ended that connection.
        if (exchange->step != Exchange::Step::Working)
            return;
        exchange->info = std::move(info);
        exchange->reply = std::move(reply);
        exchange->resumed = true;
        MHD_resume_connection(exchange->connection);
    });
}

void HttpEngine::Completed(MHD_Connection* connection, MHD_RequestTerminationCode code)
{
    std::shared_ptr<Exchange> exchange;
    {
        std::lock_guard lock(m_ConnectionsMutex);
        auto found = m_Exchanges.find(connection);
        // A connection whose request never reached Begin, or that Stop already cleared, gets no
        // log line.
        if (found == m_Exchanges.end())
            return;
        exchange = std::move(found->second);
        m_Exchanges.erase(found);
    }
    if (!m_Log)
        return;
    Exchange& x = *exchange;
    std::string outcome;
    {
        std::lock_guard lock(x.mutex);
        // A call still running when its connection ends is marked Abandoned, so its worker will
        // not resume a gone connection.
        if (x.step == Exchange::Step::Working || x.step == Exchange::Step::Abandoned)
            x.step = Exchange::Step::Abandoned;
        outcome = x.info.outcome;
        // The outcome recorded during the request wins; otherwise it comes from the termination
        // code. Abandoned overrides both.
        if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK && outcome.empty())
            outcome = code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? "closed: silent too long"
                      : code == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN ? "closed: the server is stopping"
                                                                        : "closed before the answer";
        if (x.step == Exchange::Step::Abandoned)
            outcome = "abandoned: the server is stopping";
    }
    // Time is measured from when the headers were in, not from the connect.
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - x.headersIn).count();
    // Method, path and outcome are passed through RequestLog::Clean with length limits before they
    // go into the line.
    m_Log->Write(fmt::format("{} {}:{} {} {} {} op={} user={} in={} out={} {:.3f}ms {}", UtcNow(), x.remote, x.remotePort,
                             x.method.empty() ? "-" : RequestLog::Clean(x.method, 16),
                             x.path.empty() ? "-" : RequestLog::Clean(x.path, 100),
                             x.status == 0 ? std::string("-") : std::to_string(x.status),
                             x.info.operation.empty() ? "-" : x.info.operation, x.info.user.empty() ? "-" : x.info.user,
                             x.received, x.sent, elapsed, outcome.empty() ? "-" : RequestLog::Clean(outcome)));
}

} // namespace detail

HttpServer::HttpServer(std::shared_ptr<ZavurirService> service, Options options, std::shared_ptr<RequestLog> log)
    : m_Engine(std::make_shared<detail::HttpEngine>(std::move(service), std::move(options), std::move(log)))
{
}

// Stops the engine, waiting up to its grace for requests under way.
HttpServer::~HttpServer()
{
    Stop();
}

int HttpServer::Bind()
{
    m_Port = m_Engine->Bind();
    return m_Port;
}

// Blocks until Stop is called from another thread.
void HttpServer::Run()
{
    m_Engine->Serve();
    m_Engine->WaitUntilStopped();
}

// Binds if needed, starts serving without blocking, and returns the bound port.
int HttpServer::Start()
{
    Bind();
    m_Engine->Serve();
    return m_Port;
}

bool HttpServer::Stop()
{
    return m_Engine->Stop();
}

} // namespace server
