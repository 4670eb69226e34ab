#pragma once

#include <memory>
#include <string>

namespace server {
class Storage;
}

namespace testing_support {

// The database a test's service keeps its data in. By default a SQLite file in
// the test's folder. When LARKSPUR_TEST_POSTGRES names a PostgreSQL server (a
// connection URI, or a file holding one, as the test cluster writes it) it is
// a schema of its own on that server instead, dropped afterwards, so the same
// tests run on both stores.
class TestDatabase
{
public:
    explicit TestDatabase(const std::string& folder);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // What zavurir-server's --db takes: the SQLite file or the PostgreSQL URI.
    const std::string& Target() const { return m_Target; }
    bool OnPostgres() const { return !m_Schema.empty(); }
    // A new store on this database.
    std::shared_ptr<server::Storage> Open(bool durable = true) const;

    // The PostgreSQL server URI from the environment; "" when tests run on SQLite.
    static std::string PostgresServer();
    // Runs `sql` on `uri`; throws std::runtime_error with the server's reason.
    static void Execute(const std::string& uri, const std::string& sql);
    // `uri` naming database `database` instead of its own.
    static std::string WithDatabase(const std::string& uri, const std::string& database);
    // A fresh name for a schema or database: lower case, unique on this machine.
    static std::string UniqueName();

private:
    std::string m_Target;
    std::string m_Schema;
};

} // namespace testing_support
