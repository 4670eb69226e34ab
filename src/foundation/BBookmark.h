#pragma once

#include "foundation/BItem.h"

// A bookmark: an item with a link, a description and a category.
class BBookmark : public BItem
{
public:
    BBookmark() = default;
    // Reads the item attributes, then CategoryID, Link and Description.
    explicit BBookmark(const xml::Node& element);
    BBookmark(const BBookmark&) = default;
    BBookmark& operator=(const BBookmark&) = default;

    std::string IAm() const override { return "Bookmark"; }

    std::string Link() const { return m_Link; }
    std::string Description() const { return m_Description; }
    int CategoryID() const { return m_CategoryID; }

    // Ignored when empty or unchanged.
    void Link(const std::string& value);
    // Ignored when empty or unchanged.
    void Description(const std::string& value);
    // Ignored when 0 or unchanged.
    void CategoryID(int value);

    // Compares ID, Name, UIOrder, ParentID, Link, Description and CategoryID.
    bool operator==(const BBookmark& other) const;

private:
    std::string m_Link;
    std::string m_Description;
    int m_CategoryID = 0;
};
