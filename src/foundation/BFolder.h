#pragma once

#include "foundation/BItem.h"

// A folder; its children name it in their ParentID.
class BFolder : public BItem
{
public:
    BFolder() = default;
    explicit BFolder(const xml::Node& element) : BItem(element) {}
    BFolder(const BFolder&) = default;
    BFolder& operator=(const BFolder&) = default;

    std::string IAm() const override { return "Folder"; }

    // Compares ID, Name, UIOrder and ParentID.
    bool operator==(const BFolder& other) const;
};
