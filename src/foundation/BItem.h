#pragma once

#include "foundation/BAction.h"

#include <map>
#include <string>

namespace xml {
class Node;
}

// A folder or bookmark of the tree, with the journal of attribute changes made
// since it was created or last applied to the tree. Writers record a change
// only when the value differs (and, for most fields, is not empty or 0).
class BItem
{
public:
    using Changes = std::map<std::string, std::string>;

    BItem() = default;
    // Reads ID, ParentID, UserID, Name and UIOrder from `element`; a missing
    // attribute gives "" or 0. The item is unchanged afterwards.
    explicit BItem(const xml::Node& element);
    virtual ~BItem() = default;

    // "Folder" or "Bookmark": also the element name of the item.
    virtual std::string IAm() const = 0;
    std::string ToString() const { return IAm(); }

    std::string ID() const { return m_ID; }
    std::string ParentID() const { return m_ParentID; }
    std::string Name() const { return m_Name; }
    int UIOrder() const { return m_UIOrder; }
    BAction Action() const { return m_Action; }
    int UserID() const { return m_UserID; }

    // Ignored when empty or unchanged.
    void ID(const std::string& value);
    // Ignored when unchanged; "" moves the item to the root.
    void ParentID(const std::string& value);
    // Ignored when empty or unchanged.
    void Name(const std::string& value);
    // Ignored when 0 or unchanged.
    void UIOrder(int value);
    // Sets the action and marks the item changed when the value differs.
    void Action(BAction value);

    // Records name -> value without touching any field.
    void SetAttribute(const std::string& name, const std::string& value);
    // True after an effective writer, SetAttribute or Action change.
    bool IsChanged() const;
    // Forgets the pending changes and the action flag; fields keep their values.
    void ResetChangeFag();
    // The pending attribute changes: attribute name -> new text.
    const Changes& PendingChanges() const { return m_Changes; }

protected:
    BItem(const BItem&) = default;
    BItem& operator=(const BItem&) = default;

    // Records the change of a text field unless it skips; returns whether it did.
    bool Record(const char* key, std::string& field, const std::string& value, bool skipEmpty);
    bool Record(const char* key, int& field, int value);

private:
    Changes m_Changes;
    std::string m_ID;
    std::string m_ParentID;
    int m_UserID = 0;
    std::string m_Name;
    int m_UIOrder = 0;
    BAction m_Action = BAction::None;
    int m_ActionChanged = 0;
};

namespace detail {
// Decimal prefix of `text`: leading blanks, optional sign, leading digits; 0 otherwise.
int DecimalPrefix(const std::string& text);
} // namespace detail
