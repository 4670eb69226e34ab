/*
 * Gives each folder and bookmark of a tree's document one lower-cased text, then keeps the entries
 * whose text holds every word of a query. Build calls Clear first, so entries never mix two trees,
 * and it starts with every entry matching. Filter keeps the last query and whether the last result
 * was a real filter, so that the next call can check only the previous matches.
 */
#include "SearchIndex.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <numeric>
#include <sstream>

namespace desktop {

namespace {

// Stream extraction splits on any whitespace, including tabs and newlines: "  ab\tcd " gives
// {"ab", "cd"}, and a blank query gives no words.
std::vector<std::string> Words(const std::string& query)
{
    std::vector<std::string> words;
    std::istringstream in(query);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Substring test, not whole words: "ark" is held by "larkspur". An empty word list passes every
// text.
bool HoldsAll(const std::string& text, const std::vector<std::string>& words)
{
    for (const std::string& word : words)
        if (text.find(word) == std::string::npos)
            return false;
    return true;
}

} // namespace

// Only bytes A to Z change, so UTF-8 sequences pass through intact and non-ASCII letters stay
// case-sensitive.
std::string SearchIndex::Fold(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void SearchIndex::Build(const BTree& tree)
{
    Clear();
    const auto folders = tree.GetDOM()->SelectNodes("/BookmarkTree/Folders/Folder");
    const auto bookmarks = tree.GetDOM()->SelectNodes("/BookmarkTree/Bookmarks/Bookmark");
    m_Entries.reserve(folders.size() + bookmarks.size());
    for (const xml::Node& node : folders) {
        auto folder = std::make_shared<BFolder>(node);
        std::string text = Fold(folder->Name());
        m_Entries.push_back({ std::move(folder), std::move(text) });
    }
    for (const xml::Node& node : bookmarks) {
        auto bookmark = std::make_shared<BBookmark>(node);
        // Words never contain a newline, so joining the fields with '\n' keeps any one word from
        // matching across two fields, while different words may still match in different fields.
        std::string text = Fold(bookmark->Name() + '\n' + bookmark->Link() + '\n' + bookmark->Description());
        m_Entries.push_back({ std::move(bookmark), std::move(text) });
    }
    // Starting with all indices 0..n-1 matches what Filter returns for a blank query.
    m_Matches.resize(m_Entries.size());
    std::iota(m_Matches.begin(), m_Matches.end(), 0u);
}

void SearchIndex::Clear()
{
    m_Entries.clear();
    m_Matches.clear();
    m_Query.clear();
    m_All = true;
}

const std::vector<std::uint32_t>& SearchIndex::Filter(const std::string& query)
{
    const std::string folded = Fold(query);
    const std::vector<std::string> words = Words(folded);
    if (words.empty()) {
        m_Matches.resize(m_Entries.size());
        std::iota(m_Matches.begin(), m_Matches.end(), 0u);
        m_Query.clear();
        m_All = true;
        return m_Matches;
    }
    // A query that only grows the previous one can only lose matches.
    const bool narrows = !m_All && folded.compare(0, m_Query.size(), m_Query) == 0;
    std::vector<std::uint32_t> matches;
    if (narrows) {
        for (std::uint32_t index : m_Matches)
            if (HoldsAll(m_Entries[index].text, words))
                matches.push_back(index);
    } else {
        for (std::uint32_t index = 0; index < m_Entries.size(); ++index)
            if (HoldsAll(m_Entries[index].text, words))
                matches.push_back(index);
    }
    m_Matches = std::move(matches);
    m_Query = folded;
    m_All = false;
    return m_Matches;
}

} // namespace desktop
