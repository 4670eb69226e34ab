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

// Exit status of an edit command whose edit is saved in the data folder but
// did not reach the service.
inline constexpr int kSavedNotSent = 3;

// Saves the tree's edits and sends them. Returns "" once the service has
// them, or why not when they are saved locally only (they go out with the
// next push). Throws when not even the local save succeeded.
std::string SaveAndSend(BTree& tree);

// After an edit: prints "saved locally, not sent: <reason>" and how to send it
// later, and returns kSavedNotSent; returns 0 for an empty `notSent`.
int FinishEdit(const std::string& notSent);

// Prints the receipts the service refused that are kept in the data folder.
void ShowRefusedReceipts();
