// Speed of the bookmark menu on the offscreen platform: building a level with
// BMenu::ShowBranch against adding the same actions to a bare QMenu (the
// floor), on trees of 10,000 and 110,000 items; and the banner's GIF frame
// walker and decoder against QMovie reading every frame of the same file.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_ui

#include "BenchDataFolder.h"
#include "tree/BTree.h"
#include "ui/BImage.h"
#include "ui/BMenu.h"
#include "ui/BPicture.h"
#include "GifWriter.h"

#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QMovie>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kTarget = "00000001-0000-4000-8000-00000000FFFF";

std::string Guid(int kind, std::size_t n)
{
    return fmt::format("{:08X}-0000-4000-8000-{:012X}", kind, n);
}

// `folders` folders and `bookmarks` bookmarks: the target and ten root folders, the others
// below them; the target folder holds `targetBookmarks` bookmarks and 20
// subfolders spread through the document among everything else.
std::shared_ptr<BTree> MakeTree(std::size_t folders, std::size_t bookmarks, std::size_t targetBookmarks)
{
    std::string xml = "<BookmarkTree LastUpdate=\"\"><Folders>";
    xml += fmt::format("<Folder ID=\"{}\" Name=\"Target\" UIOrder=\"1\"/>", kTarget);
    const std::size_t subfolderEvery = folders / 20;
    for (std::size_t i = 0; i < folders; ++i) {
        std::string parent;
        if (i % subfolderEvery == 0)
            parent = kTarget;
        else if (i >= 10)
            parent = Guid(1, i / 10);
        xml += fmt::format("<Folder ID=\"{}\" Name=\"Folder {}\"{} UIOrder=\"{}\"/>", Guid(1, i), i,
                           parent.empty() ? std::string() : " ParentID=\"" + parent + "\"", i % 10 + 1);
    }
    xml += "</Folders><Bookmarks>";
    const std::size_t targetEvery = bookmarks / targetBookmarks;
    for (std::size_t i = 0; i < bookmarks; ++i) {
        const std::string parent = i % targetEvery == 0 ? kTarget : Guid(1, i % folders);
        xml += fmt::format("<Bookmark ID=\"{}\" Name=\"Bookmark {}\" ParentID=\"{}\" UIOrder=\"{}\" "
                           "Link=\"http://example.com/pages/{}.html\" Description=\"Page {} of the collection\"/>",
                           Guid(2, i), i, parent, i % 100 + 1, i, i);
    }
    xml += "</Bookmarks></BookmarkTree>";
    auto tree = std::make_shared<BTree>();
    tree->ApplyXml(xml);
    return tree;
}

// A tree of `items` items in all, one folder per ten bookmarks, whose target
// folder holds `target` bookmarks; made once per size.
std::shared_ptr<BTree> TreeOf(std::int64_t target, std::int64_t items)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, std::shared_ptr<BTree>> made;
    auto found = made.find({ target, items });
    if (found != made.end())
        return found->second;
    const std::size_t folders = items / 11;
    auto tree = MakeTree(folders, items - folders, target);
    made.emplace(std::make_pair(target, items), tree);
    return tree;
}

// One level through our code; the last argument is the tree's size.
void OpenLevel(benchmark::State& state, const std::string& parentID, std::int64_t target, std::int64_t items)
{
    bench_ui::UseDataFolder();
    auto tree = TreeOf(target, items);
    tree->ChildFolders(parentID); // the index is built once, before timing
    for (auto _ : state) {
        state.PauseTiming();
        auto menu = std::make_unique<BMenu>();
        menu->SetTree(tree);
        auto popup = std::make_unique<QMenu>();
        state.ResumeTiming();
        menu->ShowBranch(*popup, parentID);
        benchmark::DoNotOptimize(popup->actions().size());
        state.PauseTiming();
        popup.reset();
        menu.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(tree->ChildFolders(parentID).size() + tree->ChildBookmarks(parentID).size());
}

// Argument: the tree's size in items.
void BM_OpenRoot(benchmark::State& state)
{
    OpenLevel(state, std::string(), 1000, state.range(0));
}

// Arguments: the folder's bookmarks (with 20 subfolders), the tree's size in items.
void BM_OpenFolder(benchmark::State& state)
{
    OpenLevel(state, kTarget, state.range(0), state.range(1));
}

// The same actions (20 submenus, 1,000 bookmarks, their icons and names) on a
// bare QMenu.
void BM_QMenuFloor(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const QIcon folderIcon(BImage().ImgMenuFolder());
    const QIcon bookmarkIcon(BImage().ImgMenuBookmark());
    std::vector<QString> folderNames, bookmarkNames;
    for (int i = 0; i < 20; ++i)
        folderNames.push_back(QString("Folder %1").arg(i));
    for (int i = 0; i < count; ++i)
        bookmarkNames.push_back(QString("Bookmark %1").arg(i));
    for (auto _ : state) {
        state.PauseTiming();
        auto popup = std::make_unique<QMenu>();
        state.ResumeTiming();
        for (const QString& name : folderNames)
            popup->addMenu(folderIcon, name);
        for (const QString& name : bookmarkNames)
            popup->addAction(bookmarkIcon, name);
        benchmark::DoNotOptimize(popup->actions().size());
        state.PauseTiming();
        popup.reset();
        state.ResumeTiming();
    }
}

const std::string& BannerGif()
{
    static const std::string gif = [] {
        std::vector<testing_support::GifFrameSpec> frames;
        for (int i = 0; i < 30; ++i) {
            testing_support::GifFrameSpec frame;
            frame.left = (i * 13) % 400;
            frame.top = i % 2 * 10;
            frame.width = i == 0 ? 468 : 68;
            frame.height = i == 0 ? 60 : 50;
            frame.colour = i % 4;
            frame.delay = 8;
            frame.disposal = i % 3;
            frames.push_back(frame);
        }
        return testing_support::MakeGif(468, 60, frames);
    }();
    return gif;
}

void BM_GifFrames(benchmark::State& state)
{
    const std::string& gif = BannerGif();
    BPicture picture;
    for (auto _ : state) {
        picture.Load(reinterpret_cast<const std::uint8_t*>(gif.data()), gif.size());
        benchmark::DoNotOptimize(picture.Frames().size());
    }
    state.counters["frames"] = static_cast<double>(picture.Frames().size());
}

void BM_QMovieFrames(benchmark::State& state)
{
    const QByteArray bytes = QByteArray::fromStdString(BannerGif());
    int frames = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QMovie movie(&buffer, "GIF");
        // The file loops forever: read each frame once.
        const int count = movie.frameCount();
        for (frames = 0; frames < count && movie.jumpToNextFrame(); ++frames)
            benchmark::DoNotOptimize(movie.currentImage().constBits());
    }
    state.counters["frames"] = frames;
}

} // namespace

BENCHMARK(BM_OpenRoot)->Arg(10000)->Arg(110000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFolder)->Args({ 1000, 10000 })->Args({ 1000, 110000 })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QMenuFloor)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GifFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QMovieFrames)->Unit(benchmark::kMicrosecond);
