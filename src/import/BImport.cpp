/*
 * Implements the steps that every BImport shares: reaching the tree, counting inserts and
 * reporting them to the status callback, the final save, and InsertEntries. InsertEntries merges a
 * flat list of entries, each naming its parent by index, into the tree. It first indexes the tree
 * per ParentID with IndexTree, then walks the entries in order. It reuses existing folders by name
 * and skips bookmarks whose link the folder already holds, counting matches so that the n-th
 * duplicate in the source meets the n-th in the tree. New items get UIOrder values after the
 * largest existing one at their level.
 */
#include "import/BImport.h"

#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <algorithm>
#include <unordered_map>

void BImport::DefaultSave(BTree& tree)
{
    tree.SaveTreeChanges();
}

// The caller passes its own unit and line, so the exception names the importer that lacked a tree.
BTree& BImport::RequireTree(const char* unit, int line) const
{
    if (m_Tree == nullptr)
        BException("No tree to import into", unit, line, "").Throw();
    return *m_Tree;
}

void BImport::InsertFolder(const std::shared_ptr<BFolder>& folder)
{
    // Assumes m_Tree is set: importers call RequireTree before any insert, as
    // BImportBrowser::Import does.
    m_Tree->Insert(folder);
    ++m_Progress.folders;
}

void BImport::InsertBookmark(const std::shared_ptr<BBookmark>& bookmark)
{
    m_Tree->Insert(bookmark);
    ++m_Progress.bookmarks;
    // Only bookmarks update the link and reach the status callback; folders are counted silently.
    m_Progress.link = bookmark->Link();
    if (m_StatusCtrl)
        m_StatusCtrl(m_Progress);
}

void BImport::Save()
{
    if (m_Saver)
        m_Saver(*m_Tree);
    else
        DefaultSave(*m_Tree);
}

namespace {

// What the tree holds under one folder before the import, for InsertEntries.
struct Existing
{
    // Folder IDs by name, in UIOrder.
    std::unordered_map<std::string, std::vector<std::string>> folders;
    // How many bookmarks hold each link.
    std::unordered_map<std::string, std::size_t> links;
    // The largest UIOrder seen at this level, starting at 0, so the first new item at an empty
    // level gets 1.
    int lastFolderOrder = 0;
    int lastBookmarkOrder = 0;
    // How many of the above this import has matched so far.
    std::unordered_map<std::string, std::size_t> foldersUsed;
    std::unordered_map<std::string, std::size_t> linksUsed;
};

std::unordered_map<std::string, Existing> IndexTree(const xml::Document& tree)
{
    std::unordered_map<std::string, Existing> index;
    // position keeps document order so that folders with equal UIOrder keep it after the sort.
    struct Named
    {
        int order;
        std::size_t position;
        std::string id;
    };
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<Named>>> byOrder;
    std::size_t position = 0;
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Folders/Folder")) {
        const std::string parent = node.AttributeText("ParentID");
        const int order = detail::DecimalPrefix(node.AttributeText("UIOrder"));
        Existing& level = index[parent];
        level.lastFolderOrder = std::max(level.lastFolderOrder, order);
        // Example: two folders named "A" under one parent, with UIOrder 3 at position 0 and
        // UIOrder 1 at position 5, end up in `ids` as the second one and then the first.
        byOrder[parent][node.AttributeText("Name")].push_back({ order, position++, node.AttributeText("ID") });
    }
    for (auto& [parent, names] : byOrder) {
        Existing& level = index[parent];
        for (auto& [name, folders] : names) {
            std::sort(folders.begin(), folders.end(), [](const Named& a, const Named& b) {
                return a.order != b.order ? a.order < b.order : a.position < b.position;
            });
            std::vector<std::string>& ids = level.folders[name];
            for (Named& folder : folders)
                ids.push_back(std::move(folder.id));
        }
    }
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Bookmarks/Bookmark")) {
        Existing& level = index[node.AttributeText("ParentID")];
        level.lastBookmarkOrder = std::max(level.lastBookmarkOrder, detail::DecimalPrefix(node.AttributeText("UIOrder")));
        // Links are counted per parent folder, so the same link in another folder does not cause a
        // skip.
        ++level.links[node.AttributeText("Link")];
    }
    return index;
}

// Firefox's smart queries ("place:" links) only mean something inside Firefox.
bool IsQuery(const std::string& link)
{
    // A plain prefix test: the comparison is case-sensitive.
    return link.starts_with("place:");
}

} // namespace

void BImport::InsertEntries(const std::vector<BookmarkEntry>& entries)
{
    // Built once, before any insert: items added by this import are never entered into it, so they
    // cannot be matched by later entries.
    std::unordered_map<std::string, Existing> index = IndexTree(*m_Tree->GetDOM());
    // Bookmarks under every folder count toward the total, but queries do not, because they are
    // dropped below.
    m_Progress.expected = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const BookmarkEntry& e) {
            return e.kind == BookmarkEntry::Kind::Bookmark && !IsQuery(e.link);
        }));

    // Per entry: the ID of the tree folder it became (folders only), and
    // whether that folder is new, so nothing under it needs matching.
    std::vector<std::string> ids(entries.size());
    // Set only for folders created here; a reused folder stays 0, so its children are matched
    // against the tree.
    std::vector<char> created(entries.size(), 0);
    // The UIOrder counters of new folders, which start empty.
    std::vector<int> newFolders(entries.size(), 0);
    // Indexed by the entry index of the new parent folder; these counters are used only when
    // `level` is null.
    std::vector<int> newBookmarks(entries.size(), 0);

    // Checked before the first insert, so a bad list changes nothing.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t parent = entries[i].parent;
        // A parent must come earlier in the list and be a folder, which guarantees ids[parent] and
        // created[parent] are set by the time its children are reached.
        if (parent != BookmarkEntry::kTopLevel && (parent >= i || entries[parent].kind != BookmarkEntry::Kind::Folder))
            BException("Damaged bookmark list", "BImport", __LINE__, "an entry does not follow its folder").Throw();
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkEntry& entry = entries[i];
        const bool top = entry.parent == BookmarkEntry::kTopLevel;
        // Top-level items get an empty ParentID, which is also the key IndexTree uses for tree
        // items with an empty ParentID.
        const std::string& parentId = top ? std::string() : ids[entry.parent];
        const bool parentIsNew = !top && created[entry.parent];
        // Null when the parent was created by this import: a new folder holds nothing to match
        // against.
        Existing* level = parentIsNew ? nullptr : &index[parentId];

        if (entry.kind == BookmarkEntry::Kind::Folder) {
            if (level != nullptr) {
                auto same = level->folders.find(entry.name);
                if (same != level->folders.end()) {
                    std::size_t& used = level->foldersUsed[entry.name];
                    // Example: the tree holds two folders "Work" under this parent and the source
                    // has three; the first two reuse the tree's IDs in UIOrder order, and the
                    // third falls through and is created.
                    if (used < same->second.size()) {
                        ids[i] = same->second[used++];
                        continue;
                    }
                }
            }
            auto folder = std::make_shared<BFolder>();
            folder->ParentID(parentId);
            // When `level` is null the parent is never top level, so entry.parent is a valid index
            // into newFolders.
            folder->UIOrder(level != nullptr ? ++level->lastFolderOrder : ++newFolders[entry.parent]);
            // The ID is stored before the insert so that later children can find their parent
            // through ids[].
            ids[i] = BUtil::CreateGUID();
            created[i] = 1;
            folder->ID(ids[i]);
            folder->Name(entry.name);
            InsertFolder(folder);
            continue;
        }
        // Queries are dropped without being counted, skipped or reported, matching their exclusion
        // from `expected`.
        if (IsQuery(entry.link))
            continue;
        if (level != nullptr) {
            auto same = level->links.find(entry.link);
            if (same != level->links.end()) {
                std::size_t& used = level->linksUsed[entry.link];
                // Example: the folder holds the link once and the source lists it twice; the first
                // is skipped and reported, and the second is inserted.
                if (used < same->second) {
                    ++used;
                    ++m_Progress.skipped;
                    m_Progress.link = entry.link;
                    if (m_StatusCtrl)
                        m_StatusCtrl(m_Progress);
                    continue;
                }
            }
        }
        auto bookmark = std::make_shared<BBookmark>();
        bookmark->ParentID(parentId);
        // Folders and bookmarks keep separate counters, so a folder and a bookmark at one level
        // can share a UIOrder number.
        bookmark->UIOrder(level != nullptr ? ++level->lastBookmarkOrder : ++newBookmarks[entry.parent]);
        bookmark->ID(BUtil::CreateGUID());
        bookmark->Name(entry.name);
        bookmark->Link(entry.link);
        bookmark->Description(entry.description);
        InsertBookmark(bookmark);
    }
}
