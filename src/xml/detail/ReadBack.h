#pragma once

struct _xmlNode;

namespace xml::detail {

// Whether `node` and everything below it, written as XML text and parsed
// again, gives the same nodes: no text a parse would merge or drop, no
// unescaped output, no entity references, no namespace that is not declared
// where it is used, no comment, processing instruction or CDATA section whose
// text cannot be written as it is, no attribute twice.
bool ReadsBackAsItself(const _xmlNode* node);

} // namespace xml::detail
