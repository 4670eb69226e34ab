/*
 * Implements WalkTree in two passes. First, each Folder and Bookmark node is grouped into a Level
 * keyed by its ParentID. Then an explicit stack of Frames walks the levels from the top, so deep
 * nesting uses heap rather than call stack. Each Level is sorted when a frame first reaches it,
 * and the `opened` set of folder IDs stops any level from being entered twice.
 */
#include "import/detail/TreeWalk.h"

#include "foundation/BItem.h"
#include "xml/Document.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace import::detail {

namespace {

struct Child
{
    int order;
    std::size_t position; // document order, for equal UIOrder values
    xml::Node node;
};

struct Level
{
    std::vector<Child> folders;
    std::vector<Child> bookmarks;
    // Set by SortLevel, so a level is sorted at most once; levels that no frame reaches are never
    // sorted.
    bool sorted = false;
};

void SortLevel(Level& level)
{
    if (level.sorted)
        return;
    const auto byOrder = [](const Child& a, const Child& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    };
    std::sort(level.folders.begin(), level.folders.end(), byOrder);
    std::sort(level.bookmarks.begin(), level.bookmarks.end(), byOrder);
    level.sorted = true;
}

// One open folder of the walk: where it stands in its level.
struct Frame
{
    Level* level;
    std::size_t nextFolder = 0;
    std::size_t nextBookmark = 0;
    std::size_t depth;
};

} // namespace

void WalkTree(const xml::Document& tree, const TreeVisitor& visitor)
{
    // Children by the ID of their folder; "" is the top level.
    std::unordered_map<std::string, Level> levels;
    // One counter for both kinds, so that within each kind the positions follow document order.
    std::size_t position = 0;
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Folders/Folder"))
        levels[node.AttributeText("ParentID")].folders.push_back(
            { ::detail::DecimalPrefix(node.AttributeText("UIOrder")), position++, node });
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Bookmarks/Bookmark"))
        levels[node.AttributeText("ParentID")].bookmarks.push_back(
            { ::detail::DecimalPrefix(node.AttributeText("UIOrder")), position++, node });

    Level empty;
    // The top level counts as opened, so a folder with an empty or missing ID gets the empty level
    // instead of entering the top again.
    std::unordered_set<std::string> opened{ "" };
    std::vector<Frame> stack;
    auto top = levels.find("");
    // A tree with no top-level items still gets one frame, over an empty level.
    stack.push_back({ top == levels.end() ? &empty : &top->second, 0, 0, 1 });

    while (!stack.empty()) {
        Frame& frame = stack.back();
        SortLevel(*frame.level);
        if (frame.nextFolder < frame.level->folders.size()) {
            const xml::Node folder = frame.level->folders[frame.nextFolder++].node;
            const std::size_t depth = frame.depth;
            if (visitor.openFolder)
                visitor.openFolder(folder, depth);
            const std::string id = folder.AttributeText("ID");
            Level* content = &empty;
            // A second folder with an ID already entered gets `empty`, which stops cycles and
            // duplicates.
            if (opened.insert(id).second) {
                auto found = levels.find(id);
                if (found != levels.end())
                    content = &found->second;
            }
            stack.push_back({ content, 0, 0, depth + 1 }); // invalidates `frame`
            continue;
        }
        if (frame.nextBookmark < frame.level->bookmarks.size()) {
            if (visitor.bookmark)
                visitor.bookmark(frame.level->bookmarks[frame.nextBookmark++].node, frame.depth);
            else
                ++frame.nextBookmark;
            continue;
        }
        const std::size_t depth = frame.depth;
        stack.pop_back();
        // The top frame closes no folder; a frame at depth d ends the folder whose openFolder call
        // reported depth d - 1.
        if (depth > 1 && visitor.closeFolder)
            visitor.closeFolder(depth - 1);
    }
}

} // namespace import::detail
