/*
 * Provides the helpers shared by the edit commands: loading the local tree with any pending
 * receipt, taking the single argument, and saving and sending an edit. They also report an edit
 * that was saved but not sent. SaveAndSend rethrows failures that lost the edit and returns the
 * others as text.
 */
#include "LocalTree.h"

#include "CommandLine.h"

#include "foundation/BConfigException.h"
#include "foundation/BException.h"
#include "platform/FileSystem.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>

void LoadLocalTree(BTree& tree)
{
    const std::string path = BTree::TreeFilePath();
    if (!platform::FileExists(path))
        throw std::runtime_error(fmt::format("no bookmark tree at {}: run 'larkspur sync' first", path));
    tree.LoadFromFile(path);
    // Edits an interrupted save left only in the receipt belong to the tree.
    try {
        // A receipt that fails to load only prints a warning; the tree read from the file is still
        // used.
        tree.LoadPendingReceipt();
    } catch (const BException& failure) {
        fmt::print(stderr, "larkspur: warning: {}\n", failure.Message());
    }
}

const std::string& OnlyArgument(const CommandLine& line, const char* what)
{
    if (line.positional.size() != 1)
        throw std::invalid_argument(fmt::format("{} needs exactly one {}", line.command, what));
    return line.positional.front();
}

std::string SaveAndSend(BTree& tree)
{
    try {
        tree.SaveTreeChanges();
        return {};
    } catch (const BException& failure) {
        // These fail before both files hold the edit: nothing was kept.
        const std::string& message = failure.Message();
        if (message == "Unable to save Receipt file" || message == "Unable to save Tree changes"
            || message == "Unable to get the file's LastUpdate date"
            || message == "Unable to get BookmarkTree element from the receipt")
            throw;
        // Any other BException counts as a failed send and comes back as one line.
        return failure.OneLine();
    } catch (const BConfigException&) {
        // A configuration failure comes back as text naming the Config.xml that lacks the token.
        return "no security token in " + BUtil::GetWrenfoldPath() + "Config.xml";
    }
}

int FinishEdit(const std::string& notSent)
{
    if (notSent.empty())
        return 0;
    fmt::print(stderr, "larkspur: saved locally, not sent: {}\n", notSent);
    fmt::print(stderr, "  'larkspur push' sends it once the service and Config.xml are in order\n");
    ShowRefusedReceipts();
    return kSavedNotSent;
}

void ShowRefusedReceipts()
{
    for (const std::string& path : BTree::RefusedReceipts())
        fmt::print(stderr, "larkspur: refused by the service and kept aside: {}\n", path);
}
