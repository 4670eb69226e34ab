#pragma once

#include "import/BookmarkEntry.h"
#include "import/BookmarkProgress.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BBookmark;
class BFolder;
class BTree;

// An import of bookmarks kept elsewhere into a BTree. Set it up with Tree and
// Path (and, for a status line, SetStatusCtrl), then run Import once. Items are
// inserted one by one and the tree is saved once at the end.
class BImport
{
public:
    // Called after each inserted bookmark; a user interface binds it to its
    // status line, a terminal to its progress line.
    using Progress = std::function<void(const BookmarkProgress&)>;
    // Saves the tree once at the end of an import.
    using Saver = std::function<void(BTree&)>;

    BImport() = default;
    virtual ~BImport() = default;
    BImport(const BImport&) = default;
    BImport& operator=(const BImport&) = default;

    // Imports from Path() into the tree and saves it once. Returns non-zero
    // when the import ran. Throws BException when no tree is set, and passes on
    // the exceptions of the source, of BTree::Insert and of the save.
    virtual int Import() = 0;

    // The tree that receives the items. Not owned: it must outlive the import.
    void Tree(BTree& tree) { m_Tree = &tree; }
    // The source: a folder or a file, depending on the importer.
    virtual void Path(const std::string& path) { m_Path = path; }
    const std::string& Path() const { return m_Path; }
    // Replaces the status line; an empty function shows nothing.
    void SetStatusCtrl(Progress progress) { m_StatusCtrl = std::move(progress); }
    // Replaces the final save; an empty function restores DefaultSave.
    void SetSaver(Saver saver) { m_Saver = std::move(saver); }

    // The folders and bookmarks inserted by the last (or running) Import.
    const BookmarkProgress& Counts() const { return m_Progress; }

    // What an import does at its end unless SetSaver says otherwise:
    // BTree::SaveTreeChanges, which saves the tree and the change receipt and
    // sends the receipt to the service.
    static void DefaultSave(BTree& tree);

protected:
    // The tree set by Tree(); throws a logged BException when there is none.
    BTree& RequireTree(const char* unit, int line) const;
    // Inserts a new item into the tree and counts it; a bookmark is also
    // shown on the status line.
    void InsertFolder(const std::shared_ptr<BFolder>& folder);
    void InsertBookmark(const std::shared_ptr<BBookmark>& bookmark);
    // Inserts `entries` (a whole source, read and checked) below the top level
    // so that importing the same source again adds nothing: a folder is reused
    // when its parent already holds a folder of that name, and a bookmark is
    // skipped when its folder already holds that link (the n-th of equal names
    // or links in the source matches the n-th in the tree, so a source's own
    // duplicates survive the first import). New items follow the existing ones
    // of their folder in UIOrder. Firefox's smart queries ("place:" links) are
    // left out. Throws a logged BException before the first insert when an
    // entry does not follow its folder. The status line sees each bookmark, inserted
    // or skipped, with `expected` set to the number of bookmarks in `entries`.
    void InsertEntries(const std::vector<BookmarkEntry>& entries);
    // Resets the counts; call at the start of Import.
    void StartCounting() { m_Progress = {}; }
    // Runs the saver (or DefaultSave) once.
    void Save();

private:
    BTree* m_Tree = nullptr;
    std::string m_Path;
    Progress m_StatusCtrl;
    Saver m_Saver;
    BookmarkProgress m_Progress;
};
