// Filling a tree view from a BTree against the bare cost of the same items in
// a QTreeWidget and against the document reads a fill cannot avoid, and
// opening the add-bookmark dialog on that tree.
//
// The tree: `folders` folders, each of the first ones holding eight
// subfolders (so about five levels), and ten bookmarks per folder spread over
// all of them; 1,000 folders make 11,000 items, 10,000 make 110,000.

#include "BenchDataFolder.h"
#include "tree/BTree.h"
#include "ui/DlgAddBookmark.h"
#include "ui/TreeControl.h"
#include "xml/Node.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace {

std::string TreeXml(int folders)
{
    std::string xml = "<BookmarkTree LastUpdate=\"2026-01-02 03:04:05\"><Folders>";
    for (int i = 0; i < folders; ++i) {
        xml += "<Folder ID=\"f" + std::to_string(i) + "\" Name=\"Folder " + std::to_string(i) + "\" UIOrder=\"1\"";
        if (i >= 8)
            xml += " ParentID=\"f" + std::to_string(i / 8 - 1) + "\"";
        xml += "/>";
    }
    xml += "</Folders><Bookmarks>";
    for (int i = 0; i < folders * 10; ++i)
        xml += "<Bookmark ID=\"b" + std::to_string(i) + "\" Name=\"Bookmark " + std::to_string(i)
               + "\" ParentID=\"f" + std::to_string(i % folders) + "\" Link=\"https://example.org/" + std::to_string(i)
               + "\" UIOrder=\"1\"/>";
    return xml + "</Bookmarks></BookmarkTree>";
}

// One tree per size for the whole run.
BTree& Tree(int folders)
{
    static std::map<int, std::unique_ptr<BTree>> trees;
    auto& tree = trees[folders];
    if (!tree) {
        bench_ui::UseDataFolder();
        tree = std::make_unique<BTree>();
        tree->ApplyXml(TreeXml(folders));
    }
    return *tree;
}

int Count(const QTreeWidget& control)
{
    int count = 0;
    std::vector<QTreeWidgetItem*> open;
    for (int i = 0; i < control.topLevelItemCount(); ++i)
        open.push_back(control.topLevelItem(i));
    while (!open.empty()) {
        QTreeWidgetItem* item = open.back();
        open.pop_back();
        ++count;
        for (int i = 0; i < item->childCount(); ++i)
            open.push_back(item->child(i));
    }
    return count;
}

void ReportItems(benchmark::State& state, int items)
{
    state.counters["items"] = items;
    state.counters["per_item"] = benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
}

// The whole tree, folders and bookmarks, with the item objects kept by the
// control (a tree-kept fill would grow the tree's array every iteration).
void BM_PopulateControl(benchmark::State& state)
{
    const int folders = static_cast<int>(state.range(0));
    BTree& tree = Tree(folders);
    int items = 0;
    for (auto _ : state) {
        auto control = std::make_unique<QTreeWidget>();
        ui::PopulateControl(tree, *control, false, ui::ItemKeeper::Control);
        state.PauseTiming();
        items = Count(*control);
        control.reset();
        state.ResumeTiming();
    }
    if (items != folders * 11)
        state.SkipWithError("the control does not show every item");
    ReportItems(state, items);
}

// The same items, from their names as UTF-8 text, inserted the plain way
// into a bare control: each built detached and added to its parent item, the
// top level handed to the control in one step.
void BM_QTreeWidgetFloor(benchmark::State& state)
{
    const int folders = static_cast<int>(state.range(0));
    struct Row
    {
        std::string text;
        int parent; // index into the rows, -1 for the top level
    };
    std::vector<Row> rows;
    {
        // The shape is taken from a fill, which is gone before the timing
        // starts: the floor's items should not share the heap with it.
        QTreeWidget shape;
        ui::PopulateControl(Tree(folders), shape, false, ui::ItemKeeper::Control);
        std::vector<std::pair<QTreeWidgetItem*, int>> open;
        for (int i = shape.topLevelItemCount() - 1; i >= 0; --i)
            open.emplace_back(shape.topLevelItem(i), -1);
        while (!open.empty()) {
            auto [item, parent] = open.back();
            open.pop_back();
            rows.push_back(Row { item->text(0).toStdString(), parent });
            const int index = static_cast<int>(rows.size()) - 1;
            for (int i = item->childCount() - 1; i >= 0; --i)
                open.emplace_back(item->child(i), index);
        }
    }

    std::vector<QTreeWidgetItem*> made(rows.size());
    for (auto _ : state) {
        auto control = std::make_unique<QTreeWidget>();
        QList<QTreeWidgetItem*> topLevel;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* item = new QTreeWidgetItem();
            item->setText(0, QString::fromStdString(rows[i].text));
            if (rows[i].parent < 0)
                topLevel.append(item);
            else
                made[static_cast<std::size_t>(rows[i].parent)]->addChild(item);
            made[i] = item;
        }
        control->addTopLevelItems(topLevel);
        state.PauseTiming();
        control.reset();
        state.ResumeTiming();
    }
    ReportItems(state, static_cast<int>(rows.size()));
}

// Only the reads a fill makes of the document: each item's ID and Name, in
// the fill's order, without making any item. Set against the floor, it shows
// how much of a fill goes to following the document's pointers.
void BM_ReadIdAndNameInFillOrder(benchmark::State& state)
{
    const int folders = static_cast<int>(state.range(0));
    BTree& tree = Tree(folders);
    std::vector<xml::Node> order;
    // Each folder before its subtree, a level's bookmarks after its folders.
    const auto walk = [&](const auto& self, const std::string& id) -> void {
        for (const xml::Node& folder : tree.ChildFolders(id)) {
            order.push_back(folder);
            self(self, folder.AttributeText("ID"));
        }
        for (const xml::Node& bookmark : tree.ChildBookmarks(id))
            order.push_back(bookmark);
    };
    walk(walk, std::string());

    static constexpr std::array<std::string_view, 2> names { "ID", "Name" };
    std::array<std::string, 2> values;
    for (auto _ : state) {
        for (const xml::Node& node : order) {
            node.AttributeTexts(names, values);
            benchmark::DoNotOptimize(values);
        }
    }
    if (order.size() != static_cast<std::size_t>(folders) * 11)
        state.SkipWithError("the walk does not reach every item");
    ReportItems(state, static_cast<int>(order.size()));
}

// From making the dialog to its first paint done, folders only as it shows them.
void BM_OpenAddBookmarkDialog(benchmark::State& state)
{
    const int folders = static_cast<int>(state.range(0));
    BTree& tree = Tree(folders);
    for (auto _ : state) {
        auto dialog = std::make_unique<DlgAddBookmark>();
        dialog->SetTree(tree);
        dialog->SetLink("https://example.org/page");
        dialog->SetName("Example page");
        dialog->show();
        dialog->repaint();
        QApplication::processEvents();
        state.PauseTiming();
        dialog.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["folders"] = folders;
}

} // namespace

BENCHMARK(BM_PopulateControl)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTreeWidgetFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIdAndNameInFillOrder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAddBookmarkDialog)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
