#pragma once

#include "server/Administration.h"
#include "server/HttpServer.h"
#include "server/Storage.h"
#include "server/TokenCipher.h"
#include "server/ZavurirService.h"
#include "support/TempDataFolder.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server_testing {

// One parameter of a request as the client writes it: a null value is sent as nil.
using Parameter = std::pair<std::string, std::optional<std::string>>;

// The request envelope byte for byte as the client library writes it: the
// 227-byte start tag, no declaration, no white space, everything outside
// printable ASCII as a character reference, null as xsi:nil="1".
std::string ClientEnvelope(const std::string& operation, const std::vector<Parameter>& parameters,
                           const std::string& serviceNamespace = "http://tempuri.org/");

// The HTTP request around `envelope`, header by header as the client sends it.
std::string ClientRequest(const std::string& operation, const std::string& envelope,
                          const std::string& serviceNamespace = "http://tempuri.org/");

struct HttpReply
{
    int status = 0;
    std::string head;
    std::string body;
    // The value of header `name` (case-insensitive), "" when absent.
    std::string Header(const std::string& name) const;
};

// Connects to 127.0.0.1:`port`, writes `bytes`, reads until the server closes
// (every wait bounded), and splits the answer. A connection that yields no
// response gives status 0.
HttpReply Exchange(int port, const std::string& bytes);

// A value of the response: nullopt when the element is nil. Throws
// std::runtime_error when the body is no XML or has no such element.
std::optional<std::string> ResponseValue(const std::string& body, const std::string& element);
// The text of the first element named `element` anywhere in `body`; "" when absent.
std::string ElementText(const std::string& body, const std::string& element);

// A running server on an ephemeral port of 127.0.0.1, over a fresh database (a
// file in a temporary data folder, or a PostgreSQL schema: see TestDatabase), with helpers to talk to it as the client does.
class ServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (or restarts) the server with `options`; port and host are forced to 127.0.0.1:0.
    void StartServer(server::HttpServer::Options options = {}, server::ZavurirService::Options serviceOptions = {});

    // Adds a user and returns its token.
    std::string AddUser(const std::string& name, const std::string& password = "pass word");

    // Sends one call exactly as the client does.
    HttpReply Call(const std::string& operation, const std::vector<Parameter>& parameters);
    // Sends the raw bytes.
    HttpReply Send(const std::string& bytes) { return Exchange(m_Port, bytes); }

    // UploadTree with `tree`; returns the UploadTreeResult text.
    std::string Upload(const std::string& token, const std::string& tree);
    // DownloadTree's xmlTree text.
    std::string Download(const std::string& token);

    testing_support::TempDataFolder m_Folder;
    testing_support::TestDatabase m_Database{ m_Folder.Path() };
    std::shared_ptr<server::Storage> m_Storage;
    std::shared_ptr<const server::TokenCipher> m_Cipher;
    std::unique_ptr<server::Administration> m_Admin;
    std::shared_ptr<server::ZavurirService> m_Service;
    std::unique_ptr<server::HttpServer> m_Server;
    // The request log, readable with LogText().
    std::FILE* m_LogFile = nullptr;
    int m_Port = 0;

    std::string LogText() const;
};

} // namespace server_testing
