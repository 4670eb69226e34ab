#pragma once

// Import tests that go through the reference service.

#include "ImportTestSupport.h"
#include "support/ReferenceService.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"

#include <string>

namespace import_test {

// The outline of what a second client with `token` gets from `service`; `back`
// is made the data folder again afterwards.
inline std::string OutlineOnAnotherClient(const testing_support::ReferenceService& service, const std::string& token,
                                          const testing_support::TempDataFolder& back)
{
    std::string outline;
    {
        testing_support::TempDataFolder other;
        service.Configure(other, token);
        BTree tree;
        tree.RetriveTree();
        outline = Outline(*tree.GetDOM());
    }
    back.Use();
    return outline;
}

} // namespace import_test
