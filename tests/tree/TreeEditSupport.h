#pragma once

// Shared fixtures of the edit and receipt tests: a small tree, items read
// from it, and readers of the resulting documents and failures.

#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "foundation/HRException.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <functional>
#include <memory>
#include <string>

namespace tree_test {

// Two folders (F2 inside F1) and two bookmarks (B1 inside F1, B2 at the root).
inline constexpr const char* kTree =
    "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\">"
    "<Folders>"
    "<Folder ID=\"F1\" Name=\"News\" UIOrder=\"1\"/>"
    "<Folder ID=\"F2\" Name=\"Work\" ParentID=\"F1\" UIOrder=\"2\"/>"
    "</Folders>"
    "<Bookmarks>"
    "<Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" UIOrder=\"1\" Link=\"http://paper/\" Description=\"daily\"/>"
    "<Bookmark ID=\"B2\" Name=\"Mail\" UIOrder=\"2\" Link=\"http://mail/\"/>"
    "</Bookmarks>"
    "</BookmarkTree>";

// kTree with `from` replaced by `to` (one occurrence, which must exist).
inline std::string TreeWith(const std::string& from, const std::string& to)
{
    std::string text = kTree;
    auto at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("fixture text not found: " + from);
    return text.replace(at, from.size(), to);
}

// Writes `treeXml` as BookmarkTree.xml into the data folder and loads it
// through the stylesheet, as a host does at start.
inline void LoadTree(const testing_support::TempDataFolder& folder, BTree& tree, const std::string& treeXml = kTree)
{
    folder.Write("BookmarkTree.xml", treeXml);
    tree.LoadFromFile(BTree::TreeFilePath());
}

inline std::string TreeXml(const BTree& tree)
{
    std::string xml;
    tree.GetXml(xml);
    return xml;
}

// The receipt as merged so far, or "(none)" before the first edit built it.
inline std::string ReceiptXml(const BTree& tree)
{
    auto receipt = tree.GetReceiptDOM();
    return receipt ? receipt->Xml() : std::string("(none)");
}

// The item of a stored element, as menus and dialogs read it.
inline std::shared_ptr<BBookmark> StoredBookmark(const BTree& tree, const std::string& id)
{
    xml::Node element = tree.GetDOM()->SelectSingleNode("//BookmarkTree/Bookmarks/Bookmark[@ID=$id]", { { "id", id } });
    if (!element)
        throw std::logic_error("no bookmark " + id);
    return std::make_shared<BBookmark>(element);
}

inline std::shared_ptr<BFolder> StoredFolder(const BTree& tree, const std::string& id)
{
    xml::Node element = tree.GetDOM()->SelectSingleNode("//BookmarkTree/Folders/Folder[@ID=$id]", { { "id", id } });
    if (!element)
        throw std::logic_error("no folder " + id);
    return std::make_shared<BFolder>(element);
}

// A bookmark made from scratch with an ID and a name.
inline std::shared_ptr<BBookmark> NewBookmark(const std::string& id, const std::string& name)
{
    auto item = std::make_shared<BBookmark>();
    item->ID(id);
    item->Name(name);
    return item;
}

// "Type: message | description" of what `action` throws, or "no exception".
inline std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HRException& ex) {
        return "HRException: " + ex.Message() + " | " + ex.Description();
    } catch (const BException& ex) {
        return "BException: " + ex.Message() + " | " + ex.Description();
    }
    return "no exception";
}

} // namespace tree_test
