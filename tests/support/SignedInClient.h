#pragma once

#include "support/ReferenceService.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// A test whose client data folder is in use and signed in as "alice" to a
// fresh reference service of its own. Fixtures that add a SetUp call this
// one's first.
class SignedInClient : public ::testing::Test
{
protected:
    TempDataFolder serviceFolder;
    ReferenceService service { serviceFolder.Path() };
    std::string token = service.AddUser("alice");
    TempDataFolder client;

    void SetUp() override
    {
        client.Use();
        service.Configure(client, token);
    }
};

} // namespace testing_support
