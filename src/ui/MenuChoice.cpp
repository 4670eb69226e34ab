/*
 * Builds menu choices by factory: Command records a command id, and Of records a bookmark, so a
 * null bookmark leaves the default Nothing choice.
 */
#include "ui/MenuChoice.h"

#include "foundation/BBookmark.h"

#include <utility>

namespace ui {

MenuChoice MenuChoice::Command(int command)
{
    MenuChoice choice;
    choice.m_Kind = Kind::Command;
    choice.m_Command = command;
    return choice;
}

MenuChoice MenuChoice::Of(std::shared_ptr<BBookmark> bookmark)
{
    MenuChoice choice;
    if (bookmark) {
        choice.m_Kind = Kind::Bookmark;
        choice.m_Bookmark = std::move(bookmark);
    }
    return choice;
}

} // namespace ui
