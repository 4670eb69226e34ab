// Speed of the imports at real collection sizes: a Favorites folder of
// shortcut files, a browser bookmark file and each browser's own file
// (Chromium Bookmarks, Firefox backup JSON and jsonlz4, places.sqlite, XBEL),
// each with 10,000 and 100,000
// bookmarks, so that the cost per item can be compared across sizes (it must
// stay flat: importing is linear in the number of items). Each run includes
// the final save of the tree file and the change receipt (the upload to the
// service is left out). Also the export of such
// a tree and the parse of such a file alone.

#include "BrowserFixtures.h"
#include "foundation/BUtil.h"
#include "import/BExportHtml.h"
#include "import/BImportHtml.h"
#include "import/BImportBrowser.h"
#include "import/BImportIE.h"
#include "import/BookmarkHtmlReader.h"
#include "platform/FileSystem.h"
#include "tree/BTree.h"
#include "xml/Document.h"
#include "common/BenchDataFolder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kEmptyTree = "<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks/></BookmarkTree>";

const std::string& Folder()
{
    return bench_support::DataFolder("larkspur-bench-import");
}

// The shape of a generated collection: top folders, each with subfolders,
// each with bookmarks; `count` bookmarks in all.
struct Shape
{
    int top;
    int sub;
    int perFolder;
};

Shape ShapeOf(int count)
{
    // 100 bookmarks per folder, folders two levels deep.
    const int folders = count / 100;
    const int top = folders >= 100 ? 100 : folders;
    return { top, folders / top, 100 };
}

std::string LinkOf(int top, int sub, int i)
{
    return fmt::format("https://site{}.example/section/{}/page?id={}&lang=de", top, sub, i);
}

// A Favorites folder with `count` shortcut files (CRLF lines, a [DEFAULT]
// section, as Windows writes them), made once per size.
const std::string& FavoritesOf(int count)
{
    static std::map<int, std::string> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    const std::string root = Folder() + fmt::format("Favorites-{}", count);
    const Shape shape = ShapeOf(count);
    for (int t = 0; t < shape.top; ++t) {
        for (int s = 0; s < shape.sub; ++s) {
            const std::string dir = fmt::format("{}/Topic {:03}/Sub {:03}", root, t, s);
            fs::create_directories(dir);
            for (int i = 0; i < shape.perFolder; ++i) {
                std::ofstream file(fmt::format("{}/Page {:03} \xE2\x80\x93 M\xC3\xBCnchen.url", dir, i), std::ios::binary);
                file << "[DEFAULT]\r\nBASEURL=" << LinkOf(t, s, i) << "\r\n[InternetShortcut]\r\nURL=" << LinkOf(t, s, i)
                     << "\r\nIconIndex=0\r\n";
            }
        }
    }
    return made.emplace(count, root).first->second;
}

// A browser bookmark file of the same shape, made once per size.
const std::string& ExportFileOf(int count)
{
    static std::map<int, std::string> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    const std::string path = Folder() + fmt::format("bookmarks-{}.html", count);
    const Shape shape = ShapeOf(count);
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                       "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int t = 0; t < shape.top; ++t) {
        html += fmt::format("    <DT><H3 ADD_DATE=\"1700000000\">Topic {:03} &amp; more</H3>\n    <DL><p>\n", t);
        for (int s = 0; s < shape.sub; ++s) {
            html += fmt::format("        <DT><H3>Sub {:03}</H3>\n        <DL><p>\n", s);
            for (int i = 0; i < shape.perFolder; ++i) {
                std::string link = LinkOf(t, s, i);
                const auto amp = link.find('&');
                link.replace(amp, 1, "&amp;");
                html += fmt::format("            <DT><A HREF=\"{}\" ADD_DATE=\"1700000000\">Page {:03} \xE2\x80\x93 "
                                    "M&uuml;nchen</A>\n            <DD>Description {}\n",
                                    link, i, i);
            }
            html += "        </DL><p>\n";
        }
        html += "    </DL><p>\n";
    }
    html += "</DL><p>\n";
    platform::WriteFileAtomically(path, html);
    return made.emplace(count, path).first->second;
}

// Removes what the previous run saved, so that every run starts alike.
void ForgetSavedFiles()
{
    std::error_code ignored;
    fs::remove(BTree::ReceiptFilePath(), ignored);
    fs::remove(BTree::TreeFilePath(), ignored);
}

// The local half of BTree::SaveTreeChanges: the tree file and the receipt,
// without the service.
void SaveLocally(BTree& tree)
{
    tree.Save(BTree::TreeFilePath());
    if (auto receipt = tree.GetReceiptDOM())
        receipt->Save(BTree::ReceiptFilePath());
}

void RunImport(benchmark::State& state, BImport& importer, const std::string& source)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ForgetSavedFiles();
        auto tree = std::make_unique<BTree>();
        tree->ApplyXml(kEmptyTree);
        importer.Tree(*tree);
        importer.Path(source);
        importer.SetSaver(SaveLocally);
        state.ResumeTiming();

        importer.Import();

        state.PauseTiming();
        if (importer.Counts().bookmarks != static_cast<std::size_t>(count))
            state.SkipWithError("wrong number of bookmarks imported");
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ImportFavorites(benchmark::State& state)
{
    const std::string& favorites = FavoritesOf(static_cast<int>(state.range(0)));
    BImportIE importer;
    RunImport(state, importer, favorites);
}
BENCHMARK(BM_ImportFavorites)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportHtml(benchmark::State& state)
{
    const std::string& file = ExportFileOf(static_cast<int>(state.range(0)));
    BImportHtml importer;
    RunImport(state, importer, file);
}
BENCHMARK(BM_ImportHtml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseHtml(benchmark::State& state)
{
    const std::string bytes = platform::ReadWholeFile(ExportFileOf(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(BookmarkHtmlReader::Parse(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseHtml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ExportHtml(benchmark::State& state)
{
    BTree tree;
    tree.ApplyXml(kEmptyTree);
    BImportHtml importer;
    importer.Tree(tree);
    importer.Path(ExportFileOf(static_cast<int>(state.range(0))));
    importer.SetSaver([](BTree&) {});
    importer.Import();
    for (auto _ : state)
        benchmark::DoNotOptimize(BExportHtml::ToHtml(*tree.GetDOM()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportHtml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);


// The same collection as each browser keeps it: every top folder in the
// toolbar root, one description in ten (where the format has descriptions).
browser_fixture::Profile ProfileOf(int count)
{
    const Shape shape = ShapeOf(count);
    browser_fixture::Profile profile;
    for (int t = 0; t < shape.top; ++t) {
        std::vector<browser_fixture::Node> subs;
        for (int s = 0; s < shape.sub; ++s) {
            std::vector<browser_fixture::Node> links;
            for (int i = 0; i < shape.perFolder; ++i)
                links.push_back(browser_fixture::Link(fmt::format("Page {:03} \xE2\x80\x93 M\xC3\xBCnchen", i), LinkOf(t, s, i),
                                                      i % 10 == 0 ? fmt::format("Description {}", i) : std::string()));
            subs.push_back(browser_fixture::Folder(fmt::format("Sub {:03}", s), std::move(links)));
        }
        profile.toolbar.push_back(browser_fixture::Folder(fmt::format("Topic {:03} & more", t), std::move(subs)));
    }
    return profile;
}

// A browser's own file of `count` bookmarks in `format`, made once per size.
const std::string& BrowserFileOf(BImportBrowser::Format format, int count)
{
    using Format = BImportBrowser::Format;
    static std::map<std::pair<Format, int>, std::string> made;
    auto found = made.find({ format, count });
    if (found != made.end())
        return found->second;
    const browser_fixture::Profile profile = ProfileOf(count);
    const std::string path = Folder() + fmt::format("browser-{}-{}", static_cast<int>(format), count);
    switch (format) {
    case Format::ChromiumJson: platform::WriteFileAtomically(path, browser_fixture::ChromiumJson(profile)); break;
    case Format::FirefoxJson: platform::WriteFileAtomically(path, browser_fixture::FirefoxJson(profile)); break;
    case Format::FirefoxJsonLz4: platform::WriteFileAtomically(path, browser_fixture::FirefoxJsonLz4(profile)); break;
    case Format::Xbel:
        platform::WriteFileAtomically(path, browser_fixture::Xbel({ browser_fixture::Folder("Bookmarks Toolbar", profile.toolbar) }));
        break;
    case Format::FirefoxPlaces: {
        browser_fixture::PlacesWriter places(path);
        places.Add(profile);
        break;
    }
    default:
        std::abort();
    }
    return made.emplace(std::pair{ format, count }, path).first->second;
}

void BM_ImportBrowser(benchmark::State& state, BImportBrowser::Format format)
{
    const std::string& file = BrowserFileOf(format, static_cast<int>(state.range(0)));
    BImportBrowser importer;
    RunImport(state, importer, file);
}
BENCHMARK_CAPTURE(BM_ImportBrowser, Chromium, BImportBrowser::Format::ChromiumJson)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportBrowser, FirefoxJson, BImportBrowser::Format::FirefoxJson)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportBrowser, FirefoxJsonLz4, BImportBrowser::Format::FirefoxJsonLz4)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportBrowser, FirefoxPlaces, BImportBrowser::Format::FirefoxPlaces)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportBrowser, Xbel, BImportBrowser::Format::Xbel)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A re-import of the same file into the tree that already holds it: every
// bookmark is matched and skipped, nothing is inserted.
void BM_ReimportBrowser(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string& file = BrowserFileOf(BImportBrowser::Format::ChromiumJson, count);
    BTree tree;
    tree.ApplyXml(kEmptyTree);
    BImportBrowser importer;
    importer.Tree(tree);
    importer.Path(file);
    importer.SetSaver([](BTree&) {});
    importer.Import();
    for (auto _ : state) {
        importer.Import();
        if (importer.Counts().skipped != static_cast<std::size_t>(count))
            state.SkipWithError("a re-import inserted something");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReimportBrowser)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
