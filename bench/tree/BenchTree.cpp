// Speed of the tree edits on collections of real size: inserting a whole
// import through BTree::Insert against building the same document with bare
// libxml2 calls, and updates and deletes on a large tree.

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kEmptyTree = "<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks/></BookmarkTree>";

// A fresh data folder for the whole run, removed at exit.
class DataFolder
{
public:
    DataFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "larkspur-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_Path = pattern + "/";
        BUtil::SetWrenfoldPath(m_Path);
    }
    ~DataFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

DataFolder& Folder()
{
    static DataFolder folder;
    return folder;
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
    const std::string path = Folder().Path() + "RawTree.xml";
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
    const std::string path = Folder().Path() + "Check.xml";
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

int main(int argc, char** argv)
{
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
