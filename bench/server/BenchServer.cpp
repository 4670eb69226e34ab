// Load on the reference service: 50 concurrent clients, each with its own
// account, send 100 small receipts through the client library's proxy (a new
// connection per call, as the library does) and then download their tree.
// Reports requests per second, latency percentiles and whether every receipt
// landed (items counted in the store afterwards). The server runs in-process
// on 127.0.0.1 and shares the machine's cores with the clients.

#include "server/Administration.h"
#include "server/HttpServer.h"
#include "server/SqliteStorage.h"
#include "server/TokenCipher.h"
#include "service/CZizuzuzuZavurirT.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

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
        const std::string url = fmt::format("http://127.0.0.1:{}/WEBService/ZizuzuzuZavurir.asmx", port);

        // Accounts and one untimed call each: the first use of a token pays for
        // two key derivations (token and password), which later calls do not.
        server::Administration admin(storage, cipher);
        std::vector<std::string> tokens;
        for (int client = 0; client < kClients; ++client)
            tokens.push_back(admin.AddUser(fmt::format("load{}", client), "password"));
        for (const std::string& token : tokens) {
            CZizuzuzuZavurirT proxy(url);
            CZizuzuzuZavurirT::String result;
            std::int32_t succeed = 0;
            proxy.Login(token, succeed, result);
        }
        state.ResumeTiming();

        std::vector<std::vector<double>> latencies(kClients);
        std::atomic<int> failures{ 0 };
        std::atomic<int> downloadedItems{ 0 };
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> clients;
        for (int client = 0; client < kClients; ++client) {
            clients.emplace_back([&, client] {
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
            if (std::optional<server::UserRecord> user = storage->FindUser(fmt::format("load{}", client)))
                stored += static_cast<int>(storage->LoadTree(user->id).items.size());
        state.counters["requests"] = static_cast<double>(all.size());
        state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["p50_ms"] = Percentile(all, 0.50);
        state.counters["p99_ms"] = Percentile(all, 0.99);
        state.counters["max_ms"] = all.empty() ? 0 : all.back();
        state.counters["failures"] = failures.load();
        state.counters["items_stored"] = stored;
        state.counters["items_downloaded"] = downloadedItems.load();
        state.counters["all_landed"] = stored == kClients * kReceiptsPerClient && failures.load() == 0 ? 1 : 0;
        http.Stop();
        std::fclose(log);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
}

// One receipt of state.range(0) inserted bookmarks, sent as one UploadTree
// through the client library's proxy and answered; the time per item should
// not grow with the receipt.
void BM_ApplyReceipt(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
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
        server::SqliteStorage::Options storageOptions;
        storageOptions.durable = false;
        auto storage = std::make_shared<server::SqliteStorage>(folder + "/bench.db", storageOptions);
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

BENCHMARK(BM_ApplyReceipt)->Arg(2500)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FiftyClientsSendReceiptsAndDownload)
    ->ArgName("durable")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
