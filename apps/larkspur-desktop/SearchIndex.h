#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BItem;
class BTree;

namespace desktop {

// What the search box looks through: every folder (by name) and bookmark (by
// name, link and description) of a tree, lower-cased once, so that a
// keystroke costs one pass over the texts, and a keystroke that extends the
// query only a pass over the previous matches.
class SearchIndex
{
public:
    struct Entry
    {
        std::shared_ptr<BItem> item;
        std::string text; // name, link and description, lower-cased, one per line
    };

    // Reads the tree's items (folders first, then bookmarks, in document order).
    void Build(const BTree& tree);
    void Clear();
    std::size_t Size() const { return m_Entries.size(); }
    const Entry& At(std::size_t index) const { return m_Entries[index]; }

    // The entries holding every blank-separated word of `query` (case-insensitive
    // for ASCII letters), in index order; all of them for a blank query.
    const std::vector<std::uint32_t>& Filter(const std::string& query);
    const std::vector<std::uint32_t>& Matches() const { return m_Matches; }

    // ASCII letters lower-cased; other bytes kept.
    static std::string Fold(std::string text);

private:
    std::vector<Entry> m_Entries;
    std::vector<std::uint32_t> m_Matches;
    std::string m_Query;
    bool m_All = true;
};

} // namespace desktop
