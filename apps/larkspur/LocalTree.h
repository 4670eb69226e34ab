#pragma once

#include <string>

class BTree;
struct CommandLine;

// Loads BookmarkTree.xml of the data folder into `tree`. A missing file is an
// error: edits made to a tree that never came from the service would make the
// local file look newer than the service's copy and hide it.
void LoadLocalTree(BTree& tree);

// The single positional argument of the command, or a usage error naming `what`.
const std::string& OnlyArgument(const CommandLine& line, const char* what);
