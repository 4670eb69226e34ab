#pragma once

#include <string>

struct _xmlError;

namespace xml::detail {

// Initialises libxml2 and libxslt once per process; safe from any thread.
void EnsureInitialised();

// "message (line N, column M)" from a libxml2 error, trimmed.
std::string DescribeError(const _xmlError* error);

} // namespace xml::detail
