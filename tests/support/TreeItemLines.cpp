/*
 * Flattens a tree document into sorted text lines, so tests can compare two trees by content
 * whatever the order of elements or attributes.
 */
#include "support/TreeItemLines.h"

#include "xml/Document.h"

#include <algorithm>
#include <map>

namespace testing_support {

std::vector<std::string> ItemLines(const xml::Document& doc)
{
    std::vector<std::string> items;
    for (const char* path : { "/BookmarkTree/Folders/Folder", "/BookmarkTree/Bookmarks/Bookmark" }) {
        for (const xml::Node& element : doc.SelectNodes(path)) {
            // The map orders attributes by name, so both attribute orders give the same line, for
            // example "Folder ID=F1 Name=News UIOrder=1".
            std::map<std::string, std::string> attributes;
            for (const xml::Node& attribute : element.SelectNodes("@*"))
                attributes[attribute.Name()] = attribute.Text();
            std::string line = element.Name();
            for (const auto& [name, value] : attributes)
                line += " " + name + "=" + value;
            items.push_back(line);
        }
    }
    std::sort(items.begin(), items.end());
    return items;
}

} // namespace testing_support
