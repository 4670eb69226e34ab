/*
 * Builds items from their XML attributes and keeps the change journal. Each field writer goes
 * through Record, which updates the field and stores the new text under the attribute name only
 * when the value differs and is allowed, so IsChanged and PendingChanges show just effective edits
 * until ResetChangeFag clears them. The action has a flag of its own, and equality compares fields
 * only.
 */
#include "foundation/BItem.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "xml/Node.h"

#include <climits>
#include <cstdlib>
#include <fmt/format.h>

namespace detail {

int DecimalPrefix(const std::string& text)
{
    long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than int, an out-of-range number stops at the int limit instead of
    // wrapping: "99999999999" gives INT_MAX.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace detail

BItem::BItem(const xml::Node& element)
    : m_ID(element.AttributeText("ID"))
    , m_ParentID(element.AttributeText("ParentID"))
    , m_UserID(detail::DecimalPrefix(element.AttributeText("UserID")))
    , m_Name(element.AttributeText("Name"))
    , m_UIOrder(detail::DecimalPrefix(element.AttributeText("UIOrder")))
{
}

bool BItem::Record(const char* key, std::string& field, const std::string& value, bool skipEmpty)
{
    // skipEmpty keeps ID and Name from being blanked; ParentID passes false so "" can be recorded.
    if ((skipEmpty && value.empty()) || value == field)
        return false;
    m_Changes[key] = value;
    field = value;
    return true;
}

bool BItem::Record(const char* key, int& field, int value)
{
    // 0 counts as no value, so an int field cannot be set to 0 through its writer.
    if (value == 0 || value == field)
        return false;
    // Journaled as decimal text: 12 becomes "12".
    m_Changes[key] = fmt::format("{}", value);
    field = value;
    return true;
}

void BItem::ID(const std::string& value) { Record("ID", m_ID, value, true); }
void BItem::ParentID(const std::string& value) { Record("ParentID", m_ParentID, value, false); }
void BItem::Name(const std::string& value) { Record("Name", m_Name, value, true); }
void BItem::UIOrder(int value) { Record("UIOrder", m_UIOrder, value); }

void BItem::Action(BAction value)
{
    if (value == m_Action)
        return;
    m_Action = value;
    // The action is not kept in m_Changes; this flag is what lets IsChanged see it.
    m_ActionChanged = 1;
}

void BItem::SetAttribute(const std::string& name, const std::string& value)
{
    // Counted even when the value is empty or equals a field; a later write to the same name
    // replaces it.
    m_Changes[name] = value;
}

bool BItem::IsChanged() const
{
    return !m_Changes.empty() || m_ActionChanged != 0;
}

void BItem::ResetChangeFag()
{
    m_Changes.clear();
    m_ActionChanged = 0;
}

BBookmark::BBookmark(const xml::Node& element)
    : BItem(element)
    , m_Link(element.AttributeText("Link"))
    , m_Description(element.AttributeText("Description"))
    , m_CategoryID(detail::DecimalPrefix(element.AttributeText("CategoryID")))
{
}

void BBookmark::Link(const std::string& value) { Record("Link", m_Link, value, true); }
void BBookmark::Description(const std::string& value) { Record("Description", m_Description, value, true); }
void BBookmark::CategoryID(int value) { Record("CategoryID", m_CategoryID, value); }

bool BBookmark::operator==(const BBookmark& other) const
{
    // UserID and the pending changes play no part.
    return ID() == other.ID() && Name() == other.Name() && UIOrder() == other.UIOrder()
           && ParentID() == other.ParentID() && m_Link == other.m_Link && m_Description == other.m_Description
           && m_CategoryID == other.m_CategoryID;
}

bool BFolder::operator==(const BFolder& other) const
{
    return ID() == other.ID() && Name() == other.Name() && UIOrder() == other.UIOrder()
           && ParentID() == other.ParentID();
}
