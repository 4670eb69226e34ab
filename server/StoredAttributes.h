#pragma once

#include "server/TreeItem.h"

#include <string>

namespace server {

// The column form of an item's attributes, shared by every storage: name NUL
// value NUL ... XML text can never hold a NUL character, so the split is
// unambiguous. A damaged tail (no closing NUL) is dropped.
std::string EncodeAttributes(const Attributes& attributes);
Attributes DecodeAttributes(const std::string& bytes);

} // namespace server
