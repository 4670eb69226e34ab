#include "support/ReferenceService.h"

#include "support/TempDataFolder.h"
#include "support/TestDatabase.h"

#include "server/Administration.h"
#include "server/HttpServer.h"
#include "server/RequestLog.h"
#include "server/TokenCipher.h"
#include "server/ZavurirService.h"

#include <fmt/format.h>

namespace testing_support {

ReferenceService::ReferenceService(const std::string& databaseFolder)
    : m_DatabaseFolder(databaseFolder)
{
    m_Database = std::make_unique<TestDatabase>(databaseFolder);
    m_Storage = m_Database->Open();
    m_Cipher = std::make_shared<const server::TokenCipher>(server::TokenCipher::DefaultPassPhrase());
    m_Admin = std::make_unique<server::Administration>(m_Storage, m_Cipher);
    m_Log = std::tmpfile();
    Start();
}

ReferenceService::~ReferenceService()
{
    Stop();
    if (m_Log != nullptr)
        std::fclose(m_Log);
}

std::string ReferenceService::AddUser(const std::string& name, const std::string& password)
{
    return m_Admin->AddUser(name, password);
}

void ReferenceService::Stop()
{
    if (m_Server)
        m_Server->Stop();
    m_Server.reset();
}

void ReferenceService::Start()
{
    Stop();
    server::HttpServer::Options options;
    options.host = "127.0.0.1";
    options.port = m_Port;
    options.threads = 4;
    options.onCall = [this](const server::CallInfo& call) {
        std::lock_guard lock(m_CountLock);
        ++m_Calls[call.operation];
    };
    m_Service = std::make_shared<server::ZavurirService>(m_Storage, m_Cipher, server::ZavurirService::Options {});
    m_Server = std::make_unique<server::HttpServer>(m_Service, options, std::make_shared<server::RequestLog>(m_Log));
    m_Port = m_Server->Start();
}

std::string ReferenceService::Url() const
{
    return fmt::format("http://127.0.0.1:{}/WEBService/ZizuzuzuZavurir.asmx", m_Port);
}

void ReferenceService::Configure(const TempDataFolder& client, const std::string& token) const
{
    client.Write("Config.xml",
                 fmt::format("<WrenfoldConfig><LastSettings/><Options><Service><Url>{}</Url></Service>"
                             "<Security><Token>{}</Token></Security></Options></WrenfoldConfig>",
                             Url(), token));
}

int ReferenceService::RequestCount(const std::string& operation) const
{
    std::lock_guard lock(m_CountLock);
    auto found = m_Calls.find(operation);
    return found == m_Calls.end() ? 0 : found->second;
}

} // namespace testing_support
