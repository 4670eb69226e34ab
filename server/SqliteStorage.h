#pragma once

#include "server/Storage.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server {

namespace detail {
class SqliteConnection;
}

// The default store: one SQLite file in WAL mode, so readers never wait for the
// writer. Each thread borrows a connection of its own from a small pool.
// Writes are committed in groups: whoever finds no commit under way takes
// every write queued so far and runs them in one IMMEDIATE transaction, each
// inside a savepoint of its own, so one failing write is rolled back alone
// while the others share a single sync to disk. Every value reaches SQL as a
// bound parameter.
class SqliteStorage : public Storage
{
public:
    struct Options
    {
        // With `durable` set a transaction is on disk before the call returns
        // (synchronous=FULL); otherwise the last ones may be lost on power failure
        // (synchronous=NORMAL, which WAL keeps consistent).
        bool durable = true;
        // How long a statement waits for a lock held by another process.
        int busyTimeoutMs = 10000;
    };

    // Opens or creates the database file at `path` and its schema.
    // Throws StorageError when the file cannot be opened or is not ours.
    explicit SqliteStorage(std::string path);
    SqliteStorage(std::string path, Options options);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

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

    // The journal mode SQLite reports ("wal" once opened).
    std::string JournalMode();

private:
    class Lease;
    struct WriteJob;
    Lease Borrow();
    // Runs `work` as part of a group commit; returns once it is on disk (or
    // rethrows what it, or the commit, threw).
    void Write(const std::function<void(detail::SqliteConnection&)>& work);
    void RunBatch(const std::vector<WriteJob*>& batch);
    void Return(std::unique_ptr<detail::SqliteConnection> connection);
    std::unique_ptr<detail::SqliteConnection> Open() const;

    std::string m_Path;
    Options m_Options;
    std::mutex m_PoolMutex;
    std::vector<std::unique_ptr<detail::SqliteConnection>> m_Idle;
    std::mutex m_QueueMutex;
    std::condition_variable m_BatchDone;
    // Writes waiting for the next commit; the jobs live on their callers' stacks.
    std::vector<WriteJob*> m_Queue;
    bool m_Committing = false;
};

} // namespace server
