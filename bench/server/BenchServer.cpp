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

#include "server/Administration.h"
#include "server/HttpServer.h"
#include "server/RequestLog.h"
#include "server/SqliteStorage.h"
#include "server/StorageFactory.h"
#include "server/TokenCipher.h"
#include "service/CZizuzuzuZavurirT.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// state.range(0): 1 for durable commits (synchronous=FULL), 0 for fast ones.
void BM_FiftyClientsSendReceiptsAndDownload(benchmark::State& state)
{
    const bool durable = state.range(0) != 0;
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
        state.ResumeTiming();

        Drive(state, urls, tokens, *storage);

        state.PauseTiming();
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

BENCHMARK(BM_ApplyReceipt)
    ->ArgNames({ "items", "postgres" })
    ->ArgsProduct({ { 2500, 10000, 100000 }, { 0, 1 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_FiftyClientsSendReceiptsAndDownload)
    ->ArgName("durable")
    ->Arg(1)
    ->Arg(0)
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
class ServerProcess
{
public:
    explicit ServerProcess(const std::string& target)
    {
        const std::string program = ProgramFolder() + "/zavurir-server";
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments = { program, "--db", target, "serve", "--listen", "127.0.0.1:0", "--quiet" };
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        pollfd wait{ out[0], POLLIN, 0 };
        while (spawned == 0 && ::poll(&wait, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        if (line.rfind("listening ", 0) != 0)
            throw std::runtime_error("zavurir-server did not start: " + line);
        m_Url = fmt::format("http://{}/WEBService/ZizuzuzuZavurir.asmx", line.substr(10));
    }
    ~ServerProcess()
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& Url() const { return m_Url; }

private:
    pid_t m_Pid = -1;
    std::string m_Url;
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
