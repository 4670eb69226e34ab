/*
 * Moves an item to a new parent, or deletes an item with everything under it, and saves each edit
 * at once through SaveTreeChanges. Folder ancestry is read from the tree's document by following
 * ParentID attributes, and a seen-set makes a cycle of parents end the walk instead of looping.
 */
#include "TreeEdits.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <unordered_set>
#include <vector>

namespace desktop {

namespace {

// The folder's parent, or "" at the root or for an unknown folder.
std::string ParentOf(const BTree& tree, const std::string& folderID)
{
    // Only the first matching Folder counts. With no match the loop body never runs and the empty
    // result follows.
    for (const xml::Node& folder : tree.GetDOM()->SelectNodes("/BookmarkTree/Folders/Folder[@ID=$id]", { { "id", folderID } }))
        return folder.Attribute("ParentID").value_or("");
    return {};
}

} // namespace

bool IsInside(const BTree& tree, const std::string& folderID, const std::string& ancestorID)
{
    std::unordered_set<std::string> seen;
    // The walk stops at the root (empty ID), at an unknown folder, or when an ID repeats. Example:
    // for C in B in A, IsInside(C, A) visits C, B, A and returns true.
    for (std::string at = folderID; !at.empty() && seen.insert(at).second; at = ParentOf(tree, at))
        if (at == ancestorID)
            return true;
    return false;
}

bool MoveItem(BTree& tree, const std::shared_ptr<BItem>& item, const std::string& parentID)
{
    if (item->ParentID() == parentID)
        return false;
    // Only a folder can form a cycle. IsInside is also true when parentID is the folder itself.
    if (item->IAm() == "Folder" && !parentID.empty() && IsInside(tree, parentID, item->ID()))
        return false;
    item->ParentID(parentID);
    tree.Update(item);
    tree.SaveTreeChanges();
    return true;
}

std::size_t DeleteItem(BTree& tree, const std::shared_ptr<BItem>& item)
{
    // Everything inside a folder, deepest first, so that the receipt never
    // names a folder before what it held.
    std::vector<std::shared_ptr<BItem>> doomed;
    if (item->IAm() == "Folder") {
        std::vector<std::string> folders { item->ID() };
        std::unordered_set<std::string> seen { item->ID() };
        // An index is used because folders grows while being walked, so each subfolder is reached
        // breadth-first. seen keeps a parent cycle from adding a folder twice.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            for (const xml::Node& node : tree.ChildBookmarks(folders[i]))
                doomed.push_back(std::make_shared<BBookmark>(node));
            for (const xml::Node& node : tree.ChildFolders(folders[i])) {
                auto folder = std::make_shared<BFolder>(node);
                if (seen.insert(folder->ID()).second)
                    folders.push_back(folder->ID());
            }
        }
        // Reverse breadth-first order puts deeper folders before their parents. The loop skips the
        // item itself, which is pushed last below.
        for (auto it = folders.rbegin(); it + 1 != folders.rend(); ++it) {
            for (const xml::Node& node : tree.GetDOM()->SelectNodes("/BookmarkTree/Folders/Folder[@ID=$id]", { { "id", *it } }))
                doomed.push_back(std::make_shared<BFolder>(node));
        }
    }
    // The count includes the item, so a bookmark or an empty folder gives 1.
    doomed.push_back(item);
    for (const auto& each : doomed)
        tree.Delete(each);
    tree.SaveTreeChanges();
    return doomed.size();
}

} // namespace desktop
