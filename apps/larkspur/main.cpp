// larkspur: the command-line host of the bookmark library.
#include "CommandLine.h"
#include "ImportCommands.h"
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
    "  list [--json]   print the local tree, folders before bookmarks, with IDs\n"
    "  import-favorites DIR   import a Favorites folder of shortcut files\n"
    "  import-html FILE       import a browser's bookmark file\n"
    "  export-html FILE       write the tree as a browser bookmark file\n";

int List(const CommandLine& line)
{
    BTree tree;
    tree.LoadFromFile(BTree::TreeFilePath());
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
    if (line.command == "list")
        return List(line);
    if (line.command == "import-favorites")
        return ImportFavorites(line);
    if (line.command == "import-html")
        return ImportHtml(line);
    if (line.command == "export-html")
        return ExportHtml(line);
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
