/*
 * Stores users, bookmark trees, ads and settings in one SQLite file, serving several threads from
 * a pool of connections. Each connection caches its prepared statements. Reads borrow a connection
 * and run directly. Every write goes through Write, where one thread at a time commits all queued
 * jobs in a single IMMEDIATE transaction, each job inside its own savepoint so a failing job is
 * undone alone. The constructor creates the file with owner-only mode, switches it to WAL, checks
 * user_version and creates the schema. Statement and Transaction wrap the SQLite calls and turn
 * errors into StorageError: a foreign key failure becomes NotFound, any other constraint failure
 * becomes Conflict, and everything else becomes Failure.
 */
#include "server/SqliteStorage.h"
#include "server/StoredAttributes.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <map>

namespace server {
namespace detail {

// One database handle with its prepared statements, used by one thread at a time.
class SqliteConnection
{
public:
    SqliteConnection(const std::string& path, const SqliteStorage::Options& options);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* Handle() const { return m_Db; }
    // A prepared statement for `sql`, kept for the connection's life.
    sqlite3_stmt* Prepare(const char* sql);
    // Runs SQL text made only of our own constant statements.
    void Execute(const char* sql);
    [[noreturn]] void Fail(const std::string& what, int code) const;

private:
    sqlite3* m_Db = nullptr;
    // The cache is keyed by the pointer to the SQL text, not by its content. Each sql passed to
    // Prepare must therefore outlive the connection and always point at the same text, such as a
    // literal, kFindById or the function-local static strings below.
    std::map<const char*, sqlite3_stmt*> m_Statements;
};

SqliteConnection::SqliteConnection(const std::string& path, const SqliteStorage::Options& options)
{
    // NOMUTEX turns off SQLite's own locking on this handle. This relies on each connection being
    // used by only one thread at a time, which the pool's leases provide.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(path.c_str(), &m_Db, flags, nullptr);
    if (code != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so its message is read before
        // the handle is closed; sqlite3_close on null does nothing.
        std::string reason = m_Db != nullptr ? sqlite3_errmsg(m_Db) : sqlite3_errstr(code);
        sqlite3_close(m_Db);
        m_Db = nullptr;
        throw StorageError(StorageError::Kind::Failure, "cannot open " + path + ": " + reason);
    }
    // Extended result codes let Step tell SQLITE_CONSTRAINT_FOREIGNKEY apart from other constraint
    // errors; the base code stays in the low 8 bits.
    sqlite3_extended_result_codes(m_Db, 1);
    // Instead of failing at once with SQLITE_BUSY, a connection waits up to this many milliseconds
    // for a lock held by another connection or process.
    sqlite3_busy_timeout(m_Db, options.busyTimeoutMs);
    // SQLite enforces foreign keys per connection and only when asked, so every connection turns
    // them on. The schema's ON DELETE CASCADE and SET NULL actions, and the NotFound errors from
    // Step, depend on this.
    Execute("PRAGMA foreign_keys=ON");
    // In WAL mode NORMAL skips the sync on each commit, so after a power loss the last commits can
    // be lost; FULL syncs every commit.
    Execute(options.durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
}

SqliteConnection::~SqliteConnection()
{
    // Statements are finalized first because sqlite3_close refuses to close a handle that still
    // has unfinalized statements.
    for (auto& [sql, statement] : m_Statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_Db);
}

sqlite3_stmt* SqliteConnection::Prepare(const char* sql)
{
    auto found = m_Statements.find(sql);
    if (found != m_Statements.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused, matching the
    // cache that holds it until the destructor runs.
    int code = sqlite3_prepare_v3(m_Db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK)
        Fail("cannot prepare a statement", code);
    m_Statements.emplace(sql, statement);
    return statement;
}

void SqliteConnection::Execute(const char* sql)
{
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text, which is how the whole of kSchema is applied
    // in one call.
    int code = sqlite3_exec(m_Db, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        std::string reason = error != nullptr ? error : sqlite3_errstr(code);
        sqlite3_free(error);
        throw StorageError(StorageError::Kind::Failure, std::string("database error: ") + reason);
    }
}

void SqliteConnection::Fail(const std::string& what, int code) const
{
    throw StorageError(StorageError::Kind::Failure, what + ": " + sqlite3_errmsg(m_Db) + " (" + std::to_string(code) + ")");
}

} // namespace detail

namespace {

using detail::SqliteConnection;

constexpr int kSchemaVersion = 1;

// Items are keyed by (user_id, kind, seq), so seq keeps each user's folders and bookmarks in their
// stored order. ads and users reference each other; SQLite only resolves a foreign key when a row
// is written, so creating ads first is allowed.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS ads(
  id INTEGER PRIMARY KEY,
  link TEXT NOT NULL,
  description TEXT NOT NULL,
  picture BLOB NOT NULL,
  category_id INTEGER,
  owner_id INTEGER REFERENCES users(id) ON DELETE SET NULL);
CREATE INDEX IF NOT EXISTS ads_by_category ON ads(category_id);
CREATE INDEX IF NOT EXISTS ads_by_link ON ads(link);
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  show_banner INTEGER NOT NULL,
  cache_version INTEGER NOT NULL,
  default_ad INTEGER REFERENCES ads(id) ON DELETE SET NULL,
  display_name TEXT NOT NULL,
  email TEXT NOT NULL,
  in_usa INTEGER NOT NULL,
  client_version TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS trees(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  last_update TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  item_id TEXT NOT NULL,
  attributes BLOB NOT NULL,
  PRIMARY KEY(user_id, kind, seq)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS items_by_id ON items(user_id, kind, item_id);
CREATE TABLE IF NOT EXISTS folder_ads(
  folder_id TEXT PRIMARY KEY,
  ad_id INTEGER NOT NULL REFERENCES ads(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS settings(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
)sql";

// The first item with an ID. Without statistics SQLite would rather walk the
// primary key in seq order than use the ID index, which makes every lookup
// scan all of a user's items; the index ends in seq (the table's key), so it
// gives the first match directly.
constexpr const char* kFindById = "SELECT seq, attributes FROM items INDEXED BY items_by_id "
                                  "WHERE user_id = ?1 AND kind = ?2 AND item_id = ?3 ORDER BY seq LIMIT 1";

// A statement borrowed from the connection's cache: bound, stepped, and reset
// on the way out so the next user finds it clean.
class Statement
{
public:
    // Prepare returns the statement cached on the connection, so building a Statement inside a
    // loop does not prepare it again.
    Statement(SqliteConnection& connection, const char* sql) : m_Connection(connection), m_Statement(connection.Prepare(sql)) {}
    ~Statement()
    {
        // Resetting in the destructor also runs when an exception leaves a scope mid-step, so the
        // cached statement never stays busy or keeps old bindings.
        sqlite3_reset(m_Statement);
        sqlite3_clear_bindings(m_Statement);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the string returned
        // by EncodeAttributes can be bound and destroyed before Step runs.
        Check(sqlite3_bind_text64(m_Statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
        return *this;
    }
    Statement& BindBlob(int index, std::string_view bytes)
    {
        Check(sqlite3_bind_blob64(m_Statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, std::int64_t value)
    {
        Check(sqlite3_bind_int64(m_Statement, index, value));
        return *this;
    }
    // An empty optional binds SQL NULL; otherwise the value is widened to int64. This is used for
    // the nullable default_ad, category_id and owner_id columns.
    template <class T>
    Statement& Bind(int index, const std::optional<T>& value)
    {
        if (value)
            return Bind(index, static_cast<std::int64_t>(*value));
        Check(sqlite3_bind_null(m_Statement, index));
        return *this;
    }

    // True while a row is available.
    bool Step()
    {
        int code = sqlite3_step(m_Statement);
        if (code == SQLITE_ROW)
            return true;
        if (code == SQLITE_DONE)
            return false;
        // The mask takes the base code from an extended one, so every kind of constraint failure
        // is handled here.
        if ((code & 0xFF) == SQLITE_CONSTRAINT) {
            std::string reason = sqlite3_errmsg(m_Connection.Handle());
            // A foreign key failure means the row points at something missing, such as an unknown
            // ad id. Other constraint failures, such as UNIQUE, become Conflict with SQLite's
            // message.
            if (code == SQLITE_CONSTRAINT_FOREIGNKEY)
                throw StorageError(StorageError::Kind::NotFound, "a referenced record does not exist");
            throw StorageError(StorageError::Kind::Conflict, reason);
        }
        // Fail is noreturn, so no value needs to follow it.
        m_Connection.Fail("statement failed", code);
    }
    // Steps until SQLITE_DONE and discards any rows, for statements that change data.
    void Run()
    {
        while (Step()) {
        }
    }

    std::int64_t Int(int column) const { return sqlite3_column_int64(m_Statement, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_Statement, column) == SQLITE_NULL; }
    std::string Text(int column) const
    {
        // Reading through column_blob returns TEXT and BLOB columns byte for byte, including zero
        // bytes; a NULL column yields an empty string.
        const void* data = sqlite3_column_blob(m_Statement, column);
        int size = sqlite3_column_bytes(m_Statement, column);
        return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

private:
    void Check(int code)
    {
        if (code != SQLITE_OK)
            m_Connection.Fail("cannot bind a value", code);
    }

    SqliteConnection& m_Connection;
    sqlite3_stmt* m_Statement;
};

// BEGIN on construction, ROLLBACK unless Commit was called.
class Transaction
{
public:
    // BEGIN IMMEDIATE takes the write lock at the start, so a writer waits out the busy timeout at
    // BEGIN rather than failing when it later tries to upgrade a read lock. A plain BEGIN takes
    // its read snapshot at the first read.
    Transaction(SqliteConnection& connection, bool write) : m_Connection(connection)
    {
        m_Connection.Execute(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        // The rollback calls sqlite3_exec directly and ignores its result, because Execute throws
        // and a destructor must not.
        if (!m_Done)
            sqlite3_exec(m_Connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit()
    {
        // m_Done is set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls
        // back.
        m_Connection.Execute("COMMIT");
        m_Done = true;
    }

private:
    SqliteConnection& m_Connection;
    bool m_Done = false;
};

// The column order must match the indexes ReadUser reads.
constexpr const char* kUserColumns =
    "id, name, password_hash, show_banner, cache_version, default_ad, display_name, email, in_usa, client_version";

// A NULL default_ad leaves defaultAd empty, and show_banner is true for any nonzero value.
UserRecord ReadUser(const Statement& row)
{
    UserRecord user;
    user.id = row.Int(0);
    user.name = row.Text(1);
    user.passwordHash = row.Text(2);
    user.showBanner = row.Int(3) != 0;
    user.cacheVersion = static_cast<int>(row.Int(4));
    if (!row.IsNull(5))
        user.defaultAd = row.Int(5);
    user.displayName = row.Text(6);
    user.email = row.Text(7);
    user.inUSA = static_cast<int>(row.Int(8));
    user.clientVersion = row.Text(9);
    return user;
}

// The column order must match the indexes ReadAd reads, and the join in FindFolderAd repeats it.
constexpr const char* kAdColumns = "id, link, description, picture, category_id, owner_id";

AdRecord ReadAd(const Statement& row)
{
    AdRecord ad;
    ad.id = row.Int(0);
    ad.link = row.Text(1);
    ad.description = row.Text(2);
    ad.picture = row.Text(3);
    if (!row.IsNull(4))
        ad.categoryId = static_cast<int>(row.Int(4));
    if (!row.IsNull(5))
        ad.ownerId = row.Int(5);
    return ad;
}

std::optional<AdRecord> OneAd(Statement& statement)
{
    if (!statement.Step())
        return std::nullopt;
    return ReadAd(statement);
}

// An upsert, so the first write for a user creates their trees row and later writes only move its
// date.
void StampTree(SqliteConnection& connection, std::int64_t user, std::string_view lastUpdate)
{
    Statement stamp(connection,
                    "INSERT INTO trees(user_id, last_update) VALUES(?1, ?2) "
                    "ON CONFLICT(user_id) DO UPDATE SET last_update = excluded.last_update");
    stamp.Bind(1, user).Bind(2, lastUpdate).Run();
}

} // namespace

class SqliteStorage::Lease
{
public:
    Lease(SqliteStorage& owner, std::unique_ptr<SqliteConnection> connection)
        : m_Owner(owner), m_Connection(std::move(connection))
    {
    }
    // Hands the connection back to the idle list; a lease emptied by a move has nothing to return.
    ~Lease()
    {
        if (m_Connection)
            m_Owner.Return(std::move(m_Connection));
    }
    // The move leaves other's pointer empty, so only one lease returns the connection. Borrow
    // relies on this move to return by value.
    Lease(Lease&& other) noexcept : m_Owner(other.m_Owner), m_Connection(std::move(other.m_Connection)) {}
    Lease& operator=(Lease&&) = delete;
    SqliteConnection& operator*() const { return *m_Connection; }

private:
    SqliteStorage& m_Owner;
    std::unique_ptr<SqliteConnection> m_Connection;
};

SqliteStorage::SqliteStorage(std::string path) : SqliteStorage(std::move(path), Options{}) {}

// With O_EXCL the file is created only if it is absent, with mode 0600. EEXIST means it already
// exists, and its mode is left unchanged.
SqliteStorage::SqliteStorage(std::string path, Options options) : m_Path(std::move(path)), m_Options(options)
{
    // The file holds password hashes and every user's tree: only its owner
    // may read it. SQLite gives its -wal and -shm files the same mode.
    if (m_Path != ":memory:" && !m_Path.empty()) {
        int fd = ::open(m_Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            throw StorageError(StorageError::Kind::Failure, "cannot create " + m_Path + ": " + std::strerror(errno));
    }
    std::unique_ptr<SqliteConnection> connection = Open();
    // WAL mode is stored in the database file itself, so setting it once here covers every later
    // connection. In this mode readers do not block the writer.
    connection->Execute("PRAGMA journal_mode=WAL");
    {
        // A write transaction makes the version check and the schema creation atomic against
        // another process opening the same file at the same time.
        Transaction transaction(*connection, true);
        std::int64_t version = 0;
        {
            Statement read(*connection, "PRAGMA user_version");
            if (read.Step())
                version = read.Int(0);
        }
        // A database whose user_version is higher than kSchemaVersion is refused rather than read
        // with the wrong layout.
        if (version > kSchemaVersion)
            throw StorageError(StorageError::Kind::Failure,
                               m_Path + " was written by a newer server (schema " + std::to_string(version) + ")");
        // IF NOT EXISTS makes this a no-op on a database that already has the version-1 schema.
        connection->Execute(kSchema);
        connection->Execute("PRAGMA user_version=1");
        transaction.Commit();
    }
    // The connection used for setup becomes the pool's first idle connection.
    Return(std::move(connection));
}

SqliteStorage::~SqliteStorage() = default;

std::unique_ptr<SqliteConnection> SqliteStorage::Open() const
{
    return std::make_unique<SqliteConnection>(m_Path, m_Options);
}

// Hands out the idle connection returned most recently, or opens a new one outside the lock. The
// pool has no upper bound: it grows to the highest number of connections ever in use at once.
SqliteStorage::Lease SqliteStorage::Borrow()
{
    {
        std::lock_guard lock(m_PoolMutex);
        if (!m_Idle.empty()) {
            std::unique_ptr<SqliteConnection> connection = std::move(m_Idle.back());
            m_Idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, Open());
}

void SqliteStorage::Return(std::unique_ptr<SqliteConnection> connection)
{
    std::lock_guard lock(m_PoolMutex);
    m_Idle.push_back(std::move(connection));
}

// Lives on the waiting caller's stack; work points at the caller's function, which stays alive
// because the caller does not return before done is set.
struct SqliteStorage::WriteJob
{
    const std::function<void(SqliteConnection&)>* work;
    std::exception_ptr error;
    bool done = false;
};

// Group commit. For example, thread A finds no commit running and commits the batch [A]; meanwhile
// B and C queue their jobs and wait. When A finishes it wakes them, one of them commits [B, C]
// together, and the other finds its job done. Each caller rethrows only its own job's error.
void SqliteStorage::Write(const std::function<void(SqliteConnection&)>& work)
{
    WriteJob job{ &work, nullptr, false };
    std::unique_lock lock(m_QueueMutex);
    m_Queue.push_back(&job);
    while (!job.done) {
        // A waiter whose job was carried by another thread's batch leaves the loop as soon as done
        // is set.
        if (m_Committing) {
            m_BatchDone.wait(lock);
            continue;
        }
        // No commit under way: this thread commits everything queued so far.
        m_Committing = true;
        std::vector<WriteJob*> batch;
        // Swapping takes every queued job, the caller's own included, and leaves an empty queue
        // for threads arriving during the commit.
        batch.swap(m_Queue);
        lock.unlock();
        RunBatch(batch);
        lock.lock();
        // The done flags are set under the queue mutex so waiters see them once they wake on
        // m_BatchDone.
        for (WriteJob* done : batch)
            done->done = true;
        m_Committing = false;
        m_BatchDone.notify_all();
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

void SqliteStorage::RunBatch(const std::vector<WriteJob*>& batch)
{
    try {
        Lease connection = Borrow();
        Transaction transaction(*connection, true);
        for (WriteJob* job : batch) {
            (*connection).Execute("SAVEPOINT write_job");
            try {
                (*job->work)(*connection);
                (*connection).Execute("RELEASE write_job");
            } catch (...) {
                // ROLLBACK TO undoes only this job's changes, and RELEASE then ends the savepoint
                // so the next job starts cleanly. The job's error is kept and rethrown to its own
                // caller by Write.
                job->error = std::current_exception();
                (*connection).Execute("ROLLBACK TO write_job");
                (*connection).Execute("RELEASE write_job");
            }
        }
        transaction.Commit();
    } catch (...) {
        // The transaction is rolled back: no job of the batch took effect.
        for (WriteJob* job : batch)
            if (!job->error)
                job->error = std::current_exception();
    }
}

std::string SqliteStorage::JournalMode()
{
    // The answer comes from whichever connection Borrow hands out; the journal mode was set in the
    // database file by the constructor.
    Lease connection = Borrow();
    Statement read(*connection, "PRAGMA journal_mode");
    return read.Step() ? read.Text(0) : std::string();
}

std::int64_t SqliteStorage::AddUser(const UserRecord& user)
{
    std::int64_t result{};
    Write([&](SqliteConnection& db) {
        Statement insert(db,
                         "INSERT INTO users(name, password_hash, show_banner, cache_version, default_ad, display_name, "
                         "email, in_usa, client_version) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        insert.Bind(1, user.name)
            .Bind(2, user.passwordHash)
            .Bind(3, std::int64_t{ user.showBanner ? 1 : 0 })
            .Bind(4, std::int64_t{ user.cacheVersion })
            .Bind(5, user.defaultAd)
            .Bind(6, user.displayName)
            .Bind(7, user.email)
            .Bind(8, std::int64_t{ user.inUSA })
            .Bind(9, user.clientVersion);
        try {
            insert.Run();
        } catch (const StorageError& error) {
            // users.name is the only UNIQUE column the insert can break, so a Conflict is reworded
            // to name the user. A NotFound from an unknown default_ad passes through unchanged.
            if (error.ErrorKind() == StorageError::Kind::Conflict)
                throw StorageError(StorageError::Kind::Conflict, "the user name '" + user.name + "' is taken");
            throw;
        }
        // Read on the same connection right after the insert, inside the batch, so it is this
        // row's INTEGER PRIMARY KEY id.
        result = sqlite3_last_insert_rowid(db.Handle());
    });
    return result;
}

std::optional<UserRecord> SqliteStorage::FindUser(std::string_view name)
{
    Lease connection = Borrow();
    // Static, so c_str returns the same pointer on every call, as the statement cache keyed by
    // pointer requires.
    static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE name = ?1";
    Statement select(*connection, sql.c_str());
    select.Bind(1, name);
    if (!select.Step())
        return std::nullopt;
    return ReadUser(select);
}

std::optional<UserRecord> SqliteStorage::FindUser(std::int64_t id)
{
    Lease connection = Borrow();
    static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1";
    Statement select(*connection, sql.c_str());
    select.Bind(1, id);
    if (!select.Step())
        return std::nullopt;
    return ReadUser(select);
}

void SqliteStorage::UpdateUser(const UserRecord& user)
{
    Write([&](SqliteConnection& db) {
        Statement update(db,
                         "UPDATE users SET name = ?2, password_hash = ?3, show_banner = ?4, cache_version = ?5, "
                         "default_ad = ?6, display_name = ?7, email = ?8, in_usa = ?9, client_version = ?10 WHERE id = ?1");
        update.Bind(1, user.id)
            .Bind(2, user.name)
            .Bind(3, user.passwordHash)
            .Bind(4, std::int64_t{ user.showBanner ? 1 : 0 })
            .Bind(5, std::int64_t{ user.cacheVersion })
            .Bind(6, user.defaultAd)
            .Bind(7, user.displayName)
            .Bind(8, user.email)
            .Bind(9, std::int64_t{ user.inUSA })
            .Bind(10, user.clientVersion);
        update.Run();
        // sqlite3_changes counts only rows this UPDATE changed, so zero means no user has this id.
        if (sqlite3_changes(db.Handle()) == 0)
            throw StorageError(StorageError::Kind::NotFound, "no user with id " + std::to_string(user.id));
    });
}

bool SqliteStorage::RemoveUser(std::int64_t id)
{
    bool result{};
    Write([&](SqliteConnection& db) {
        {
            // The ads the user uploaded were theirs alone; left without an
            // owner they would show to everyone.
            Statement ads(db, "DELETE FROM ads WHERE owner_id = ?1");
            ads.Bind(1, id).Run();
        }
        Statement remove(db, "DELETE FROM users WHERE id = ?1");
        remove.Bind(1, id).Run();
        // sqlite3_changes counts only the rows this DELETE removed directly, not the cascaded rows
        // of trees and items. So the result is true only when the user row existed.
        result = sqlite3_changes(db.Handle()) > 0;
    });
    return result;
}

std::optional<std::string> SqliteStorage::LastUpdate(std::int64_t user)
{
    Lease connection = Borrow();
    Statement select(*connection, "SELECT last_update FROM trees WHERE user_id = ?1");
    select.Bind(1, user);
    // No trees row means nothing has ever been stored for this user, which is distinct from an
    // empty tree.
    if (!select.Step())
        return std::nullopt;
    return select.Text(0);
}

StoredTree SqliteStorage::LoadTree(std::int64_t user)
{
    Lease connection = Borrow();
    // One read transaction, so the date and the items are of the same moment.
    Transaction transaction(*connection, false);
    StoredTree tree;
    {
        Statement select(*connection, "SELECT last_update FROM trees WHERE user_id = ?1");
        select.Bind(1, user);
        // Without a trees row, lastUpdate keeps its default value.
        if (select.Step())
            tree.lastUpdate = select.Text(0);
    }
    {
        // Ordered by kind then seq, so all kind-0 items, read as folders, come before the
        // bookmarks, each in stored order; any nonzero kind reads as Bookmark.
        Statement select(*connection, "SELECT kind, attributes FROM items WHERE user_id = ?1 ORDER BY kind, seq");
        select.Bind(1, user);
        while (select.Step())
            tree.items.push_back(TreeItem{ select.Int(0) == 0 ? ItemKind::Folder : ItemKind::Bookmark,
                                           DecodeAttributes(select.Text(1)) });
    }
    // Ends the read transaction; letting the destructor roll it back would have the same effect.
    transaction.Commit();
    return tree;
}

void SqliteStorage::ReplaceTree(std::int64_t user, std::string_view lastUpdate, const std::vector<TreeItem>& items)
{
    Write([&](SqliteConnection& db) {
        StampTree(db, user, lastUpdate);
        {
            Statement clear(db, "DELETE FROM items WHERE user_id = ?1");
            clear.Bind(1, user).Run();
        }
        // Numbering restarts at 1 per kind after the delete, and item.kind indexes this array, so
        // it must be 0 or 1. For example, folder, bookmark, folder are stored as folder 1,
        // bookmark 1, folder 2.
        std::int64_t sequence[2] = { 0, 0 };
        for (const TreeItem& item : items) {
            int kind = static_cast<int>(item.kind);
            Statement insert(db,
                             "INSERT INTO items(user_id, kind, seq, item_id, attributes) VALUES(?1, ?2, ?3, ?4, ?5)");
            insert.Bind(1, user)
                .Bind(2, std::int64_t{ kind })
                .Bind(3, ++sequence[kind])
                .Bind(4, item.Id())
                .BindBlob(5, EncodeAttributes(item.attributes))
                .Run();
        }
    });
}

// A Delete removes every item of that kind with the id. An Update of an item that does not exist
// is skipped. Any other action inserts a new item at the end of its kind, or merges into the
// existing item with that id when there is one.
void SqliteStorage::ApplyChanges(std::int64_t user, std::string_view lastUpdate, const std::vector<ItemChange>& changes)
{
    Write([&](SqliteConnection& db) {
        StampTree(db, user, lastUpdate);
        // The highest sequence number per kind, read once: asking for it on
        // every insert would walk the user's items again and again.
        std::optional<std::int64_t> lastSequence[2];
        for (const ItemChange& change : changes) {
            const std::int64_t kind = static_cast<int>(change.kind);
            if (change.action == ChangeAction::Delete) {
                Statement remove(db, "DELETE FROM items WHERE user_id = ?1 AND kind = ?2 AND item_id = ?3");
                remove.Bind(1, user).Bind(2, kind).Bind(3, change.id).Run();
                continue;
            }

            std::optional<std::int64_t> sequence;
            Attributes attributes;
            {
                Statement find(db, kFindById);
                find.Bind(1, user).Bind(2, kind).Bind(3, change.id);
                if (find.Step()) {
                    sequence = find.Int(0);
                    attributes = DecodeAttributes(find.Text(1));
                }
            }
            // Only an Update is dropped when nothing matches; other actions on an unknown id fall
            // through to the insert.
            if (!sequence && change.action == ChangeAction::Update)
                continue;
            MergeAttributes(attributes, change.attributes);

            if (sequence) {
                Statement update(db, "UPDATE items SET item_id = ?4, attributes = ?5 "
                                     "WHERE user_id = ?1 AND kind = ?2 AND seq = ?3");
                // item_id is recomputed from the merged attributes, so a change that alters an
                // item's id also moves the key FindItem looks it up by.
                update.Bind(1, user).Bind(2, kind).Bind(3, *sequence).Bind(4, AttributeId(attributes));
                update.BindBlob(5, EncodeAttributes(attributes)).Run();
            } else {
                // The maximum is read at most once per kind per call and then advanced in memory.
                // Deletes later in the same call do not lower it, so no sequence number is reused.
                // For example, if the maximum is 7, two inserts get 8 and 9.
                std::optional<std::int64_t>& last = lastSequence[kind];
                if (!last) {
                    Statement highest(db, "SELECT COALESCE(MAX(seq), 0) FROM items WHERE user_id = ?1 AND kind = ?2");
                    highest.Bind(1, user).Bind(2, kind);
                    // COALESCE turns the NULL from MAX over no rows into 0, so a kind's first item
                    // gets seq 1.
                    last = highest.Step() ? highest.Int(0) : 0;
                }
                Statement insert(db,
                                 "INSERT INTO items(user_id, kind, seq, item_id, attributes) VALUES(?1, ?2, ?3, ?4, ?5)");
                // A new item is stored under change.id rather than under an id derived from the
                // merged attributes.
                insert.Bind(1, user).Bind(2, kind).Bind(3, ++*last).Bind(4, change.id);
                insert.BindBlob(5, EncodeAttributes(attributes)).Run();
            }
        }
    });
}

std::optional<TreeItem> SqliteStorage::FindItem(std::int64_t user, ItemKind kind, std::string_view id)
{
    Lease connection = Borrow();
    // kFindById returns the match with the lowest seq, so with duplicate ids the earliest item
    // wins, as it does in ApplyChanges.
    Statement find(*connection, kFindById);
    find.Bind(1, user).Bind(2, std::int64_t{ static_cast<int>(kind) }).Bind(3, id);
    if (!find.Step())
        return std::nullopt;
    return TreeItem{ kind, DecodeAttributes(find.Text(1)) };
}

std::int64_t SqliteStorage::AddAd(const AdRecord& ad)
{
    std::int64_t result{};
    Write([&](SqliteConnection& db) {
        Statement insert(db,
                         "INSERT INTO ads(link, description, picture, category_id, owner_id) VALUES(?1, ?2, ?3, ?4, ?5)");
        // An empty categoryId or ownerId binds NULL; an ownerId naming no user fails the foreign
        // key and surfaces as NotFound.
        insert.Bind(1, ad.link).Bind(2, ad.description).BindBlob(3, ad.picture).Bind(4, ad.categoryId).Bind(5, ad.ownerId);
        insert.Run();
        result = sqlite3_last_insert_rowid(db.Handle());
    });
    return result;
}

std::optional<AdRecord> SqliteStorage::FindAd(std::int64_t id)
{
    Lease connection = Borrow();
    static const std::string sql = std::string("SELECT ") + kAdColumns + " FROM ads WHERE id = ?1";
    Statement select(*connection, sql.c_str());
    select.Bind(1, id);
    return OneAd(select);
}

std::optional<AdRecord> SqliteStorage::FindFolderAd(std::string_view folderId)
{
    Lease connection = Borrow();
    Statement select(*connection, "SELECT a.id, a.link, a.description, a.picture, a.category_id, a.owner_id "
                                  "FROM folder_ads f JOIN ads a ON a.id = f.ad_id WHERE f.folder_id = ?1");
    select.Bind(1, folderId);
    return OneAd(select);
}

std::optional<AdRecord> SqliteStorage::FindCategoryAd(int categoryId, std::int64_t viewer)
{
    Lease connection = Borrow();
    // A viewer sees ads without an owner and their own uploads, but never another user's. Among
    // matches the one with the highest id, the newest, wins.
    static const std::string sql = std::string("SELECT ") + kAdColumns +
                                   " FROM ads WHERE category_id = ?1 AND (owner_id IS NULL OR owner_id = ?2) "
                                   "ORDER BY id DESC LIMIT 1";
    Statement select(*connection, sql.c_str());
    select.Bind(1, std::int64_t{ categoryId }).Bind(2, viewer);
    return OneAd(select);
}

std::optional<AdRecord> SqliteStorage::FindLinkAd(std::string_view link, std::int64_t viewer)
{
    Lease connection = Borrow();
    // The same visibility rule and newest-first choice as FindCategoryAd, matched on the exact
    // link text.
    static const std::string sql = std::string("SELECT ") + kAdColumns +
                                   " FROM ads WHERE link = ?1 AND (owner_id IS NULL OR owner_id = ?2) "
                                   "ORDER BY id DESC LIMIT 1";
    Statement select(*connection, sql.c_str());
    select.Bind(1, link).Bind(2, viewer);
    return OneAd(select);
}

void SqliteStorage::SetFolderAd(std::string_view folderId, std::int64_t adId)
{
    Write([&](SqliteConnection& db) {
        // An upsert, so setting a folder's ad again replaces the previous one rather than
        // conflicting.
        Statement upsert(db, "INSERT INTO folder_ads(folder_id, ad_id) VALUES(?1, ?2) "
                             "ON CONFLICT(folder_id) DO UPDATE SET ad_id = excluded.ad_id");
        upsert.Bind(1, folderId).Bind(2, adId);
        try {
            upsert.Run();
        } catch (const StorageError& error) {
            // The only foreign key here is ad_id, so NotFound is reworded to name the missing
            // advertisement.
            if (error.ErrorKind() == StorageError::Kind::NotFound)
                throw StorageError(StorageError::Kind::NotFound, "no advertisement with id " + std::to_string(adId));
            throw;
        }
    });
}

std::optional<std::string> SqliteStorage::Setting(std::string_view key)
{
    Lease connection = Borrow();
    Statement select(*connection, "SELECT value FROM settings WHERE key = ?1");
    select.Bind(1, key);
    // nullopt means the key was never set, which is distinct from a stored empty value.
    if (!select.Step())
        return std::nullopt;
    return select.Text(0);
}

void SqliteStorage::SetSetting(std::string_view key, std::string_view value)
{
    Write([&](SqliteConnection& db) {
        // An upsert, so setting a key again overwrites its value in place.
        Statement upsert(db, "INSERT INTO settings(key, value) VALUES(?1, ?2) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        upsert.Bind(1, key).Bind(2, value).Run();
    });
}

} // namespace server
