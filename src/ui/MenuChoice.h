#pragma once

#include <memory>

class BBookmark;

namespace ui {

// What the user chose in the bookmark menu: nothing, one of the two fixed
// commands, or a bookmark. The bookmark is shared, so it stays readable for as
// long as the caller keeps the choice (the menu itself keeps it until the next
// TrackMenu).
class MenuChoice
{
public:
    // The fixed commands and their values.
    static constexpr int AddToBookmarks = 16;  // "&Add to Bookmarks..."
    static constexpr int ManageBookmarks = 18; // "&Manage Bookmarks..."

    enum class Kind
    {
        Nothing,
        Command,
        Bookmark,
    };

    // Nothing chosen (the menu was dismissed).
    MenuChoice() = default;
    static MenuChoice Command(int command);
    static MenuChoice Of(std::shared_ptr<BBookmark> bookmark);

    Kind What() const { return m_Kind; }
    bool IsNothing() const { return m_Kind == Kind::Nothing; }
    // 16 or 18 for a command; 0 otherwise.
    int CommandId() const { return m_Kind == Kind::Command ? m_Command : 0; }
    // The chosen bookmark; null unless What() is Bookmark.
    const std::shared_ptr<BBookmark>& Bookmark() const { return m_Bookmark; }

    bool operator==(const MenuChoice& other) const = default;

private:
    Kind m_Kind = Kind::Nothing;
    int m_Command = 0;
    std::shared_ptr<BBookmark> m_Bookmark;
};

} // namespace ui
