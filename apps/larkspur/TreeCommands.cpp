/*
 * Implements the command line's tree commands: writing account settings, fetching the tree,
 * sending or reporting pending receipts, and the single edits add, mkdir, rename, move and rm.
 * Each edit loads the local tree with its pending receipt and finds items by ID in the tree's XML
 * document. It changes them through Insert, Update or Delete, then calls SaveAndSend and
 * FinishEdit, so the exit status tells whether the service got the edit. Only Sync builds its tree
 * with a ConsoleWindow, whose reports become printed warnings.
 */
#include "TreeCommands.h"

#include "CommandLine.h"
#include "LocalTree.h"

#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"
#include "service/AccountSetup.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// The command line has no window: what the library reports to one is printed
// as a warning, and the command goes on as the library does.
class ConsoleWindow : public platform::Window
{
public:
    // Only ReportException messages carry an exception; others are ignored. A payload that is not
    // an exception_ptr makes any_cast throw, and the std::exception handler prints that.
    void Post(unsigned message, std::any payload) override
    {
        if (message != platform::message::ReportException)
            return;
        try {
            std::rethrow_exception(std::any_cast<std::exception_ptr>(payload));
        } catch (const BException& failure) {
            fmt::print(stderr, "larkspur: warning: {}\n", failure.Message());
            if (!failure.Description().empty())
                fmt::print(stderr, "  {}\n", failure.Description());
        } catch (const std::exception& failure) {
            fmt::print(stderr, "larkspur: warning: {}\n", failure.what());
        }
    }
};

// Folders are searched first, so an ID found in both lists is returned as a folder. isFolder is
// set only when an item is found.
xml::Node FindItem(BTree& tree, const std::string& id, bool& isFolder)
{
    xml::Node folder = tree.GetDOM()->SelectSingleNode("/BookmarkTree/Folders/Folder[@ID=$id]", { { "id", id } });
    if (folder) {
        isFolder = true;
        return folder;
    }
    xml::Node bookmark = tree.GetDOM()->SelectSingleNode("/BookmarkTree/Bookmarks/Bookmark[@ID=$id]", { { "id", id } });
    if (!bookmark)
        throw std::runtime_error(fmt::format("no folder or bookmark with ID {}", id));
    isFolder = false;
    return bookmark;
}

// The item stored under `id`, ready for writers.
std::shared_ptr<BItem> StoredItem(BTree& tree, const std::string& id)
{
    bool isFolder = false;
    xml::Node element = FindItem(tree, id, isFolder);
    if (isFolder)
        return std::make_shared<BFolder>(element);
    return std::make_shared<BBookmark>(element);
}

void RequireFolder(BTree& tree, const std::string& id)
{
    if (!tree.GetDOM()->SelectSingleNode("/BookmarkTree/Folders/Folder[@ID=$id]", { { "id", id } }))
        throw std::runtime_error(fmt::format("no folder with ID {}", id));
}

// The next free place among the siblings of one kind under `parent`.
int NextOrder(BTree& tree, const char* kindPath, const std::string& parent)
{
    // Takes the highest UIOrder among items of the kind with that ParentID, scanning every item of
    // the kind. Siblings at 1, 4 and 2 give 5, and no sibling gives 1.
    int highest = 0;
    for (const xml::Node& sibling : tree.GetDOM()->SelectNodes(kindPath)) {
        if (sibling.AttributeText("ParentID") == parent)
            highest = std::max(highest, detail::DecimalPrefix(sibling.AttributeText("UIOrder")));
    }
    return highest + 1;
}

std::string RequiredOption(const CommandLine& line, const char* name)
{
    auto value = line.Option(name);
    // An option given with an empty value counts as missing.
    if (!value || value->empty())
        throw std::invalid_argument(fmt::format("{} needs --{}", line.command, name));
    return *value;
}

} // namespace

int Init(const CommandLine& line)
{
    AccountSetup::Settings settings;
    settings.Url = RequiredOption(line, "endpoint");
    settings.Token = RequiredOption(line, "token");
    settings.Namespace = line.Option("namespace").value_or("http://tempuri.org/");
    // A relative path is made absolute, so the saved path does not depend on the directory the
    // command ran in.
    if (const auto caFile = line.Option("ca-file"); caFile && !caFile->empty())
        settings.CaFile = std::filesystem::absolute(*caFile).string();
    const std::string configPath = BUtil::GetWrenfoldPath() + "Config.xml";
    // The check comes before Save, so without --force nothing is written.
    if (platform::FileExists(configPath) && !line.Has("force"))
        throw std::runtime_error(fmt::format("{} exists; use --force to replace it", configPath));
    AccountSetup::Save(settings, AccountSetup::Write::Replace);
    fmt::print("Wrote {} for {}\n", configPath, settings.Url);
    return 0;
}

int Sync(const CommandLine&)
{
    ConsoleWindow window;
    // The console window receives what the library reports during the fetch.
    BTree tree(&window);
    tree.RetriveTree();
    const auto folders = tree.GetDOM()->SelectNodes("/BookmarkTree/Folders/Folder").size();
    const auto bookmarks = tree.GetDOM()->SelectNodes("/BookmarkTree/Bookmarks/Bookmark").size();
    fmt::print("Tree has {} folders and {} bookmarks (last update {})\n", folders, bookmarks,
               tree.GetDateFromTree().Format("%Y-%m-%d %H:%M:%S"));
    return 0;
}

int Push(const CommandLine&)
{
    BTree tree;
    LoadLocalTree(tree);
    // False means there is no receipt to send; refused receipts are listed all the same.
    if (!tree.LoadPendingReceipt()) {
        fmt::print("Nothing to send\n");
        ShowRefusedReceipts();
        return 0;
    }
    // Saving the loaded receipt sends it; a failed send keeps it and exits with kSavedNotSent.
    if (std::string notSent = SaveAndSend(tree); !notSent.empty())
        return FinishEdit(notSent);
    fmt::print("Sent the pending changes\n");
    ShowRefusedReceipts();
    return 0;
}

int Status(const CommandLine&)
{
    BTree tree;
    LoadLocalTree(tree);
    if (tree.LoadPendingReceipt()) {
        // Every element two levels below the receipt's BookmarkTree counts as one change.
        const auto entries = tree.GetReceiptDOM()->SelectNodes("/BookmarkTree/*/*").size();
        fmt::print("{} changes wait to be sent ('larkspur push')\n", entries);
    } else {
        fmt::print("Nothing to send\n");
    }
    const auto refused = BTree::RefusedReceipts();
    for (const std::string& path : refused)
        fmt::print("Refused by the service and kept aside: {}\n", path);
    return 0;
}

int Add(const CommandLine& line)
{
    const std::string& url = OnlyArgument(line, "URL");
    BTree tree;
    LoadLocalTree(tree);
    // Without --folder the bookmark goes to the root (empty ParentID); a given folder must exist.
    const std::string parent = line.Option("folder").value_or("");
    if (!parent.empty())
        RequireFolder(tree, parent);

    auto bookmark = std::make_shared<BBookmark>();
    bookmark->ID(BUtil::CreateGUID());
    bookmark->ParentID(parent);
    // The link goes through PrepareLink, while the default name is the URL as typed.
    bookmark->Link(BUtil::PrepareLink(url));
    bookmark->Name(line.Option("name").value_or(url));
    bookmark->Description(line.Option("description").value_or(""));
    // Placed after the bookmarks already in the same folder.
    bookmark->UIOrder(NextOrder(tree, "/BookmarkTree/Bookmarks/Bookmark", parent));
    tree.Insert(bookmark);
    const std::string notSent = SaveAndSend(tree);
    // The new ID is printed even when the send failed, because the edit is saved locally.
    fmt::print("{}\n", bookmark->ID());
    return FinishEdit(notSent);
}

int MakeFolder(const CommandLine& line)
{
    const std::string& name = OnlyArgument(line, "name");
    BTree tree;
    LoadLocalTree(tree);
    const std::string parent = line.Option("parent").value_or("");
    if (!parent.empty())
        RequireFolder(tree, parent);

    auto folder = std::make_shared<BFolder>();
    folder->ID(BUtil::CreateGUID());
    folder->ParentID(parent);
    folder->Name(name);
    folder->UIOrder(NextOrder(tree, "/BookmarkTree/Folders/Folder", parent));
    tree.Insert(folder);
    const std::string notSent = SaveAndSend(tree);
    fmt::print("{}\n", folder->ID());
    return FinishEdit(notSent);
}

int Rename(const CommandLine& line)
{
    // An empty new name is refused here; StoredItem checks the ID.
    if (line.positional.size() != 2 || line.positional[1].empty())
        throw std::invalid_argument("rename needs an ID and a new name");
    BTree tree;
    LoadLocalTree(tree);
    auto item = StoredItem(tree, line.positional[0]);
    item->Name(line.positional[1]);
    tree.Update(item);
    return FinishEdit(SaveAndSend(tree));
}

int Move(const CommandLine& line)
{
    const std::string& id = OnlyArgument(line, "ID");
    const bool toRoot = line.Has("root");
    const auto parent = line.Option("parent");
    // Exactly one of --root and --parent must be given: both or neither is an error.
    if (toRoot == parent.has_value())
        throw std::invalid_argument("move needs either --parent ID or --root");
    BTree tree;
    LoadLocalTree(tree);
    auto item = StoredItem(tree, id);
    if (parent) {
        RequireFolder(tree, *parent);
        // A folder moved below itself would vanish from every view.
        std::set<std::string> seen;
        // Walks up from the new parent through ParentID, and a repeated ID ends the walk, so a
        // cycle already in the tree cannot hang it. Example: moving A under its child B visits B,
        // then A, and throws.
        for (std::string step = *parent; !step.empty() && seen.insert(step).second;) {
            if (step == id)
                throw std::runtime_error("a folder cannot move into itself");
            xml::Node above = tree.GetDOM()->SelectSingleNode("/BookmarkTree/Folders/Folder[@ID=$id]", { { "id", step } });
            // A folder that is not found ends the walk as if at the root.
            step = above ? above.AttributeText("ParentID") : std::string();
        }
    }
    item->ParentID(toRoot ? std::string() : *parent);
    tree.Update(item);
    return FinishEdit(SaveAndSend(tree));
}

int Remove(const CommandLine& line)
{
    const std::string& id = OnlyArgument(line, "ID");
    BTree tree;
    LoadLocalTree(tree);
    // StoredItem throws before anything is saved when the ID names no item.
    tree.Delete(StoredItem(tree, id));
    return FinishEdit(SaveAndSend(tree));
}
