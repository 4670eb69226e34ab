#pragma once

#include <functional>
#include <string>

namespace xml {
class Document;
}

namespace detail {

// Runs `append` on the current content of Error.xml and writes the result
// back, all under one process-wide lock, so concurrent exceptions never drop
// each other's entries. A missing log starts as an empty Log root; a damaged
// one is kept aside as Error.xml.damaged instead of being overwritten.
void AppendToErrorLog(const std::function<void(xml::Document&)>& append);

} // namespace detail
