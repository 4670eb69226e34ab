#pragma once

#include <string>
#include <vector>

namespace xml {
class Document;
}

namespace testing_support {

// Every item of a tree document as one line of sorted attributes, sorted, so
// two trees compare equal when they hold the same items whatever the order.
std::vector<std::string> ItemLines(const xml::Document& doc);

} // namespace testing_support
