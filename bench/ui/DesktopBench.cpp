// The desktop host on a 100,000-item tree: opening the window with the service
// unreachable against loading the tree file alone, and the search box's work
// per keystroke (the filter and the results' model).
//
// The tree: 1,000 folders (ten at the root, the others under them) and 99,000
// bookmarks spread over them.

#include "MainWindow.h"
#include "SearchIndex.h"
#include "SearchPanel.h"
#include "SyncController.h"

#include "common/BenchDataFolder.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int kFolders = 1000;
constexpr int kBookmarks = 99000;

std::string BigTreeXml()
{
    std::string xml = "<BookmarkTree LastUpdate=\"2026-01-02 03:04:05\"><Folders>";
    for (int i = 0; i < kFolders; ++i) {
        xml += "<Folder ID=\"f" + std::to_string(i) + "\" Name=\"Folder " + std::to_string(i) + "\" UIOrder=\"1\"";
        if (i >= 10)
            xml += " ParentID=\"f" + std::to_string(i % 10) + "\"";
        xml += "/>";
    }
    xml += "</Folders><Bookmarks>";
    for (int i = 0; i < kBookmarks; ++i)
        xml += "<Bookmark ID=\"b" + std::to_string(i) + "\" Name=\"Page " + std::to_string(i) + "\" ParentID=\"f"
               + std::to_string(i % kFolders) + "\" Link=\"https://site" + std::to_string(i % 997) + ".example.org/path/"
               + std::to_string(i) + "\" Description=\"Saved page number " + std::to_string(i) + "\" UIOrder=\"1\"/>";
    return xml + "</Bookmarks></BookmarkTree>";
}

// The data folder of this file's benchmarks while one lives: a folder inside
// the run's, with the big tree and settings that point at a closed port, so
// the other benchmarks keep their own settings.
class OfflineFolder
{
public:
    OfflineFolder()
    {
        static const std::string path = [] {
            const std::string& run = bench_support::DataFolder("larkspur-bench-ui", bench_support::InstalledFiles::Copy);
            const std::string folder = run + "desktop-offline/";
            std::filesystem::create_directories(folder);
            std::filesystem::copy_file(run + "BookmarkTree.xsl", folder + "BookmarkTree.xsl",
                                       std::filesystem::copy_options::overwrite_existing);
            std::ofstream(folder + "Config.xml")
                << "<WrenfoldConfig><LastSettings/><Options><Service><Url>http://127.0.0.1:1/WEBService/"
                   "ZizuzuzuZavurir.asmx</Url></Service><Security><Token>bench</Token></Security></Options>"
                   "</WrenfoldConfig>";
            std::ofstream(folder + "BookmarkTree.xml") << BigTreeXml();
            return folder;
        }();
        BUtil::SetWrenfoldPath(path);
    }
    ~OfflineFolder() { BUtil::SetWrenfoldPath(bench_support::DataFolder("larkspur-bench-ui")); }
    OfflineFolder(const OfflineFolder&) = delete;
    OfflineFolder& operator=(const OfflineFolder&) = delete;
};

// The floor: the tree file read through the stylesheet into a tree.
void BM_LoadTreeFileAlone(benchmark::State& state)
{
    OfflineFolder folder;
    for (auto _ : state) {
        BTree tree;
        tree.LoadFromFile(BTree::TreeFilePath());
        benchmark::DoNotOptimize(tree.GetDOM());
    }
}
BENCHMARK(BM_LoadTreeFileAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// From nothing to the window on the screen showing the whole tree, with the
// service unreachable: the tree file, the tree view's fill and the first paint.
// The exchange with the service runs on the worker and is not waited for.
void BM_DesktopStartOffline(benchmark::State& state)
{
    OfflineFolder folder;
    for (auto _ : state) {
        desktop::MainWindow window;
        window.show();
        window.Start();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab(QRect(0, 0, 1, 1)));
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DesktopStartOffline)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke in the search box over the 100,000 items: the filter and the
// results' model, as the debounce timer runs them. Typing "page 4" afresh and
// one letter at a time (each a narrowing of the last).
void BM_SearchKeystroke(benchmark::State& state)
{
    OfflineFolder folder;
    BTree tree;
    tree.LoadFromFile(BTree::TreeFilePath());
    desktop::SearchIndex index;
    index.Build(tree);
    const bool narrowing = state.range(0) != 0;
    const std::string query = "page 4";
    std::size_t matches = 0;
    for (auto _ : state) {
        if (narrowing) {
            state.PauseTiming();
            index.Filter("");
            index.Filter(query.substr(0, query.size() - 1));
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            index.Filter("");
            state.ResumeTiming();
        }
        matches = index.Filter(query).size();
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetLabel(narrowing ? "narrowing the last query" : "fresh query");
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The search panel itself: text set, filter run, results' view reset.
void BM_SearchPanelKeystroke(benchmark::State& state)
{
    OfflineFolder folder;
    desktop::MainWindow window;
    window.show();
    window.Start();
    window.Search().Box().setText("p");
    window.Search().FilterNow(); // the index is read once, at the first search
    const char* queries[] = { "pa", "pag", "page", "page ", "page 4", "page 42" };
    for (auto _ : state) {
        for (const char* query : queries) {
            window.Search().Box().setText(query);
            window.Search().FilterNow();
        }
        state.PauseTiming();
        window.Search().Box().setText("p");
        window.Search().FilterNow();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_SearchPanelKeystroke)->Unit(benchmark::kMillisecond);

// Building the search index (once per tree change, at the first search after it).
void BM_SearchIndexBuild(benchmark::State& state)
{
    OfflineFolder folder;
    BTree tree;
    tree.LoadFromFile(BTree::TreeFilePath());
    for (auto _ : state) {
        desktop::SearchIndex index;
        index.Build(tree);
        benchmark::DoNotOptimize(index.Size());
    }
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond);

} // namespace
