#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace server {
class Administration;
class HttpServer;
class Storage;
class TokenCipher;
class ZavurirService;
} // namespace server

namespace testing_support {

class TempDataFolder;
class TestDatabase;

// The reference service running in-process on 127.0.0.1 with an ephemeral
// port, over its own database (see TestDatabase) kept in `databaseFolder`. It can be stopped and
// started again on the same port to play an outage.
class ReferenceService
{
public:
    explicit ReferenceService(const std::string& databaseFolder);
    ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // Adds a user and returns its security token.
    std::string AddUser(const std::string& name, const std::string& password = "secret");
    server::Administration& Admin() { return *m_Admin; }

    void Stop();
    // Starts again on the port it had.
    void Start();
    // The store the service runs on.
    std::shared_ptr<server::Storage> Store() const { return m_Storage; }

    int Port() const { return m_Port; }
    std::string Url() const;

    // Points the client settings in `client`'s folder at this service with `token`.
    void Configure(const TempDataFolder& client, const std::string& token) const;

    // How many calls of `operation` the service has handled so far.
    int RequestCount(const std::string& operation) const;

private:
    std::string m_DatabaseFolder;
    std::unique_ptr<TestDatabase> m_Database;
    std::shared_ptr<server::Storage> m_Storage;
    std::shared_ptr<const server::TokenCipher> m_Cipher;
    std::unique_ptr<server::Administration> m_Admin;
    std::shared_ptr<server::ZavurirService> m_Service;
    std::unique_ptr<server::HttpServer> m_Server;
    std::FILE* m_Log = nullptr;
    int m_Port = 0;
    mutable std::mutex m_CountLock;
    std::map<std::string, int> m_Calls;
};

} // namespace testing_support
