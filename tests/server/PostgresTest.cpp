// The PostgreSQL store on its own, and several zavurir-server processes sharing
// one database. These run only on the test cluster.

#include "ServerTestSupport.h"

#include "server/PgStorage.h"
#include "server/RequestLog.h"
#include "support/ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <thread>

extern char** environ;

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::TestDatabase;

const std::string kProgram = std::string(LARKSPUR_BINARY_DIR) + "/zavurir-server";

// A zavurir-server process serving `target` on an ephemeral port of 127.0.0.1.
class ServerProcess : public testing_support::ServerProcess
{
public:
    explicit ServerProcess(const std::string& target) : testing_support::ServerProcess(kProgram, target) {}
};

// A database of its own on the test cluster, for tests that act on a whole database.
class FreshDatabase
{
public:
    FreshDatabase() : m_Name(TestDatabase::UniqueName())
    {
        TestDatabase::Execute(TestDatabase::PostgresServer(), "CREATE DATABASE " + m_Name + " STRATEGY FILE_COPY");
    }
    ~FreshDatabase()
    {
        try {
            TestDatabase::Execute(TestDatabase::PostgresServer(), "DROP DATABASE " + m_Name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    const std::string& Name() const { return m_Name; }
    // Its URI; connections made with it carry `application` as their name.
    std::string Uri(const std::string& application = "zavurir-server") const
    {
        return TestDatabase::WithDatabase(TestDatabase::PostgresServer(), m_Name) + "&application_name=" + application;
    }
    // Closes every connection of that name, as a database restart would.
    void DropConnections(const std::string& application) const
    {
        TestDatabase::Execute(TestDatabase::PostgresServer(),
                              "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE application_name = '" +
                                  application + "'");
    }

private:
    std::string m_Name;
};

std::string InsertReceipt(const std::vector<std::string>& ids, int second)
{
    std::string receipt = "<BookmarkTree LastUpdate=\"2025-01-01 00:00:" + std::string(second < 10 ? "0" : "") +
                          std::to_string(second) + "\"><Folders/><Bookmarks>";
    for (const std::string& id : ids)
        receipt += "<Bookmark Action=\"Insert\" ID=\"" + id + "\" Name=\"" + id + "\" Link=\"https://example.org/" + id + "\"/>";
    return receipt + "</Bookmarks></BookmarkTree>";
}

// True when the service answered that it stored the receipt.
bool Landed(int port, const std::string& token, const std::string& receipt)
{
    try {
        HttpReply reply =
            Exchange(port, ClientRequest("UploadTree", ClientEnvelope("UploadTree", { { "token", token }, { "xmlTree", receipt } })));
        return reply.status == 200 && ResponseValue(reply.body, "UploadTreeResult") == std::optional<std::string>("");
    } catch (const std::exception&) {
        return false; // no server there, or no answer
    }
}

// The bookmark IDs of the user's tree as server `port` sends it, with repeats.
std::multiset<std::string> DownloadedIds(int port, const std::string& token)
{
    HttpReply reply = Exchange(port, ClientRequest("DownloadTree", ClientEnvelope("DownloadTree", { { "token", token }, { "xmlTree", std::nullopt } })));
    const std::string tree = ResponseValue(reply.body, "xmlTree").value_or("");
    std::multiset<std::string> ids;
    static const std::regex kBookmark("<Bookmark [^>]*ID=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), kBookmark); it != std::sregex_iterator(); ++it)
        ids.insert((*it)[1]);
    return ids;
}

class Postgres : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_Database.OnPostgres())
            GTEST_SKIP() << "needs LARKSPUR_TEST_POSTGRES";
        m_Storage = m_Database.Open();
        m_Admin = std::make_unique<server::Administration>(m_Storage, m_Cipher);
    }

    testing_support::TempDataFolder m_Folder;
    TestDatabase m_Database{ m_Folder.Path() };
    std::shared_ptr<server::Storage> m_Storage;
    std::shared_ptr<const server::TokenCipher> m_Cipher =
        std::make_shared<const server::TokenCipher>(server::TokenCipher::DefaultPassPhrase());
    std::unique_ptr<server::Administration> m_Admin;
};

TEST_F(Postgres, TwoServerProcessesOnOneDatabaseLandEveryItemExactlyOnce)
{
    ServerProcess a(m_Database.Target());
    ServerProcess b(m_Database.Target());
    constexpr int kUsers = 4;
    constexpr int kReceipts = 25;
    std::vector<std::string> tokens;
    for (int user = 0; user < kUsers; ++user)
        tokens.push_back(m_Admin->AddUser("user" + std::to_string(user), "pass word"));

    // Each user has a client on each server, sending at the same time: its own
    // items, and the same shared items as the other client.
    std::atomic<int> failures{ 0 };
    std::vector<std::thread> clients;
    for (int user = 0; user < kUsers; ++user) {
        for (const ServerProcess* server : { &a, &b }) {
            clients.emplace_back([&, user, server] {
                const std::string side = server == &a ? "A" : "B";
                for (int i = 0; i < kReceipts; ++i) {
                    const std::string own = side + "-" + std::to_string(i);
                    const std::string shared = "S-" + std::to_string(i);
                    if (!Landed(server->Port(), tokens[user], InsertReceipt({ own, shared }, i)))
                        ++failures;
                }
            });
        }
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(failures, 0);

    for (int user = 0; user < kUsers; ++user) {
        // What went in through A is read back through B, and the other way round.
        const std::multiset<std::string> onB = DownloadedIds(b.Port(), tokens[user]);
        const std::multiset<std::string> onA = DownloadedIds(a.Port(), tokens[user]);
        EXPECT_EQ(onA, onB);
        ASSERT_EQ(onB.size(), 3u * kReceipts) << "user " << user;
        for (int i = 0; i < kReceipts; ++i)
            for (const char* side : { "A-", "B-", "S-" })
                EXPECT_EQ(onB.count(side + std::to_string(i)), 1u) << side << i;
    }
}

TEST_F(Postgres, WhenAServerDiesItsClientsResendThroughTheOtherAndNothingIsLostOrDoubled)
{
    ServerProcess a(m_Database.Target());
    ServerProcess b(m_Database.Target());
    constexpr int kUsers = 4;
    constexpr int kReceipts = 40;
    std::vector<std::string> tokens;
    for (int user = 0; user < kUsers; ++user)
        tokens.push_back(m_Admin->AddUser("user" + std::to_string(user), "pass word"));

    std::atomic<int> sent{ 0 };
    std::atomic<int> resent{ 0 };
    std::atomic<int> lost{ 0 };
    std::vector<std::thread> clients;
    for (int user = 0; user < kUsers; ++user) {
        clients.emplace_back([&, user] {
            for (int i = 0; i < kReceipts; ++i) {
                // Each receipt adds an item and renames the one before it.
                std::string receipt = InsertReceipt({ "I-" + std::to_string(i) }, i % 60);
                if (i > 0)
                    receipt.insert(receipt.find("</Bookmarks>"), "<Bookmark Action=\"Update\" ID=\"I-" + std::to_string(i - 1) +
                                                                    "\" Name=\"renamed\"/>");
                ++sent;
                if (Landed(a.Port(), tokens[user], receipt))
                    continue;
                ++resent;
                if (!Landed(b.Port(), tokens[user], receipt))
                    ++lost;
            }
        });
    }
    while (sent < kUsers * kReceipts / 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    a.Kill();
    for (std::thread& client : clients)
        client.join();

    EXPECT_GT(resent, 0);
    EXPECT_EQ(lost, 0);
    for (int user = 0; user < kUsers; ++user) {
        const std::multiset<std::string> ids = DownloadedIds(b.Port(), tokens[user]);
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(kReceipts)) << "user " << user;
        for (int i = 0; i < kReceipts; ++i)
            EXPECT_EQ(ids.count("I-" + std::to_string(i)), 1u) << i;
        const std::int64_t id = m_Storage->FindUser("user" + std::to_string(user))->id;
        for (const server::TreeItem& item : m_Storage->LoadTree(id).items)
            EXPECT_EQ(item.Find("Name"), item.Id() == "I-" + std::to_string(kReceipts - 1) ? item.Id() : "renamed");
    }
}

TEST_F(Postgres, ServersStartingTogetherCreateTheSchemaOnceAndANewerSchemaIsRefused)
{
    FreshDatabase fresh;
    std::atomic<int> opened{ 0 };
    std::vector<std::thread> starts;
    for (int i = 0; i < 4; ++i)
        starts.emplace_back([&] {
            server::PgStorage storage(fresh.Uri());
            if (storage.SchemaVersion() == server::PgStorage::CurrentSchemaVersion())
                ++opened;
        });
    for (std::thread& start : starts)
        start.join();
    EXPECT_EQ(opened, 4);

    TestDatabase::Execute(fresh.Uri(), "UPDATE schema_version SET version = version + 1");
    try {
        server::PgStorage storage(fresh.Uri());
        FAIL() << "a newer schema was accepted";
    } catch (const server::StorageError& error) {
        EXPECT_THAT(error.what(), HasSubstr("newer server"));
    }
}

TEST_F(Postgres, CallsAfterTheDatabaseDroppedEveryConnectionReconnect)
{
    FreshDatabase fresh;
    const std::string application = "dropped-" + fresh.Name();
    server::PgStorage storage(fresh.Uri(application));
    server::UserRecord record;
    record.name = "alice";
    record.passwordHash = "hash";
    const std::int64_t user = storage.AddUser(record);
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] { storage.FindUser(user); }); // several pooled connections
    for (std::thread& reader : readers)
        reader.join();

    fresh.DropConnections(application);
    EXPECT_EQ(storage.FindUser("alice")->id, user);
    fresh.DropConnections(application);
    storage.ApplyChanges(user, "d1", { { server::ItemKind::Bookmark, server::ChangeAction::Insert, "X", { { "ID", "X" } } } });
    fresh.DropConnections(application);
    EXPECT_EQ(storage.LoadTree(user).items.size(), 1u);
}

TEST_F(Postgres, AnUnreachableDatabaseIsAServiceErrorUntilItIsBack)
{
    FreshDatabase fresh;
    const std::string application = "outage-" + fresh.Name();
    auto storage = std::make_shared<server::PgStorage>(fresh.Uri(application));
    server::Administration admin(storage, m_Cipher);
    const std::string token = admin.AddUser("alice", "pass word");
    auto service = std::make_shared<server::ZavurirService>(storage, m_Cipher, server::ZavurirService::Options{});
    server::HttpServer::Options options;
    options.host = "127.0.0.1";
    server::HttpServer http(service, options, std::make_shared<server::RequestLog>(nullptr));
    const int port = http.Start();
    auto login = [&] {
        HttpReply reply = Exchange(port, ClientRequest("Login", ClientEnvelope("Login", { { "token", token }, { "succeed", "0" } })));
        return reply.body;
    };
    EXPECT_EQ(ResponseValue(login(), "succeed"), "1");

    TestDatabase::Execute(TestDatabase::PostgresServer(), "ALTER DATABASE " + fresh.Name() + " ALLOW_CONNECTIONS false");
    fresh.DropConnections(application);
    const std::string refused = login();
    EXPECT_EQ(ResponseValue(refused, "succeed"), "0");
    EXPECT_THAT(ResponseValue(refused, "LoginResult").value_or(""), HasSubstr("could not reach its store"));

    TestDatabase::Execute(TestDatabase::PostgresServer(), "ALTER DATABASE " + fresh.Name() + " ALLOW_CONNECTIONS true");
    EXPECT_EQ(ResponseValue(login(), "succeed"), "1");
    http.Stop();
}

// Regression: the password of the connection URI must not reach a message or the log.
TEST_F(Postgres, TheDatabasePasswordIsInNoMessage)
{
    const std::string uri = "postgresql://zavurir:s3cret-pw@127.0.0.1:1/nowhere?connect_timeout=2";
    try {
        server::PgStorage storage(uri);
        FAIL() << "connected to nothing";
    } catch (const server::StorageError& error) {
        EXPECT_THAT(error.what(), HasSubstr("127.0.0.1"));
        EXPECT_THAT(error.what(), Not(HasSubstr("s3cret-pw")));
    }
    const std::string out = m_Folder.File("out.txt");
    const std::string command = kProgram + " --db '" + uri + "' set-version 1 >" + out + " 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::string printed = m_Folder.Read("out.txt");
    EXPECT_THAT(printed, HasSubstr("zavurir-server: "));
    EXPECT_THAT(printed, Not(HasSubstr("s3cret-pw")));
}

} // namespace
} // namespace server_testing
