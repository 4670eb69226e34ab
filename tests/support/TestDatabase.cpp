#include "support/TestDatabase.h"

#include "server/StorageFactory.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

TestDatabase::TestDatabase(const std::string& folder)
{
    const std::string server = PostgresServer();
    if (server.empty()) {
        m_Target = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "service.db";
        return;
    }
    m_Schema = UniqueName();
    Execute(server, "CREATE SCHEMA " + m_Schema);
    // Unqualified names resolve in the test's schema alone, tables the store creates included.
    m_Target = server + (server.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + m_Schema;
}

TestDatabase::~TestDatabase()
{
    if (m_Schema.empty())
        return;
    try {
        Execute(PostgresServer(), "DROP SCHEMA " + m_Schema + " CASCADE");
    } catch (const std::exception&) {
        // The cluster is thrown away after the run anyway.
    }
}

std::shared_ptr<server::Storage> TestDatabase::Open(bool durable) const
{
    return server::OpenStorage(m_Target, durable);
}

std::string TestDatabase::PostgresServer()
{
    const char* setting = std::getenv("LARKSPUR_TEST_POSTGRES");
    if (setting == nullptr || *setting == '\0')
        return {};
    const std::string value = setting;
    if (value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0)
        return value;
    std::ifstream in(value);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("postgresql://", 0) == 0)
            return line;
    throw std::runtime_error("LARKSPUR_TEST_POSTGRES names " + value + ", which holds no postgresql:// URI (is the cluster running?)");
}

void TestDatabase::Execute(const std::string& uri, const std::string& sql)
{
    const char* keywords[] = { "dbname", nullptr };
    const char* values[] = { uri.c_str(), nullptr };
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    std::string failure;
    if (PQstatus(connection) != CONNECTION_OK) {
        failure = PQerrorMessage(connection);
    } else {
        PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            failure = PQresultErrorMessage(result);
        PQclear(result);
    }
    PQfinish(connection);
    if (!failure.empty())
        throw std::runtime_error(sql + ": " + failure);
}

std::string TestDatabase::WithDatabase(const std::string& uri, const std::string& database)
{
    const std::size_t authority = uri.find("://") + 3;
    const std::size_t query = uri.find('?', authority);
    const std::size_t path = uri.find('/', authority);
    const std::size_t pathEnd = query == std::string::npos ? uri.size() : query;
    const std::size_t start = path != std::string::npos && path < pathEnd ? path : pathEnd;
    return uri.substr(0, start) + "/" + database + uri.substr(pathEnd);
}

std::string TestDatabase::UniqueName()
{
    static std::atomic<int> counter{ 0 };
    static const unsigned salt = std::random_device{}();
    return "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(salt % 100000);
}

} // namespace testing_support
