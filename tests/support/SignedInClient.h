#pragma once

#include "support/ReferenceService.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// A fresh reference service of its own with the user "alice" (password
// "secret"), and a client data folder in use whose settings name no account
// yet, as on a first run.
class ServiceAndClient : public ::testing::Test
{
protected:
    TempDataFolder serviceFolder;
    ReferenceService service { serviceFolder.Path() };
    std::string token = service.AddUser("alice");
    TempDataFolder client;

    void SetUp() override { client.Use(); }
};

// A test whose client data folder is in use and signed in as "alice" to a
// fresh reference service of its own. Fixtures that add a SetUp call this
// one's first, or SignIn once they have prepared the folders.
class SignedInClient : public ServiceAndClient
{
protected:
    void SetUp() override { SignIn(); }

    // Puts the client folder in use with settings that point at the service
    // with `token`.
    void SignIn()
    {
        client.Use();
        service.Configure(client, token);
    }
};

} // namespace testing_support
