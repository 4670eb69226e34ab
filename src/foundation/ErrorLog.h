#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace xml {
class Document;
}

namespace detail {

// A log this large is moved aside whole before the next entry.
inline constexpr std::size_t kErrorLogRotateBytes = std::size_t { 1 } << 20;

// Runs `append` on the current content of Error.xml and writes the result
// back, all under one process-wide lock, so concurrent exceptions never drop
// each other's entries. A missing log starts as an empty Log root. A damaged
// one is kept as Error.xml.damaged-<UTC time>, a full one (kErrorLogRotateBytes)
// as Error.xml.rotated-<UTC time>, with "-2", "-3"... for several in one
// second: no copy is ever overwritten or dropped. When the log cannot be moved
// aside the entry is not written, so that nothing already there is lost.
void AppendToErrorLog(const std::function<void(xml::Document&)>& append);

} // namespace detail
