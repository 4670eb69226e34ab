#pragma once

#include <string>

struct _xmlDoc;
struct _xmlNode;

namespace xml::detail {

// UTF-8 text of a whole document or of one node, without XML declaration and
// without added indentation.
std::string Serialise(_xmlDoc* doc);
std::string Serialise(_xmlNode* node);

} // namespace xml::detail
