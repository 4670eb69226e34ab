#include "ImportCommands.h"

#include "CommandLine.h"
#include "ProgressLine.h"

#include "import/BExportHtml.h"
#include "import/BImportHtml.h"
#include "import/BImportIE.h"
#include "platform/FileSystem.h"
#include "tree/BTree.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// The single argument of `command`, or a usage error.
const std::string& OnlyArgument(const CommandLine& line, const char* what)
{
    if (line.positional.size() != 1)
        throw std::invalid_argument(fmt::format("{} needs exactly one {}", line.command, what));
    return line.positional.front();
}

// The local tree. Importing into a tree that never came from the service
// would make the local file look newer than the service's copy and hide it,
// so a missing tree file is an error.
void LoadLocalTree(BTree& tree)
{
    const std::string path = BTree::TreeFilePath();
    if (!platform::FileExists(path))
        throw std::runtime_error(fmt::format("no bookmark tree at {}: run 'larkspur sync' first", path));
    tree.LoadFromFile(path);
}

int RunImport(BImport& importer, const std::string& source)
{
    BTree tree;
    LoadLocalTree(tree);
    importer.Tree(tree);
    importer.Path(source);
    {
        ProgressLine progress(stdout, STDOUT_FILENO);
        if (progress.Active())
            importer.SetStatusCtrl([&progress](const BookmarkProgress& p) { progress.Show(p); });
        importer.Import();
    }
    const BookmarkProgress& counts = importer.Counts();
    fmt::print("Imported {} folders and {} bookmarks from {}\n", counts.folders, counts.bookmarks, source);
    return 0;
}

} // namespace

int ImportFavorites(const CommandLine& line)
{
    const std::string& folder = OnlyArgument(line, "folder");
    BImportIE importer;
    return RunImport(importer, folder);
}

int ImportHtml(const CommandLine& line)
{
    const std::string& file = OnlyArgument(line, "file");
    BImportHtml importer;
    return RunImport(importer, file);
}

int ExportHtml(const CommandLine& line)
{
    const std::string& file = OnlyArgument(line, "file");
    BTree tree;
    LoadLocalTree(tree);
    BookmarkProgress counts;
    {
        ProgressLine progress(stdout, STDOUT_FILENO);
        BImport::Progress show;
        if (progress.Active())
            show = [&progress](const BookmarkProgress& p) { progress.Show(p); };
        counts = BExportHtml::Export(*tree.GetDOM(), file, show);
    }
    fmt::print("Exported {} folders and {} bookmarks to {}\n", counts.folders, counts.bookmarks, file);
    return 0;
}
