#pragma once

#include "xml/Variables.h"

#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace xml::detail {

// Evaluates `xpath` with `context` as the context node (the document when
// null) and the given variables bound. Returns the matching nodes in document
// order, at most `limit` of them (0: all). Throws xml::Error on a bad expression.
std::vector<_xmlNode*> EvaluateXPath(_xmlDoc* doc, _xmlNode* context, std::string_view xpath,
                                     const Variables& variables, std::size_t limit);

} // namespace xml::detail
