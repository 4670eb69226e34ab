// larkspur: the command-line host of the bookmark library.
#include "CommandLine.h"
#include "ImportCommands.h"
#include "LocalTree.h"
#include "TreeCommands.h"
#include "TreeListing.h"

#include "foundation/BException.h"
#include "foundation/BExceptionBase.h"
#include "foundation/BUtil.h"
#include "tree/BTree.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <fmt/format.h>

#include <iostream>
#include <stdexcept>

namespace {

constexpr const char* kUsage =
    "usage: larkspur [--data DIR] COMMAND [ARGS]\n"
    "commands:\n"
    "  init --endpoint URL --token TOKEN [--namespace URI] [--ca-file PEM] [--force]\n"
    "                         write the settings for a service into the data folder;\n"
    "                         an https endpoint is checked against PEM's authorities\n"
    "                         (else the system's)\n"
    "  sync                   fill the local tree from the newer of the file and the service\n"
    "  list [--json]          print the local tree, folders before bookmarks, with IDs\n"
    "  add URL [--name TEXT] [--description TEXT] [--folder ID]\n"
    "  mkdir NAME [--parent ID]\n"
    "  rename ID NAME\n"
    "  move ID (--parent ID | --root)\n"
    "  rm ID                  each edit is saved and sent to the service\n"
    "  push                   send changes that an earlier command could not send\n"
    "  status                 show what waits to be sent and receipts the service refused\n"
    "  import-favorites DIR   import a Favorites folder of shortcut files\n"
    "  import FILE            import bookmarks from a browser's file, whichever it is: bookmarks.html,\n"
    "                         Chromium/Chrome Bookmarks, Firefox places.sqlite or backup (.json,\n"
    "                         .jsonlz4), XBEL; what the tree already holds is not added again\n"
    "  import-html FILE       import a browser's bookmark file\n"
    "  export-html FILE       write the tree as a browser bookmark file\n"
    "  export-xbel FILE       write the tree as an XBEL file\n"
    "exit status: 0 done; 1 failed; 2 usage error; 3 an edit or import is saved locally\n"
    "but not sent (the reason follows \"saved locally, not sent:\"; 'larkspur push' sends it later)\n"
    "A receipt the service refuses is kept aside as ReceiptTree.xml.refused-<time>; later edits go on.\n";

int List(const CommandLine& line)
{
    BTree tree;
    LoadLocalTree(tree);
    if (line.Has("json"))
        PrintTreeJson(*tree.GetDOM(), std::cout);
    else
        PrintTree(*tree.GetDOM(), std::cout);
    return 0;
}

int Run(const CommandLine& line)
{
    if (auto data = line.Option("data"))
        BUtil::SetWrenfoldPath(*data);
    if (line.command == "init")
        return Init(line);
    if (line.command == "sync")
        return Sync(line);
    if (line.command == "push")
        return Push(line);
    if (line.command == "status")
        return Status(line);
    if (line.command == "add")
        return Add(line);
    if (line.command == "mkdir")
        return MakeFolder(line);
    if (line.command == "rename")
        return Rename(line);
    if (line.command == "move")
        return Move(line);
    if (line.command == "rm")
        return Remove(line);
    if (line.command == "list")
        return List(line);
    if (line.command == "import-favorites")
        return ImportFavorites(line);
    if (line.command == "import")
        return ImportAny(line);
    if (line.command == "import-html")
        return ImportHtml(line);
    if (line.command == "export-html")
        return ExportHtml(line);
    if (line.command == "export-xbel")
        return ExportXbel(line);
    throw std::invalid_argument(line.command.empty() ? "no command given" : "unknown command '" + line.command + "'");
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(ParseCommandLine(argc, argv, { "json", "force", "root" }));
    } catch (const BException& ex) {
        std::cerr << fmt::format("larkspur: {}\n", ex.Message());
        if (!ex.Description().empty())
            std::cerr << fmt::format("  {}\n", ex.Description());
        std::cerr << fmt::format("  at {}, line {}\n", ex.File(), ex.Line());
    } catch (const BExceptionBase& ex) {
        std::cerr << fmt::format("larkspur: {}\n", ex.what());
    } catch (const xml::Error& ex) {
        std::cerr << fmt::format("larkspur: XML error: {}\n", ex.what());
    } catch (const std::invalid_argument& ex) {
        std::cerr << fmt::format("larkspur: {}\n\n{}", ex.what(), kUsage);
        return 2;
    } catch (const std::exception& ex) {
        std::cerr << fmt::format("larkspur: {}\n", ex.what());
    }
    return 1;
}
