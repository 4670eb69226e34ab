#include "LocalTree.h"

#include "CommandLine.h"

#include "platform/FileSystem.h"
#include "tree/BTree.h"

#include <fmt/format.h>

#include <stdexcept>

void LoadLocalTree(BTree& tree)
{
    const std::string path = BTree::TreeFilePath();
    if (!platform::FileExists(path))
        throw std::runtime_error(fmt::format("no bookmark tree at {}: run 'larkspur sync' first", path));
    tree.LoadFromFile(path);
}

const std::string& OnlyArgument(const CommandLine& line, const char* what)
{
    if (line.positional.size() != 1)
        throw std::invalid_argument(fmt::format("{} needs exactly one {}", line.command, what));
    return line.positional.front();
}
