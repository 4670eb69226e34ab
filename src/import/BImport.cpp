#include "import/BImport.h"

#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "tree/BTree.h"

void BImport::DefaultSave(BTree& tree)
{
    tree.SaveTreeChanges();
}

BTree& BImport::RequireTree(const char* unit, int line) const
{
    if (m_Tree == nullptr)
        BException("No tree to import into", unit, line, "").Throw();
    return *m_Tree;
}

void BImport::InsertFolder(const std::shared_ptr<BFolder>& folder)
{
    m_Tree->Insert(folder);
    ++m_Progress.folders;
}

void BImport::InsertBookmark(const std::shared_ptr<BBookmark>& bookmark)
{
    m_Tree->Insert(bookmark);
    ++m_Progress.bookmarks;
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
