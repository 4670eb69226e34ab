#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace xml {

// XPath variable bindings: name (without "$") and string value. Outside text
// such as an item identifier is bound this way and never spliced into a query.
using Variables = std::vector<std::pair<std::string_view, std::string_view>>;

} // namespace xml
