#pragma once

#include "foundation/OleDateTime.h"

#include <memory>
#include <string>

namespace platform {
class Window;
}
namespace xml {
class Document;
}

// The user's bookmark tree: one XML document in memory, backed by
// BookmarkTree.xml (and the change receipt ReceiptTree.xml) in the data folder.
// Failures are raised as logged BExceptions with the file name "BTree".
class BTree
{
public:
    // `parent` (not owned, may be null) receives error reports. The tree
    // document starts empty. Throws BException when no document can be made.
    explicit BTree(platform::Window* parent = nullptr);
    ~BTree();
    BTree(const BTree&) = delete;
    BTree& operator=(const BTree&) = delete;

    // The tree document, shared with menus and views for reading. Changes go
    // through the tree's edit operations.
    std::shared_ptr<xml::Document> GetDOM() const { return m_Tree; }

    // The whole tree document as XML text.
    void GetXml(std::string& xml) const;
    // Replaces the tree document by `xml`. On a parse failure throws
    // BException "Failed to load XML..." and keeps the previous content.
    void ApplyXml(const std::string& xml);
    // Loads `path`, runs it through BookmarkTree.xsl and makes the output the
    // tree document. On failure throws BException; the tree is left unchanged.
    void LoadFromFile(const std::string& path);
    // Writes the tree document to `path` atomically; throws HRException
    // "Unable to save <path>".
    void Save(const std::string& path) const;

    // LastUpdate of BookmarkTree.xml on disk: the empty date when there is no
    // file or no date, an invalid date when the text does not parse. Never
    // throws a BException; failures are logged.
    OleDateTime GetDateFromFile() const;
    // LastUpdate of the tree document; the empty date for an empty text.
    // Throws BException when the attribute is missing or does not parse.
    OleDateTime GetDateFromTree() const;

    // 100-01-01 00:00:00, which stands for "no date".
    static OleDateTime GetEmptyDate();
    // True for a valid date equal to the empty date.
    static bool IsDateEmpty(const OleDateTime& date);

    // Paths of the files in the data folder.
    static std::string TreeFilePath();
    static std::string StylesheetPath();
    static std::string ReceiptFilePath();

private:
    void Setup();
    // Debugging aid: writes both documents to _treeTest1.xml and _treeTest2.xml
    // in the current folder and reports them equal.
    bool operator==(const BTree& other) const;
    bool operator!=(const BTree& other) const { return !(*this == other); }

    platform::Window* m_Parent;
    std::shared_ptr<xml::Document> m_Tree;
    std::shared_ptr<xml::Document> m_Receipt;
};
