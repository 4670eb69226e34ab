// Speed of the tree edits on collections of real size: inserting a whole
// import through BTree::Insert against building the same document with bare
// libxml2 calls, and updates and deletes on a large tree. Also loading a large
// tree file through BTree::LoadFromFile against a bare libxml2 parse of the
// same file, with the peak memory of each measured in a process of its own.

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"
#include "xml/Document.h"
#include "common/BenchDataFolder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <libxml/parser.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kEmptyTree = "<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks/></BookmarkTree>";

// The run's data folder, holding the installed settings and stylesheet.
const std::string& Folder()
{
    return bench_support::DataFolder("larkspur-bench", bench_support::InstalledFiles::Copy);
}

struct Entry
{
    std::string id, name, parentId, uiOrder, link, description;
};

// One folder per ten bookmarks: ten top-level folders, the others inside
// them; every bookmark inside a folder. All attribute texts are made up
// front, so both builders do the same work.
struct Collection
{
    std::vector<Entry> folders;
    std::vector<Entry> bookmarks;
};

const Collection& CollectionOf(std::size_t bookmarkCount)
{
    static std::map<std::size_t, Collection> made;
    auto found = made.find(bookmarkCount);
    if (found != made.end())
        return found->second;
    Collection c;
    const std::size_t folderCount = bookmarkCount / 10;
    auto guid = [](std::size_t kind, std::size_t n) { return fmt::format("{:08X}-0000-4000-8000-{:012X}", kind, n); };
    for (std::size_t i = 0; i < folderCount; ++i)
        c.folders.push_back({ guid(1, i), fmt::format("Folder {}", i), i < 10 ? std::string() : guid(1, i / 10),
                              fmt::format("{}", i % 10 + 1), "", "" });
    for (std::size_t i = 0; i < bookmarkCount; ++i)
        c.bookmarks.push_back({ guid(2, i), fmt::format("Bookmark {}", i), guid(1, i % folderCount),
                                fmt::format("{}", i % 100 + 1), fmt::format("http://example.com/pages/{}.html", i),
                                fmt::format("Page number {} of the collection", i) });
    return made.emplace(bookmarkCount, std::move(c)).first->second;
}

void InsertAll(BTree& tree, const Collection& c)
{
    for (const Entry& e : c.folders) {
        auto folder = std::make_shared<BFolder>();
        folder->ID(e.id);
        folder->Name(e.name);
        folder->ParentID(e.parentId);
        folder->UIOrder(std::atoi(e.uiOrder.c_str()));
        tree.Insert(folder);
    }
    for (const Entry& e : c.bookmarks) {
        auto bookmark = std::make_shared<BBookmark>();
        bookmark->ID(e.id);
        bookmark->Name(e.name);
        bookmark->ParentID(e.parentId);
        bookmark->UIOrder(std::atoi(e.uiOrder.c_str()));
        bookmark->Link(e.link);
        bookmark->Description(e.description);
        tree.Insert(bookmark);
    }
}

// The attributes in the order Insert writes them (the item's change map).
void AddAttributes(xmlNode* element, const Entry& e, bool bookmark)
{
    if (bookmark)
        xmlNewProp(element, BAD_CAST "Description", BAD_CAST e.description.c_str());
    xmlNewProp(element, BAD_CAST "ID", BAD_CAST e.id.c_str());
    if (bookmark)
        xmlNewProp(element, BAD_CAST "Link", BAD_CAST e.link.c_str());
    xmlNewProp(element, BAD_CAST "Name", BAD_CAST e.name.c_str());
    if (!e.parentId.empty())
        xmlNewProp(element, BAD_CAST "ParentID", BAD_CAST e.parentId.c_str());
    xmlNewProp(element, BAD_CAST "UIOrder", BAD_CAST e.uiOrder.c_str());
}

xmlDoc* BuildRaw(const Collection& c)
{
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode* root = xmlNewDocNode(doc, nullptr, BAD_CAST "BookmarkTree", nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNewProp(root, BAD_CAST "LastUpdate", BAD_CAST "");
    xmlNode* folders = xmlNewChild(root, nullptr, BAD_CAST "Folders", nullptr);
    xmlNode* bookmarks = xmlNewChild(root, nullptr, BAD_CAST "Bookmarks", nullptr);
    for (const Entry& e : c.folders) {
        xmlNode* element = xmlNewDocNode(doc, nullptr, BAD_CAST "Folder", nullptr);
        AddAttributes(element, e, false);
        xmlAddChild(folders, element);
    }
    for (const Entry& e : c.bookmarks) {
        xmlNode* element = xmlNewDocNode(doc, nullptr, BAD_CAST "Bookmark", nullptr);
        AddAttributes(element, e, true);
        xmlAddChild(bookmarks, element);
    }
    return doc;
}

void SaveRaw(xmlDoc* doc, const std::string& path)
{
    xmlSaveCtxt* save = xmlSaveToFilename(path.c_str(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    xmlSaveDoc(save, doc);
    xmlSaveClose(save);
}

// CPU time of this thread, like the benchmark's own CPU column: the machine
// may be busy with other work.
double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ReportPerItem(benchmark::State& state, std::size_t items)
{
    state.counters["items"] = static_cast<double>(items);
    // Seconds per item, shown in the time unit of the run.
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(items),
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
}

void BM_InsertBookmarks(benchmark::State& state)
{
    const Collection& c = CollectionOf(static_cast<std::size_t>(state.range(0)));
    Folder();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<BTree>();
        tree->ApplyXml(kEmptyTree);
        state.ResumeTiming();

        InsertAll(*tree, c);
        tree->GetDOM()->Save(BTree::TreeFilePath());
        tree->GetReceiptDOM()->Save(BTree::ReceiptFilePath());

        state.PauseTiming();
        tree.reset();
        std::filesystem::remove(BTree::ReceiptFilePath());
        state.ResumeTiming();
    }
    ReportPerItem(state, c.folders.size() + c.bookmarks.size());
}

void BM_RawLibxml2Build(benchmark::State& state)
{
    const Collection& c = CollectionOf(static_cast<std::size_t>(state.range(0)));
    const std::string path = Folder() + "RawTree.xml";
    for (auto _ : state) {
        xmlDoc* doc = BuildRaw(c);
        SaveRaw(doc, path);
        state.PauseTiming();
        xmlFreeDoc(doc);
        state.ResumeTiming();
    }
    ReportPerItem(state, c.folders.size() + c.bookmarks.size());
}

// 10,000 updates and 10,000 deletes of bookmarks spread over a tree of
// `range(0)` items (one in eleven a folder), each through its own item as the
// application makes them. Reported per operation, and the one-off cost of the
// first edit after loading the tree apart.
void BM_UpdateDelete(benchmark::State& state)
{
    const std::size_t items = static_cast<std::size_t>(state.range(0));
    const Collection& c = CollectionOf(items * 10 / 11);
    Folder();
    std::string treeXml;
    {
        BTree tree;
        tree.ApplyXml(kEmptyTree);
        InsertAll(tree, c);
        tree.GetXml(treeXml);
    }
    constexpr std::size_t kEach = 10000;
    const std::size_t stride = c.bookmarks.size() / (2 * kEach);
    double firstEditSeconds = 0;
    double updateSeconds = 0;
    double deleteSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<BTree>();
        tree->ApplyXml(treeXml);
        // The first edit after a load builds the lookups over the document
        // once; it is timed apart from the steady cost per edit.
        double before = ThreadSeconds();
        auto first = std::make_shared<BFolder>();
        first->ID(c.folders.front().id);
        first->ResetChangeFag();
        first->Name("First edit");
        tree->Update(first);
        firstEditSeconds += ThreadSeconds() - before;
        state.ResumeTiming();

        double start = ThreadSeconds();
        for (std::size_t i = 0; i < kEach; ++i) {
            auto item = std::make_shared<BBookmark>();
            item->ID(c.bookmarks[2 * i * stride].id);
            item->ResetChangeFag();
            item->Name(fmt::format("Renamed {}", i));
            tree->Update(item);
        }
        double middle = ThreadSeconds();
        for (std::size_t i = 0; i < kEach; ++i) {
            auto item = std::make_shared<BBookmark>();
            item->ID(c.bookmarks[(2 * i + 1) * stride].id);
            item->ResetChangeFag();
            tree->Delete(item);
        }
        double end = ThreadSeconds();
        updateSeconds += middle - start;
        deleteSeconds += end - middle;

        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["tree_items"] = static_cast<double>(c.folders.size() + c.bookmarks.size());
    state.counters["ms_first_edit"] = firstEditSeconds / runs * 1e3;
    state.counters["us_per_update"] = updateSeconds / runs / kEach * 1e6;
    state.counters["us_per_delete"] = deleteSeconds / runs / kEach * 1e6;
    state.counters["per_op"] = benchmark::Counter(2.0 * kEach, benchmark::Counter::kIsIterationInvariantRate
                                                                   | benchmark::Counter::kInvert);
}

// ---- Loading a large tree file -------------------------------------------

// The options the floor parses with: those a careful caller of libxml2 picks
// for a large document (no network, no error printing, compact text nodes;
// names go through the parser's dictionary by default).
constexpr int kFloorParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// Writes the tree file of `c` to `path` as the service's copy looks: every item
// with all its attributes. Streams, so the writer's memory stays small.
void WriteTreeFile(const Collection& c, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<BookmarkTree LastUpdate=\"2026-01-02 03:04:05\"><Folders>";
    for (const Entry& e : c.folders) {
        out << "<Folder ID=\"" << e.id << "\" Name=\"" << e.name << '"';
        if (!e.parentId.empty())
            out << " ParentID=\"" << e.parentId << '"';
        out << " UserID=\"1\" UIOrder=\"" << e.uiOrder << "\"/>";
    }
    out << "</Folders><Bookmarks>";
    for (const Entry& e : c.bookmarks)
        out << "<Bookmark ID=\"" << e.id << "\" Name=\"" << e.name << "\" ParentID=\"" << e.parentId
            << "\" UserID=\"1\" UIOrder=\"" << e.uiOrder << "\" Link=\"" << e.link << "\" Description=\""
            << e.description << "\" CategoryID=\"0\"/>";
    out << "</Bookmarks></BookmarkTree>\n";
    if (!out) {
        std::fprintf(stderr, "bench_tree: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The tree file of `bookmarkCount` bookmarks (and a tenth as many folders) in
// the data folder, beside the stylesheet the library ships.
std::string TreeFileOf(std::size_t bookmarkCount)
{
    static std::map<std::size_t, std::string> written;
    auto found = written.find(bookmarkCount);
    if (found != written.end())
        return found->second;
    const std::string path = Folder() + fmt::format("Tree{}.xml", bookmarkCount);
    WriteTreeFile(CollectionOf(bookmarkCount), path);
    return written.emplace(bookmarkCount, path).first->second;
}

// What a reader of the whole tree does: visit every item and look at each of
// its attribute texts. Reads in place, so that the walk adds little to either side.
std::size_t WalkItems(const xmlDoc* doc)
{
    std::size_t bytes = 0;
    const xmlNode* root = xmlDocGetRootElement(doc);
    for (const xmlNode* list = root != nullptr ? root->children : nullptr; list != nullptr; list = list->next)
        for (const xmlNode* item = list->children; item != nullptr; item = item->next)
            if (item->type == XML_ELEMENT_NODE)
                for (const xmlAttr* attribute = item->properties; attribute != nullptr; attribute = attribute->next)
                    if (attribute->children != nullptr && attribute->children->content != nullptr)
                        bytes += std::strlen(reinterpret_cast<const char*>(attribute->children->content)) + 1;
    return bytes;
}

std::size_t LoadAndWalk(const std::string& path)
{
    BTree tree;
    tree.LoadFromFile(path);
    return WalkItems(tree.GetDOM()->Raw());
}

std::size_t ParseAndWalk(const std::string& path)
{
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, kFloorParseOptions);
    if (doc == nullptr) {
        std::fprintf(stderr, "bench_tree: cannot parse %s\n", path.c_str());
        std::exit(1);
    }
    std::size_t bytes = WalkItems(doc);
    xmlFreeDoc(doc);
    return bytes;
}

struct ChildRun
{
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Runs `args` (args[0] is the program) as a child of a fresh small process
// (`bench_tree --measure ...`), so that its peak resident memory starts from
// nothing: a child spawned straight from this process would inherit this
// process's high-water mark across the exec. Returns the child's CPU time and
// peak memory.
ChildRun RunMeasured(const std::vector<std::string>& command)
{
    std::vector<std::string> args { std::filesystem::read_symlink("/proc/self/exe").string(), "--measure" };
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "bench_tree: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    ChildRun run;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
        || std::sscanf(answer.c_str(), "%lf %lf", &run.cpuSeconds, &run.peakMiB) != 2) {
        std::fprintf(stderr, "bench_tree: %s failed\n", command.front().c_str());
        std::exit(1);
    }
    return run;
}

// `bench_tree --measure PROGRAM ARGS...`: runs the program with its output
// thrown away and prints its CPU seconds and peak MiB.
int RunMeasureMode(char** command)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    std::printf("%f %f\n", seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

std::string SelfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Load-and-walk (`mode` "load" or "floor") of `path` in a fresh process, so
// that nothing else this program did counts: its peak memory, and its CPU time
// as a program that loads the tree once pays it (the mean of a few runs).
ChildRun ColdRun(const char* mode, const std::string& path)
{
    // A few runs: one alone is at the mercy of whatever else the machine does.
    constexpr int kRuns = 3;
    ChildRun all;
    for (int i = 0; i < kRuns; ++i) {
        ChildRun run = RunMeasured({ SelfPath(), "--peak", mode, path });
        all.cpuSeconds += run.cpuSeconds / kRuns;
        all.peakMiB = std::max(all.peakMiB, run.peakMiB);
    }
    return all;
}

void ReportLoad(benchmark::State& state, const std::string& path, const ChildRun& cold)
{
    state.counters["items"] = static_cast<double>(state.range(0) + state.range(0) / 10);
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = cold.peakMiB;
    state.counters["cold_ms"] = cold.cpuSeconds * 1e3;
}

// The heap keeps what the last run freed, for both sides alike. Left to
// itself, malloc gives the freed tree back to the system or not depending on
// what happens to sit at the top of the heap, and then one side pays for
// fresh pages on every run while the other does not. (cold_ms is the other
// view: one run in a fresh process.)
void SameHeapForEveryRun()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// BTree::LoadFromFile of the file (through the stylesheet the library ships),
// a walk over every item, and the end of the tree.
void BM_LoadTree(benchmark::State& state)
{
    const std::string path = TreeFileOf(static_cast<std::size_t>(state.range(0)));
    SameHeapForEveryRun();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += LoadAndWalk(path);
    benchmark::DoNotOptimize(bytes);
    ReportLoad(state, path, ColdRun("load", path));
}

// The floor for BM_LoadTree: a bare libxml2 parse of the same file, the same
// walk, and the end of the document.
void BM_ParseFloor(benchmark::State& state)
{
    const std::string path = TreeFileOf(static_cast<std::size_t>(state.range(0)));
    SameHeapForEveryRun();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += ParseAndWalk(path);
    benchmark::DoNotOptimize(bytes);
    ReportLoad(state, path, ColdRun("floor", path));
}

// `larkspur list` on the same tree, as a user runs it: the whole process,
// timed by its CPU time like the two above.
void BM_ListCommand(benchmark::State& state)
{
    const std::string path = TreeFileOf(static_cast<std::size_t>(state.range(0)));
    std::filesystem::copy_file(path, BTree::TreeFilePath(), std::filesystem::copy_options::overwrite_existing);
    const std::string larkspur = std::filesystem::path(SelfPath()).replace_filename("larkspur").string();
    // Every run is cold here: the highest peak and the mean time.
    ChildRun all;
    for (auto _ : state) {
        ChildRun run = RunMeasured({ larkspur, "--data", Folder(), "list" });
        state.SetIterationTime(run.cpuSeconds);
        all.peakMiB = std::max(all.peakMiB, run.peakMiB);
        all.cpuSeconds += run.cpuSeconds;
    }
    all.cpuSeconds /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    ReportLoad(state, path, all);
}

// `bench_tree --peak load|floor PATH`: one load-and-walk, for ColdRun.
int RunPeakMode(const std::string& mode, const std::string& path)
{
    BUtil::SetWrenfoldPath(std::filesystem::path(path).parent_path().string() + "/");
    if (mode == "load")
        benchmark::DoNotOptimize(LoadAndWalk(path));
    else if (mode == "floor")
        benchmark::DoNotOptimize(ParseAndWalk(path));
    else
        return 2;
    return 0;
}

// Both builders must produce the same tree document, or the floor means nothing.
bool SameDocuments()
{
    const Collection& c = CollectionOf(1000);
    BTree tree;
    tree.ApplyXml(kEmptyTree);
    InsertAll(tree, c);
    std::string ours;
    tree.GetXml(ours);
    xmlDoc* raw = BuildRaw(c);
    const std::string path = Folder() + "Check.xml";
    SaveRaw(raw, path);
    xmlFreeDoc(raw);
    xml::Document reread;
    return reread.Load(path) && reread.Xml() == ours;
}

} // namespace

// A warm-up run first, so that neither side is charged for the process growing
// its heap, and enough runs at the large size to average over.
BENCHMARK(BM_InsertBookmarks)->Arg(10000)->Arg(100000)->MinWarmUpTime(1)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLibxml2Build)->Arg(10000)->Arg(100000)->MinWarmUpTime(1)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateDelete)->Arg(100000)->MinWarmUpTime(1)->MinTime(3)->Unit(benchmark::kMillisecond);
// 10,000 folders and 100,000 bookmarks. Compare the three in one run: the
// machine's load moves all of them.
BENCHMARK(BM_LoadTree)->Arg(100000)->MinWarmUpTime(1)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFloor)->Arg(100000)->MinWarmUpTime(1)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCommand)->Arg(100000)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return RunPeakMode(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0)
        return RunMeasureMode(argv + 2);
    if (!SameDocuments()) {
        std::fprintf(stderr, "bench_tree: the two builders disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
