/*
 * Runs the import and export commands against the local tree. An import loads the tree, lets an
 * importer fill and save it through SaveAndSend, and then reports the counts. An export passes the
 * tree's document and a file name to an export function. Both show a progress line only when
 * standard output is a terminal.
 */
#include "ImportCommands.h"

#include "CommandLine.h"
#include "LocalTree.h"
#include "ProgressLine.h"

#include "import/BExportHtml.h"
#include "import/BExportXbel.h"
#include "import/BImportBrowser.h"
#include "import/BImportHtml.h"
#include "import/BImportIE.h"
#include "tree/BTree.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int RunImport(BImport& importer, const std::string& source)
{
    BTree tree;
    LoadLocalTree(tree);
    importer.Tree(tree);
    importer.Path(source);
    std::string notSent;
    // The importer saves through this callback. A failed send is kept as text and handed to
    // FinishEdit at the end instead of ending the import.
    importer.SetSaver([&notSent](BTree& saved) { notSent = SaveAndSend(saved); });
    {
        // The line is scoped so that its destructor clears the progress line before the summary is
        // printed.
        ProgressLine progress(stdout, STDOUT_FILENO);
        if (progress.Active())
            importer.SetStatusCtrl([&progress](const BookmarkProgress& p) { progress.Show(p); });
        importer.Import();
    }
    const BookmarkProgress& counts = importer.Counts();
    fmt::print("Imported {} folders and {} bookmarks from {}\n", counts.folders, counts.bookmarks, source);
    if (counts.skipped > 0)
        fmt::print("Left out {} bookmarks the tree already held\n", counts.skipped);
    // Gives 0, or kSavedNotSent when the edit stayed local.
    return FinishEdit(notSent);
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

int ImportAny(const CommandLine& line)
{
    const std::string& file = OnlyArgument(line, "file");
    BImportBrowser importer;
    return RunImport(importer, file);
}

namespace {

using Exporter = BookmarkProgress (*)(const xml::Document&, const std::string&, const BImport::Progress&);

int RunExport(const CommandLine& line, Exporter exporter)
{
    const std::string& file = OnlyArgument(line, "file");
    BTree tree;
    LoadLocalTree(tree);
    BookmarkProgress counts;
    {
        ProgressLine progress(stdout, STDOUT_FILENO);
        BImport::Progress show;
        // Without a terminal the callback stays empty.
        if (progress.Active())
            show = [&progress](const BookmarkProgress& p) { progress.Show(p); };
        counts = exporter(*tree.GetDOM(), file, show);
    }
    fmt::print("Exported {} folders and {} bookmarks to {}\n", counts.folders, counts.bookmarks, file);
    return 0;
}

} // namespace

int ExportHtml(const CommandLine& line)
{
    return RunExport(line, &BExportHtml::Export);
}

int ExportXbel(const CommandLine& line)
{
    return RunExport(line, &BExportXbel::Export);
}
