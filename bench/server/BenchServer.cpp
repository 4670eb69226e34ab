// Load on the reference service: 50 concurrent clients, each with its own
// account, send 100 small receipts through the client library's proxy (a new
// connection per call, as the library does) and then download their tree.
// Reports requests per second, latency percentiles and whether every receipt
// landed (items counted in the store afterwards).
//
// BM_FiftyClientsSendReceiptsAndDownload runs the server in-process on SQLite.
// BM_FiftyClientsOnServerProcesses runs one or two zavurir-server processes on
// one store, SQLite or PostgreSQL, the clients spread over them. PostgreSQL is
// LARKSPUR_BENCH_POSTGRES (a connection URI) when set, otherwise a throw-away
// cluster with fsync on that this run starts and removes. Everything shares the
// machine's cores with the clients.

#include "platform/Base64.h"
#include "server/Administration.h"
#include "server/HttpServer.h"
#include "server/RequestLog.h"
#include "server/SqliteStorage.h"
#include "server/StorageFactory.h"
#include "server/TokenCipher.h"
#include "service/CZizuzuzuZavurirT.h"
#include "support/ServerProcess.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr int kReceiptsPerClient = 100;

std::string TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zavurir-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary folder");
    return pattern;
}

std::string Receipt(int client, int index)
{
    const std::string id = fmt::format("{:08X}-0000-4000-8000-{:012X}", client, index);
    return fmt::format("<BookmarkTree LastUpdate=\"2025-01-01 00:00:{:02}\"><Folders/><Bookmarks>"
                       "<Bookmark Action=\"Insert\" ID=\"{}\" Name=\"Bookmark {}\" UserID=\"0\" UIOrder=\"{}\" "
                       "Link=\"https://example.org/{}/{}\" Description=\"\" CategoryID=\"0\"/></Bookmarks></BookmarkTree>",
                       index % 60, id, index, index, client, index);
}

double Percentile(std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

std::string UserName(int client)
{
    return fmt::format("load{}", client);
}

// A connection from the loopback address `source`; -1 when it cannot be made.
int ConnectFrom(int port, const std::string& source)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{ 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// 500 idle connections, 50 slowloris connections (a header byte a second,
// reconnecting when cut) and 32 threads sending Login with forged tokens, each
// attacker from loopback addresses of its own, until `stop`.
class Attackers
{
public:
    Attackers(int port, const std::string& token) : m_Port(port)
    {
        // Both ends of every connection live in this process.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        m_Threads.emplace_back([this] { Idle(); });
        m_Threads.emplace_back([this] { Slowloris(); });
        std::string forged = *base64::DecodeStrict(token);
        for (int i = 0; i < 32; ++i)
            m_Threads.emplace_back([this, i, forged] { Junk(i, forged); });
    }
    ~Attackers()
    {
        m_Stop = true;
        for (auto& thread : m_Threads)
            thread.join();
    }

    int JunkAnswered() const { return m_JunkAnswered; }

private:
    // Keeps 500 connections open that send nothing, opening anew whichever the server closes.
    void Idle()
    {
        std::vector<int> idle(500, -1);
        while (!m_Stop) {
            for (std::size_t i = 0; i < idle.size(); ++i) {
                int& fd = idle[i];
                if (fd >= 0) {
                    pollfd ready{ fd, POLLIN, 0 };
                    char byte = 0;
                    if (::poll(&ready, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                        ::close(fd);
                        fd = -1;
                    }
                }
                if (fd < 0)
                    fd = ConnectFrom(m_Port, fmt::format("127.0.1.{}", 1 + i / 50));
            }
            for (int i = 0; i < 5 && !m_Stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : idle)
            if (fd >= 0)
                ::close(fd);
    }

    void Slowloris()
    {
        std::vector<int> slow(50, -1);
        while (!m_Stop) {
            for (int& fd : slow) {
                if (fd < 0) {
                    fd = ConnectFrom(m_Port, "127.0.2.1");
                    if (fd >= 0)
                        ::send(fd, "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\n", 48, MSG_NOSIGNAL);
                    continue;
                }
                if (::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            for (int i = 0; i < 10 && !m_Stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : slow)
            if (fd >= 0)
                ::close(fd);
    }

    void Junk(int thread, std::string forged)
    {
        const std::string source = fmt::format("127.0.3.{}", 1 + thread);
        for (int n = 0; !m_Stop; ++n) {
            forged[8] = static_cast<char>(n);
            forged[9] = static_cast<char>(n >> 8);
            const std::string body =
                "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Login "
                "xmlns=\"http://tempuri.org/\"><token>" + base64::Encode(forged) + "</token><succeed>0</succeed></Login>"
                "</soap:Body></soap:Envelope>";
            const std::string request = fmt::format("POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                    "Content-Type: text/xml; charset=utf-8\r\nContent-Length: {}\r\n\r\n{}",
                                                    body.size(), body);
            int fd = ConnectFrom(m_Port, source);
            if (fd < 0)
                continue;
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                char buffer[4096];
                if (::recv(fd, buffer, sizeof buffer, 0) > 0)
                    ++m_JunkAnswered;
            }
            ::close(fd);
        }
    }

    int m_Port;
    std::atomic<bool> m_Stop{ false };
    std::atomic<int> m_JunkAnswered{ 0 };
    std::vector<std::thread> m_Threads;
};

// Adds the accounts and makes one untimed call each: the first use of a token
// pays for two key derivations (token and password), which later calls do not.
// Client `c` uses urls[c % urls.size()], each server gets its share of first calls.
std::vector<std::string> AddClients(const std::shared_ptr<server::Storage>& storage,
                                    const std::shared_ptr<const server::TokenCipher>& cipher, const std::vector<std::string>& urls)
{
    server::Administration admin(storage, cipher);
    std::vector<std::string> tokens;
    for (int client = 0; client < kClients; ++client)
        tokens.push_back(admin.AddUser(UserName(client), "password"));
    for (const std::string& url : urls) {
        for (const std::string& token : tokens) {
            CZizuzuzuZavurirT proxy(url);
            CZizuzuzuZavurirT::String result;
            std::int32_t succeed = 0;
            proxy.Login(token, succeed, result);
        }
    }
    return tokens;
}

// The timed part: every client sends its receipts, then downloads its tree.
// Sets the counters from the latencies and from what `storage` holds afterwards.
void Drive(benchmark::State& state, const std::vector<std::string>& urls, const std::vector<std::string>& tokens,
           server::Storage& storage)
{
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> failures{ 0 };
    std::atomic<int> downloadedItems{ 0 };
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            const std::string& url = urls[static_cast<std::size_t>(client) % urls.size()];
            auto& mine = latencies[static_cast<std::size_t>(client)];
            for (int index = 0; index < kReceiptsPerClient; ++index) {
                CZizuzuzuZavurirT proxy(url);
                CZizuzuzuZavurirT::String result;
                const Clock::time_point before = Clock::now();
                HRESULT hr = proxy.UploadTree(tokens[static_cast<std::size_t>(client)], Receipt(client, index), result);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                if (hr != 0 || (result && !result->empty())) {
                    if (failures++ < 5)
                        std::fprintf(stderr, "receipt failed: code %d, %s %s\n", static_cast<int>(proxy.ClientError()),
                                     proxy.ErrorText().c_str(), result.value_or("").c_str());
                }
            }
            CZizuzuzuZavurirT proxy(url);
            CZizuzuzuZavurirT::String tree;
            CZizuzuzuZavurirT::String result;
            const Clock::time_point before = Clock::now();
            HRESULT hr = proxy.DownloadTree(tokens[static_cast<std::size_t>(client)], tree, result);
            mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            if (hr != 0 || !tree) {
                ++failures;
                return;
            }
            int items = 0;
            for (std::size_t at = tree->find("<Bookmark "); at != std::string::npos; at = tree->find("<Bookmark ", at + 1))
                ++items;
            downloadedItems += items;
        });
    }
    for (auto& thread : clients)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    std::vector<double> all;
    for (const auto& mine : latencies)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    int stored = 0;
    for (int client = 0; client < kClients; ++client)
        if (std::optional<server::UserRecord> user = storage.FindUser(UserName(client)))
            stored += static_cast<int>(storage.LoadTree(user->id).items.size());
    state.counters["requests"] = static_cast<double>(all.size());
    state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_ms"] = Percentile(all, 0.50);
    state.counters["p99_ms"] = Percentile(all, 0.99);
    state.counters["max_ms"] = all.empty() ? 0 : all.back();
    state.counters["failures"] = failures.load();
    state.counters["items_stored"] = stored;
    state.counters["items_downloaded"] = downloadedItems.load();
    state.counters["all_landed"] = stored == kClients * kReceiptsPerClient && failures.load() == 0 ? 1 : 0;
    state.ResumeTiming();
}

// state.range(0): 1 for durable commits (synchronous=FULL), 0 for fast ones;
// state.range(1): 1 to run the clients while attackers hold and flood the server.
void BM_FiftyClientsSendReceiptsAndDownload(benchmark::State& state)
{
    const bool durable = state.range(0) != 0;
    const bool attacked = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = TempFolder();
        server::SqliteStorage::Options storageOptions;
        storageOptions.durable = durable;
        auto storage = std::make_shared<server::SqliteStorage>(folder + "/bench.db", storageOptions);
        auto cipher = std::make_shared<const server::TokenCipher>(server::TokenCipher::DefaultPassPhrase());
        auto service = std::make_shared<server::ZavurirService>(storage, cipher, server::ZavurirService::Options{});
        std::FILE* log = std::fopen("/dev/null", "w");
        server::HttpServer::Options options;
        server::HttpServer http(service, options, std::make_shared<server::RequestLog>(log));
        const int port = http.Start();
        const std::vector<std::string> urls = { fmt::format("http://127.0.0.1:{}/WEBService/ZizuzuzuZavurir.asmx", port) };
        const std::vector<std::string> tokens = AddClients(storage, cipher, urls);
        std::unique_ptr<Attackers> attack;
        if (attacked) {
            attack = std::make_unique<Attackers>(port, tokens.front());
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        state.ResumeTiming();

        Drive(state, urls, tokens, *storage);

        state.PauseTiming();
        state.counters["junk_answered"] = attack ? attack->JunkAnswered() : 0;
        attack.reset();
        http.Stop();
        std::fclose(log);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
}

// A new database on the PostgreSQL server of this run; returns its URI.
std::string FreshPostgresDatabase();

// One receipt of state.range(0) inserted bookmarks, sent as one UploadTree
// through the client library's proxy and answered; the time per item should
// not grow with the receipt. state.range(1): 0 SQLite, 1 PostgreSQL.
void BM_ApplyReceipt(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool postgres = state.range(1) != 0;
    std::string receipt = "<BookmarkTree LastUpdate=\"2025-01-01 00:00:00\"><Folders/><Bookmarks>";
    for (int index = 0; index < count; ++index)
        receipt += fmt::format("<Bookmark Action=\"Insert\" ID=\"00000000-0000-4000-8000-{:012X}\" Name=\"Bookmark {}\" "
                               "UserID=\"0\" UIOrder=\"{}\" Link=\"https://example.org/{}\" Description=\"\" "
                               "CategoryID=\"0\"/>",
                               index, index, index, index);
    receipt += "</Bookmarks></BookmarkTree>";
    double answered = 0;

    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = TempFolder();
        std::shared_ptr<server::Storage> storage =
            server::OpenStorage(postgres ? FreshPostgresDatabase() : folder + "/bench.db", false);
        auto cipher = std::make_shared<const server::TokenCipher>(server::TokenCipher::DefaultPassPhrase());
        auto service = std::make_shared<server::ZavurirService>(storage, cipher, server::ZavurirService::Options{});
        server::HttpServer http(service, server::HttpServer::Options{}, nullptr);
        const int port = http.Start();
        const std::string url = fmt::format("http://127.0.0.1:{}/WEBService/ZizuzuzuZavurir.asmx", port);
        const std::string token = server::Administration(storage, cipher).AddUser("importer", "password");
        state.ResumeTiming();

        CZizuzuzuZavurirT proxy(url);
        proxy.Timeout(600000);
        CZizuzuzuZavurirT::String result;
        const Clock::time_point before = Clock::now();
        HRESULT hr = proxy.UploadTree(token, receipt, result);
        answered += std::chrono::duration<double>(Clock::now() - before).count();

        state.PauseTiming();
        if (hr != 0 || (result && !result->empty()))
            state.SkipWithError(fmt::format("the receipt failed: {} {}", proxy.ErrorText(), result.value_or("")).c_str());
        const std::size_t stored = storage->LoadTree(storage->FindUser("importer")->id).items.size();
        if (stored != static_cast<std::size_t>(count))
            state.SkipWithError(fmt::format("{} of {} items stored", stored, count).c_str());
        http.Stop();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["us_per_item"] = answered / static_cast<double>(state.iterations()) * 1e6 / count;
}

// Refusing a forged token: state.range(0) is the layout it claims (2 today, 1 the first).
void BM_RefuseForgedToken(benchmark::State& state)
{
    server::TokenCipher cipher(server::TokenCipher::DefaultPassPhrase());
    std::string forged = *base64::DecodeStrict(cipher.Encrypt("alice password"));
    forged[3] = static_cast<char>(state.range(0));
    int n = 0;
    for (auto _ : state) {
        forged[8] = static_cast<char>(++n);
        benchmark::DoNotOptimize(cipher.Decrypt(base64::Encode(forged)));
    }
}

BENCHMARK(BM_RefuseForgedToken)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ApplyReceipt)
    ->ArgNames({ "items", "postgres" })
    ->ArgsProduct({ { 2500, 10000, 100000 }, { 0, 1 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_FiftyClientsSendReceiptsAndDownload)
    ->ArgNames({ "durable", "attacked" })
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

void Execute(const std::string& uri, const std::string& sql)
{
    const char* keywords[] = { "dbname", nullptr };
    const char* values[] = { uri.c_str(), nullptr };
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    std::string failure;
    if (PQstatus(connection) != CONNECTION_OK) {
        failure = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            failure = PQresultErrorMessage(result);
        PQclear(result);
    }
    PQfinish(connection);
    if (!failure.empty())
        throw std::runtime_error(sql + ": " + failure);
}

// The PostgreSQL server of this run, started on first use.
class BenchPostgres
{
public:
    static BenchPostgres& Get()
    {
        static BenchPostgres instance;
        return instance;
    }
    ~BenchPostgres()
    {
        if (!m_State.empty())
            std::system(("'" + m_Script + "' stop '" + m_State + "'").c_str());
    }

    // A new database on it; returns its URI.
    std::string FreshDatabase()
    {
        const std::string name = fmt::format("bench_{}_{}", ::getpid(), ++m_Databases);
        Execute(m_Uri, "CREATE DATABASE " + name);
        const std::size_t query = m_Uri.find('?');
        const std::size_t authority = m_Uri.find("://") + 3;
        const std::size_t path = m_Uri.find('/', authority);
        const std::size_t pathEnd = query == std::string::npos ? m_Uri.size() : query;
        const std::size_t begin = path != std::string::npos && path < pathEnd ? path : pathEnd;
        return m_Uri.substr(0, begin) + "/" + name + m_Uri.substr(pathEnd);
    }

private:
    BenchPostgres()
    {
        if (const char* uri = std::getenv("LARKSPUR_BENCH_POSTGRES"); uri != nullptr && *uri != '\0') {
            m_Uri = uri;
            return;
        }
        m_Script = std::string(LARKSPUR_SOURCE_DIR) + "/scripts/postgres-cluster";
        const std::string folder = TempFolder();
        m_State = folder + "/cluster";
        if (std::system(("POSTGRES_CLUSTER_DURABLE=1 '" + m_Script + "' start '" + m_State + "'").c_str()) != 0)
            throw std::runtime_error("cannot start a PostgreSQL cluster");
        std::ifstream in(m_State);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("postgresql://", 0) == 0)
                m_Uri = line;
    }

    std::string m_Uri;
    std::string m_Script;
    std::string m_State;
    int m_Databases = 0;
};

std::string FreshPostgresDatabase()
{
    return BenchPostgres::Get().FreshDatabase();
}

// zavurir-server serving `target` on an ephemeral port of 127.0.0.1.
class ServerProcess : public testing_support::ServerProcess
{
public:
    explicit ServerProcess(const std::string& target)
        : testing_support::ServerProcess(ProgramFolder() + "/zavurir-server", target)
    {
    }
};

// state.range(0): the store, 0 SQLite (one file), 1 PostgreSQL (one database);
// state.range(1): how many server processes share it. Durable commits.
void BM_FiftyClientsOnServerProcesses(benchmark::State& state)
{
    const bool postgres = state.range(0) != 0;
    const int processes = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = TempFolder();
        const std::string target = postgres ? FreshPostgresDatabase() : folder + "/bench.db";
        std::shared_ptr<server::Storage> storage = server::OpenStorage(target);
        auto cipher = std::make_shared<const server::TokenCipher>(server::TokenCipher::DefaultPassPhrase());
        std::vector<std::unique_ptr<ServerProcess>> servers;
        std::vector<std::string> urls;
        for (int i = 0; i < processes; ++i) {
            servers.push_back(std::make_unique<ServerProcess>(target));
            urls.push_back(servers.back()->Url());
        }
        const std::vector<std::string> tokens = AddClients(storage, cipher, urls);
        state.ResumeTiming();

        Drive(state, urls, tokens, *storage);

        state.PauseTiming();
        servers.clear();
        storage.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FiftyClientsOnServerProcesses)
    ->ArgNames({ "postgres", "processes" })
    ->Args({ 0, 1 })
    ->Args({ 0, 2 })
    ->Args({ 1, 1 })
    ->Args({ 1, 2 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
