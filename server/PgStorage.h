#pragma once

#include "server/Storage.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server {

namespace detail {
class PgConnection;
class PgParams;
}

// The store for deployments of several server processes: one PostgreSQL
// database shared by all of them, reached through libpq.
//
// Each process keeps a pool of connections. Every write is one transaction;
// writes to a user's tree first take that user's row lock
// (SELECT ... FOR NO KEY UPDATE on `users`), so two processes applying receipts
// of the same user at once run one after the other and never lose or duplicate
// an item, while different users never wait for each other. A call whose
// connection breaks is run again on a fresh connection (so is one the database
// cancels as a deadlock or serialisation failure); when the database stays
// unreachable the call throws StorageError Failure. Every value reaches SQL as
// a bound parameter, and the connection's password never appears in a message.
class PgStorage : public Storage
{
public:
    struct Options
    {
        // With `durable` unset commits do not wait for the database's WAL flush
        // (synchronous_commit=off): a crash of the database may lose the last ones.
        bool durable = true;
        // Connections this process opens at most.
        std::size_t connections = 16;
        // How often one call is tried when its connection breaks or the database
        // asks for a retry.
        int attempts = 4;
        // How long a call waits for a free connection when all are in use.
        std::chrono::milliseconds poolWait{ 30000 };
        // libpq's connect_timeout, in seconds, unless the URI names one.
        int connectTimeoutSeconds = 5;
    };

    // Connects to the libpq connection URI or string `target` and creates or
    // migrates the schema. Throws StorageError when the database cannot be
    // reached or was written by a newer server.
    explicit PgStorage(std::string target);
    PgStorage(std::string target, Options options);
    ~PgStorage() override;
    PgStorage(const PgStorage&) = delete;
    PgStorage& operator=(const PgStorage&) = delete;

    // True for "postgresql://..." and "postgres://..." targets.
    static bool IsTarget(std::string_view target);
    // Host, port, database and user of `target`, never its password.
    static std::string Describe(const std::string& target);

    // The schema version the server writes.
    static int CurrentSchemaVersion();
    // The schema version stored in the database.
    int SchemaVersion();

    std::int64_t AddUser(const UserRecord& user) override;
    std::optional<UserRecord> FindUser(std::string_view name) override;
    std::optional<UserRecord> FindUser(std::int64_t id) override;
    void UpdateUser(const UserRecord& user) override;
    bool RemoveUser(std::int64_t id) override;

    std::optional<std::string> LastUpdate(std::int64_t user) override;
    StoredTree LoadTree(std::int64_t user) override;
    void ReplaceTree(std::int64_t user, std::string_view lastUpdate, const std::vector<TreeItem>& items) override;
    void ApplyChanges(std::int64_t user, std::string_view lastUpdate, const std::vector<ItemChange>& changes) override;
    std::optional<TreeItem> FindItem(std::int64_t user, ItemKind kind, std::string_view id) override;

    std::int64_t AddAd(const AdRecord& ad) override;
    std::optional<AdRecord> FindAd(std::int64_t id) override;
    std::optional<AdRecord> FindFolderAd(std::string_view folderId) override;
    std::optional<AdRecord> FindCategoryAd(int categoryId, std::int64_t viewer) override;
    std::optional<AdRecord> FindLinkAd(std::string_view link, std::int64_t viewer) override;
    void SetFolderAd(std::string_view folderId, std::int64_t adId) override;

    std::optional<std::string> Setting(std::string_view key) override;
    void SetSetting(std::string_view key, std::string_view value) override;

private:
    class Lease;
    enum class Mode {
        // One statement outside a transaction; run again freely.
        Read,
        // Several reads that must see one moment of the database.
        Snapshot,
        // A write whose effect is the same when it is committed twice.
        IdempotentWrite,
        // A write that must not be repeated once its COMMIT may have reached the database.
        Write
    };
    Lease Borrow();
    void Return(std::unique_ptr<detail::PgConnection> connection, bool reusable);
    // Runs `work` inside one transaction, tried again as Mode allows.
    void Transact(Mode mode, const std::function<void(detail::PgConnection&)>& work);
    void Migrate(detail::PgConnection& connection);
    std::optional<UserRecord> FindUserBy(const std::string& sql, const detail::PgParams& key);

    std::string m_Target;
    std::string m_Description;
    Options m_Options;
    std::mutex m_PoolMutex;
    std::condition_variable m_PoolFree;
    std::vector<std::unique_ptr<detail::PgConnection>> m_Idle;
    // Connections open or being opened, idle or lent.
    std::size_t m_Open = 0;
};

} // namespace server
