#pragma once

#include <cstddef>
#include <memory>
#include <string>

class BItem;
class BTree;

namespace desktop {

// The host's own edits of the tree. Each applies the edit and saves it
// (SaveTreeChanges: with the tree's sending switched off only locally).
// Failures throw what the tree throws.

// Moves `item` into the folder `parentID` ("" for the root): an Update of its
// ParentID. Returns false (nothing done) when it is there already or when the
// folder is the item itself or inside it.
bool MoveItem(BTree& tree, const std::shared_ptr<BItem>& item, const std::string& parentID);

// Deletes `item`; a folder goes with everything inside it, so no item is left
// pointing at a folder that is gone. Returns how many items were deleted.
std::size_t DeleteItem(BTree& tree, const std::shared_ptr<BItem>& item);

// Whether `folderID` is `ancestorID` or lies inside it.
bool IsInside(const BTree& tree, const std::string& folderID, const std::string& ancestorID);

} // namespace desktop
