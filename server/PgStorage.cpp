/*
 * Stores users, ads, bookmark trees and settings in PostgreSQL through libpq. Every public call
 * builds a PgParams, runs a callback inside Transact, and reads PgResult rows back into records.
 * Transact borrows a PgConnection from a bounded pool through a Lease, which hands it back or
 * closes it when the call ends. It retries the whole callback when Classify marks a failure as
 * retryable. A PgConnection prepares each SQL text once and can send a batch, including a deferred
 * BEGIN and a COMMIT, in one pipelined round trip. The constructor brings the schema up to date
 * under an advisory lock before any call is served.
 */
#include "server/PgStorage.h"
#include "server/StoredAttributes.h"

#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace server {
namespace detail {

// A failure of one statement, with what the caller needs to decide on a retry.
class PgError : public StorageError
{
public:
    // Built only by PgConnection::Classify, which derives both flags from the SQLSTATE and the
    // connection status.
    PgError(Kind kind, const std::string& message, bool retry, bool lost)
        : StorageError(kind, message), m_Retry(retry), m_Lost(lost)
    {
    }
    // The same call may succeed when run again (connection lost, deadlock, serialisation failure).
    bool Retry() const { return m_Retry; }
    // The connection is gone.
    bool Lost() const { return m_Lost; }

private:
    bool m_Retry;
    bool m_Lost;
};

// Parameters of one statement. Text goes in text format; byte strings in
// binary format, so they need no escaping.
class PgParams
{
public:
    // Text parameters reach libpq as C strings, so an embedded NUL would silently cut the value;
    // it is refused instead.
    PgParams& Text(std::string_view text)
    {
        if (text.find('\0') != std::string_view::npos)
            throw StorageError(StorageError::Kind::Failure, "a text value holds a NUL character, which the database cannot store");
        return Add(text, 0);
    }
    // Sent as decimal text; the server converts it to the column or parameter type it infers.
    PgParams& Int(std::int64_t value) { return Add(std::to_string(value), 0); }
    // An empty optional becomes SQL NULL, as for defaultAd, categoryId and ownerId.
    template <class T>
    PgParams& Int(const std::optional<T>& value)
    {
        if (!value)
            return Null();
        return Int(static_cast<std::int64_t>(*value));
    }
    PgParams& Bool(bool value) { return Add(value ? "true" : "false", 0); }
    // Format 1 is binary: libpq sends the bytes with the given length, so NULs and any other byte
    // pass unchanged.
    PgParams& Bytes(std::string_view bytes) { return Add(bytes, 1); }
    // Pushes an empty placeholder so the three vectors stay aligned by parameter index.
    PgParams& Null()
    {
        m_Values.emplace_back();
        m_Null.push_back(true);
        m_Formats.push_back(0);
        return *this;
    }

    int Count() const { return static_cast<int>(m_Values.size()); }
    // Pointers into this object, valid while it is unchanged.
    void Fill(std::vector<const char*>& values, std::vector<int>& lengths) const
    {
        values.clear();
        lengths.clear();
        for (std::size_t i = 0; i < m_Values.size(); ++i) {
            values.push_back(m_Null[i] ? nullptr : m_Values[i].c_str());
            lengths.push_back(static_cast<int>(m_Values[i].size()));
        }
    }
    const int* Formats() const { return m_Formats.data(); }

private:
    // Each parameter adds one entry to every vector, so index i in each describes parameter $i+1.
    PgParams& Add(std::string_view value, int format)
    {
        m_Values.emplace_back(value);
        m_Null.push_back(false);
        m_Formats.push_back(format);
        return *this;
    }

    std::vector<std::string> m_Values;
    std::vector<bool> m_Null;
    std::vector<int> m_Formats;
};

// A statement's result rows, in text format.
class PgResult
{
public:
    // Owns the PGresult and clears it on destruction; a moved-from object holds null, which
    // PQclear ignores.
    explicit PgResult(PGresult* result) : m_Result(result) {}
    ~PgResult() { PQclear(m_Result); }
    PgResult(PgResult&& other) noexcept : m_Result(std::exchange(other.m_Result, nullptr)) {}
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PgResult& operator=(PgResult&&) = delete;

    PGresult* Raw() const { return m_Result; }
    int Rows() const { return PQntuples(m_Result); }
    bool IsNull(int row, int column) const { return PQgetisnull(m_Result, row, column) != 0; }
    std::string Text(int row, int column) const
    {
        return std::string(PQgetvalue(m_Result, row, column), static_cast<std::size_t>(PQgetlength(m_Result, row, column)));
    }
    // Expects a non-NULL integer column; nullable columns are checked with IsNull first by the
    // callers.
    std::int64_t Int(int row, int column) const { return std::stoll(PQgetvalue(m_Result, row, column)); }
    // Text-format booleans arrive as "t" or "f".
    bool Bool(int row, int column) const { return PQgetvalue(m_Result, row, column)[0] == 't'; }
    // A bytea column: the connection asks for hex output ("\x" and two digits a byte).
    std::string Bytes(int row, int column) const
    {
        const char* text = PQgetvalue(m_Result, row, column);
        const std::size_t length = static_cast<std::size_t>(PQgetlength(m_Result, row, column));
        std::string bytes;
        if (length < 2 || text[0] != '\\' || text[1] != 'x')
            throw StorageError(StorageError::Kind::Failure, "the database sent bytes in an unexpected form");
        bytes.reserve((length - 2) / 2);
        for (std::size_t i = 2; i + 1 < length; i += 2)
            bytes.push_back(static_cast<char>(Digit(text[i]) << 4 | Digit(text[i + 1])));
        return bytes;
    }

private:
    static int Digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw StorageError(StorageError::Kind::Failure, "the database sent bytes in an unexpected form");
    }

    PGresult* m_Result;
};

// One statement of a batch.
struct PgStatement
{
    // Compared by pointer, not by text, when looked up among the prepared statements, so callers
    // pass literals or static strings.
    const char* sql;
    PgParams params;
};

// One libpq connection with its prepared statements, used by one thread at a time.
class PgConnection
{
public:
    // expand_dbname is 1 below, so the target given as dbname is parsed as a full connection
    // string or URI and overrides the earlier keywords.
    PgConnection(const std::string& target, const std::string& description, const PgStorage::Options& options)
        : m_Description(description)
    {
        // The target comes last, so what it names wins over these defaults.
        const std::string timeout = std::to_string(options.connectTimeoutSeconds);
        const char* keywords[] = { "connect_timeout", "application_name", "client_encoding", "dbname", nullptr };
        const char* values[] = { timeout.c_str(), "zavurir-server", "UTF8", target.c_str(), nullptr };
        m_Connection = PQconnectdbParams(keywords, values, 1);
        // A failed connect is marked both lost and retryable, so Transact and the constructor try
        // again after a pause.
        if (m_Connection == nullptr)
            throw PgError(StorageError::Kind::Failure, "cannot connect to the database: out of memory", true, true);
        if (PQstatus(m_Connection) != CONNECTION_OK) {
            std::string reason = Trimmed(PQerrorMessage(m_Connection));
            PQfinish(m_Connection);
            m_Connection = nullptr;
            throw PgError(StorageError::Kind::Failure, "cannot connect to the database (" + m_Description + "): " + reason, true,
                          true);
        }
        // Notices (such as "already exists, skipping") are of no use to the operator.
        PQsetNoticeProcessor(m_Connection, [](void*, const char*) {}, nullptr);
        // A throwing constructor never runs the destructor, so the connection is closed here
        // before rethrowing.
        try {
            // Hex output is what PgResult::Bytes decodes; commits wait for the disk only when the
            // options ask for durability.
            Execute(options.durable ? "SET bytea_output = 'hex'; SET synchronous_commit = on"
                                    : "SET bytea_output = 'hex'; SET synchronous_commit = off");
        } catch (...) {
            Close();
            throw;
        }
    }
    ~PgConnection() { PQfinish(m_Connection); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // True while the connection can take statements outside a transaction.
    bool Reusable() const
    {
        // Anything else (a pending BEGIN, an open or failed transaction, pipeline mode, a broken
        // link) makes the Lease close it instead of pooling it.
        return m_Connection != nullptr && m_Begin == nullptr && PQstatus(m_Connection) == CONNECTION_OK &&
               PQtransactionStatus(m_Connection) == PQTRANS_IDLE && PQpipelineStatus(m_Connection) == PQ_PIPELINE_OFF;
    }

    // Starts a transaction with `begin` (a BEGIN statement). It is sent with
    // the next statements rather than on its own: one round trip less.
    void Begin(const char* begin)
    {
        // Only remembers the statement; RunAll, or Run through it, sends it first with the next
        // batch.
        m_Begin = begin;
        m_CommitSent = false;
    }
    // Commits the transaction unless RunAll already did.
    void Commit()
    {
        if (m_CommitSent)
            return;
        // A BEGIN that was never sent means the server has no transaction to commit.
        if (m_Begin != nullptr) {
            m_Begin = nullptr; // nothing was sent
            return;
        }
        // Marked before sending, so a failure inside COMMIT still counts as a commit that may have
        // been applied.
        m_CommitSent = true;
        Execute("COMMIT");
    }
    // True once a COMMIT may have reached the database.
    bool CommitSent() const { return m_CommitSent; }

    // After a failure: rolls back an open transaction, or closes the
    // connection when it is in no state to be used again.
    void Abandon() noexcept
    {
        // Dropping an unsent BEGIN first lets a connection that sent nothing count as reusable.
        m_Begin = nullptr;
        if (m_Connection == nullptr || Reusable())
            return;
        const PGTransactionStatusType status = PQtransactionStatus(m_Connection);
        // ROLLBACK is tried only on a live connection outside pipeline mode that is inside a
        // transaction; any other state, or a failed rollback, closes it.
        if (PQstatus(m_Connection) == CONNECTION_OK && PQpipelineStatus(m_Connection) == PQ_PIPELINE_OFF &&
            (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)) {
            PGresult* result = PQexec(m_Connection, "ROLLBACK");
            const bool rolledBack = PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
            if (rolledBack)
                return;
        }
        Close();
    }

    // Runs SQL text made only of our own constants (several statements allowed).
    void Execute(const char* sql)
    {
        // PQexec uses the simple protocol, which accepts several ';'-separated statements, as the
        // session settings and migrations need.
        PgResult result(PQexec(m_Connection, sql));
        Check(result, sql);
    }

    // Runs `sql` as a statement prepared once on this connection.
    PgResult Run(const char* sql, const PgParams& params)
    {
        // With a BEGIN pending, the statement travels with it in one pipeline and its own result
        // is returned.
        if (m_Begin != nullptr) {
            std::vector<PgResult> results = RunAll({ PgStatement{ sql, params } });
            return std::move(results.front());
        }
        const std::string& name = Prepare(sql, params.Count());
        params.Fill(m_Values, m_Lengths);
        PgResult result(PQexecPrepared(m_Connection, name.c_str(), params.Count(), m_Values.data(), m_Lengths.data(),
                                       params.Formats(), 0));
        Check(result, sql);
        return result;
    }

    // Runs every statement in order, sending them without waiting for each
    // answer (libpq's pipeline mode), after a pending BEGIN and, with `commit`,
    // followed by COMMIT. Returns their results; throws the first failure.
    std::vector<PgResult> RunAll(const std::vector<PgStatement>& statements, bool commit = false)
    {
        // Empty parameters for BEGIN and COMMIT, shared by every call.
        static const PgParams kNone;
        std::vector<std::pair<const char*, const PgParams*>> queue;
        if (m_Begin != nullptr)
            queue.emplace_back(m_Begin, &kNone);
        // Index in the queue of the caller's first statement; a leading BEGIN is skipped when
        // results are collected.
        const std::size_t first = queue.size();
        for (const PgStatement& statement : statements) {
            queue.emplace_back(statement.sql, &statement.params);
            // Preparing uses a blocking call that cannot be issued in pipeline mode, so it happens
            // before any group is sent.
            if (statement.params.Count() > 0)
                Prepare(statement.sql, statement.params.Count());
        }
        if (commit)
            queue.emplace_back("COMMIT", &kNone);
        // Cleared before sending, so a failed batch never sends the same BEGIN again.
        m_Begin = nullptr;

        std::vector<PgResult> results;
        results.reserve(statements.size());
        // Small groups, so the answers waiting to be read never fill the socket
        // while this side is still writing.
        constexpr std::size_t kGroup = 200;
        // For example 450 queued statements go as 0–199, 200–399 and 400–449, each group closed by
        // its own sync point.
        for (std::size_t begin = 0; begin < queue.size(); begin += kGroup) {
            const std::size_t end = std::min(queue.size(), begin + kGroup);
            if (PQenterPipelineMode(m_Connection) != 1)
                Fail(nullptr, "cannot start a pipeline");
            for (std::size_t i = begin; i < end; ++i) {
                const auto& [sql, params] = queue[i];
                // Set as the COMMIT is queued, before its answer is known.
                if (commit && i + 1 == queue.size())
                    m_CommitSent = true;
                params->Fill(m_Values, m_Lengths);
                // Statements without parameters (BEGIN, COMMIT) go unprepared.
                const int sent = params->Count() == 0
                                     ? PQsendQueryParams(m_Connection, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)
                                     : PQsendQueryPrepared(m_Connection, m_Prepared[sql].c_str(), params->Count(),
                                                           m_Values.data(), m_Lengths.data(), params->Formats(), 0);
                if (sent != 1)
                    Fail(nullptr, "cannot send a statement");
            }
            if (PQpipelineSync(m_Connection) != 1)
                Fail(nullptr, "cannot send a statement");
            // Only the first error is kept; after it the server skips the rest of the group, and
            // those answers are read but ignored.
            std::optional<PgError> failure;
            // Each statement's answer ends with an empty result; two in a row means nothing more will come.
            std::size_t answered = begin;
            int empty = 0;
            for (;;) {
                // answered is the queue index of the statement whose answer is being read; it
                // moves on at each empty result. With BEGIN, A and B queued, first is 1, so
                // BEGIN's result is skipped and A's and B's are kept in order.
                PgResult result(PQgetResult(m_Connection));
                if (result.Raw() == nullptr) {
                    ++answered;
                    if (++empty > 1) {
                        failure.emplace(Classify(nullptr, "the database stopped answering"));
                        break;
                    }
                    continue;
                }
                empty = 0;
                const ExecStatusType status = PQresultStatus(result.Raw());
                // The sync result closes the group, so the loop reads exactly this group's
                // answers.
                if (status == PGRES_PIPELINE_SYNC)
                    break;
                if (status == PGRES_FATAL_ERROR && !failure)
                    failure.emplace(Classify(result.Raw(), answered < queue.size() ? queue[answered].first : "a pipeline"));
                else if ((status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) && answered >= first &&
                         answered < first + statements.size())
                    results.push_back(std::move(result));
            }
            // Leaving pipeline mode is tried before a stored error is thrown; if it fails, Abandon
            // later sees pipeline mode and closes the connection.
            const bool ended = PQexitPipelineMode(m_Connection) == 1;
            if (failure)
                throw *failure;
            if (!ended)
                Fail(nullptr, "cannot end a pipeline");
        }
        // Each caller statement must yield exactly one row or command result, so callers can index
        // the returned vector by position.
        if (results.size() != statements.size())
            Fail(nullptr, "the database answered too few statements");
        return results;
    }

    // COPY ... FROM STDIN with `data` in COPY's text format.
    void CopyIn(const char* sql, const std::string& data)
    {
        // An empty batch sends the pending BEGIN, so the COPY runs inside the transaction.
        if (m_Begin != nullptr)
            RunAll({});
        PgResult start(PQexec(m_Connection, sql));
        if (PQresultStatus(start.Raw()) != PGRES_COPY_IN)
            Fail(start.Raw(), sql);
        // Sent in 64 KiB pieces so each length fits the int libpq takes.
        constexpr std::size_t kChunk = 1 << 16;
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            const int size = static_cast<int>(std::min(kChunk, data.size() - at));
            if (PQputCopyData(m_Connection, data.data() + at, size) != 1)
                Fail(nullptr, sql);
        }
        if (PQputCopyEnd(m_Connection, nullptr) != 1)
            Fail(nullptr, sql);
        // The first result after the end of data carries the COPY's success or error; any further
        // results are drained so the connection is idle again.
        PgResult end(PQgetResult(m_Connection));
        Check(end, sql);
        while (PGresult* more = PQgetResult(m_Connection))
            PQclear(more);
    }

    void Close()
    {
        PQfinish(m_Connection);
        m_Connection = nullptr;
    }

private:
    // Names are "s0", "s1" and so on per connection, keyed by the SQL pointer; parameter types are
    // left to the server to infer.
    const std::string& Prepare(const char* sql, int count)
    {
        auto found = m_Prepared.find(sql);
        if (found != m_Prepared.end())
            return found->second;
        std::string name = "s" + std::to_string(m_Prepared.size());
        PgResult result(PQprepare(m_Connection, name.c_str(), sql, count, nullptr));
        Check(result, sql);
        return m_Prepared.emplace(sql, std::move(name)).first->second;
    }

    // A null result (no memory, connection gone) fails like an error status.
    void Check(const PgResult& result, const char* what)
    {
        ExecStatusType status = PQresultStatus(result.Raw());
        if (result.Raw() == nullptr || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK))
            Fail(result.Raw(), what);
    }

    [[noreturn]] void Fail(const PGresult* result, const char* what) { throw Classify(result, what); }

    // 23505 is a unique violation and 23503 a foreign key violation; they become Conflict and
    // NotFound so callers can answer the client specifically.
    PgError Classify(const PGresult* result, const char* what) const
    {
        const char* field = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string state = field != nullptr ? field : "";
        std::string reason = Trimmed(result != nullptr ? PQresultErrorMessage(result) : "");
        if (reason.empty())
            reason = Trimmed(m_Connection != nullptr ? PQerrorMessage(m_Connection) : "no connection");
        // Class 08 is a connection exception; 57P01..57P03 the server shutting down or starting.
        const bool lost = m_Connection == nullptr || PQstatus(m_Connection) != CONNECTION_OK ||
                          state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
        // Deadlock and serialisation failure: the database rolled the transaction back and asks for another try.
        const bool retry = lost || state == "40001" || state == "40P01";
        StorageError::Kind kind = StorageError::Kind::Failure;
        if (state == "23505")
            kind = StorageError::Kind::Conflict;
        else if (state == "23503")
            kind = StorageError::Kind::NotFound;
        // Long SQL is cut for the message: a 100-character statement becomes its first 57
        // characters plus "...", 60 in all.
        std::string statement(what);
        if (statement.size() > 60)
            statement = statement.substr(0, 57) + "...";
        return PgError(kind, "database error (" + m_Description + ") in \"" + statement + "\": " + reason, retry, lost);
    }

    // libpq messages end in a newline; trailing newlines and spaces are stripped so messages can
    // be joined.
    static std::string Trimmed(const char* text)
    {
        std::string out = text != nullptr ? text : "";
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    std::string m_Description;
    PGconn* m_Connection = nullptr;
    const char* m_Begin = nullptr;
    bool m_CommitSent = false;
    // Maps each SQL pointer to its prepared statement name on this connection.
    std::map<const char*, std::string> m_Prepared;
    // Reused buffers for the parameter pointers and lengths handed to libpq, valid until the next
    // statement fills them.
    std::vector<const char*> m_Values;
    std::vector<int> m_Lengths;
};

} // namespace detail

namespace {

using detail::PgConnection;
using detail::PgError;
using detail::PgParams;
using detail::PgResult;
using detail::PgStatement;

// Serialises schema changes of server processes starting at the same time.
constexpr std::int64_t kSchemaLock = 0x7A61767572697231; // "zavurir1"

// Migration N (from 1) takes the schema from version N-1 to N.
const std::vector<const char*> kMigrations = {
    R"sql(
CREATE TABLE users(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE,
  password_hash text NOT NULL,
  show_banner boolean NOT NULL,
  cache_version integer NOT NULL,
  default_ad bigint,
  display_name text NOT NULL,
  email text NOT NULL,
  in_usa integer NOT NULL,
  client_version text NOT NULL);
CREATE TABLE ads(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  link text NOT NULL,
  description text NOT NULL,
  picture bytea NOT NULL,
  category_id integer,
  owner_id bigint REFERENCES users(id) ON DELETE SET NULL);
CREATE INDEX ads_by_category ON ads(category_id, id);
CREATE INDEX ads_by_link ON ads USING hash (link);
CREATE INDEX ads_by_owner ON ads(owner_id);
ALTER TABLE users ADD FOREIGN KEY (default_ad) REFERENCES ads(id) ON DELETE SET NULL;
CREATE TABLE trees(
  user_id bigint PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  last_update text NOT NULL);
CREATE TABLE items(
  user_id bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind smallint NOT NULL,
  seq bigint NOT NULL,
  item_id text NOT NULL,
  attributes bytea NOT NULL,
  PRIMARY KEY(user_id, kind, seq));
-- By a digest of the ID: a B-tree entry has a size limit, a client's ID has none.
CREATE INDEX items_by_id ON items(user_id, kind, md5(item_id));
CREATE TABLE folder_ads(
  folder_id text PRIMARY KEY,
  ad_id bigint NOT NULL REFERENCES ads(id) ON DELETE CASCADE);
CREATE TABLE settings(
  key text PRIMARY KEY,
  value text NOT NULL);
)sql",
};

// A text[] literal: every element quoted, so no element can split or end it.
std::string TextArray(const std::set<std::string>& elements)
{
    // For example the set {a, b"c} becomes {"a","b\"c"}; the set is sorted and free of duplicates.
    std::string out = "{";
    for (const std::string& element : elements) {
        if (out.size() > 1)
            out.push_back(',');
        out.push_back('"');
        for (char c : element) {
            if (c == '"' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('"');
    }
    out.push_back('}');
    return out;
}

// A field of COPY's text format.
void AppendCopyText(std::string& out, std::string_view text)
{
    // Escapes backslash, tab, newline and carriage return, so a value can neither split a field
    // nor end a row.
    for (char c : text) {
        switch (c) {
        case '\\': out.append("\\\\"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        default: out.push_back(c);
        }
    }
}

// A bytea field of COPY's text format: hex input, its backslash escaped for COPY.
void AppendCopyBytes(std::string& out, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // COPY turns the doubled backslash into one, leaving bytea hex input: the byte 0x4A is written
    // as \\x4a and stored as one byte.
    out.append("\\\\x");
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
}

// ReadUser reads columns by position, so this order and ReadUser's indexes must change together.
constexpr const char* kUserColumns =
    "id, name, password_hash, show_banner, cache_version, default_ad, display_name, email, in_usa, client_version";

// The user's columns after "id", in the order kUserColumns names them.
PgParams UserFields(PgParams params, const UserRecord& user)
{
    // Takes the parameters by value so UpdateUser can put the id first as $1 and these follow as
    // $2..$10.
    params.Text(user.name)
        .Text(user.passwordHash)
        .Bool(user.showBanner)
        .Int(user.cacheVersion)
        .Int(user.defaultAd)
        .Text(user.displayName)
        .Text(user.email)
        .Int(user.inUSA)
        .Text(user.clientVersion);
    return params;
}

// Reads only row 0; the caller checks that a row exists. default_ad is the only column here that
// may be NULL.
UserRecord ReadUser(const PgResult& row)
{
    UserRecord user;
    user.id = row.Int(0, 0);
    user.name = row.Text(0, 1);
    user.passwordHash = row.Text(0, 2);
    user.showBanner = row.Bool(0, 3);
    user.cacheVersion = static_cast<int>(row.Int(0, 4));
    if (!row.IsNull(0, 5))
        user.defaultAd = row.Int(0, 5);
    user.displayName = row.Text(0, 6);
    user.email = row.Text(0, 7);
    user.inUSA = static_cast<int>(row.Int(0, 8));
    user.clientVersion = row.Text(0, 9);
    return user;
}

constexpr const char* kAdColumns = "id, link, description, picture, category_id, owner_id";

// No row gives no ad; otherwise only the first row is read, in kAdColumns order.
std::optional<AdRecord> OneAd(const PgResult& row)
{
    if (row.Rows() == 0)
        return std::nullopt;
    AdRecord ad;
    ad.id = row.Int(0, 0);
    ad.link = row.Text(0, 1);
    ad.description = row.Text(0, 2);
    ad.picture = row.Bytes(0, 3);
    if (!row.IsNull(0, 4))
        ad.categoryId = static_cast<int>(row.Int(0, 4));
    if (!row.IsNull(0, 5))
        ad.ownerId = row.Int(0, 5);
    return ad;
}

// Takes the user's row lock for the rest of the transaction: every write to a
// user's tree, from any process, holds it, so they run one after the other.
// No row: the user is gone.
constexpr const char* kLockUser = "SELECT 1 FROM users WHERE id = $1 FOR NO KEY UPDATE";

// Creates the user's tree row or overwrites its date; a user id without a users row fails on the
// foreign key.
constexpr const char* kStampTree = "INSERT INTO trees(user_id, last_update) VALUES($1, $2) "
                                   "ON CONFLICT(user_id) DO UPDATE SET last_update = excluded.last_update";

// Sleeps a little longer before each further try.
void Backoff(int attempt)
{
    // Attempt 1 sleeps 50 ms, 2 sleeps 100 ms, and from attempt 5 on every sleep is 800 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(25 << std::min(attempt, 5)));
}

} // namespace

// Holds a borrowed connection for one scope and hands it back on destruction, judging reusability
// at that moment.
class PgStorage::Lease
{
public:
    Lease(PgStorage& owner, std::unique_ptr<PgConnection> connection) : m_Owner(owner), m_Connection(std::move(connection)) {}
    ~Lease()
    {
        if (m_Connection) {
            const bool reusable = m_Connection->Reusable();
            m_Owner.Return(std::move(m_Connection), reusable);
        }
    }
    // The moved-from lease holds nothing, so its destructor returns nothing.
    Lease(Lease&& other) noexcept : m_Owner(other.m_Owner), m_Connection(std::move(other.m_Connection)) {}
    Lease& operator=(Lease&&) = delete;
    PgConnection& operator*() const { return *m_Connection; }
    PgConnection* operator->() const { return m_Connection.get(); }

private:
    PgStorage& m_Owner;
    std::unique_ptr<PgConnection> m_Connection;
};

PgStorage::PgStorage(std::string target) : PgStorage(std::move(target), Options{}) {}

// Pool size and attempt count are raised to at least one; the migration is retried like a
// transaction, but without flushing idle connections.
PgStorage::PgStorage(std::string target, Options options)
    : m_Target(std::move(target)), m_Description(Describe(m_Target)), m_Options(options)
{
    m_Options.connections = std::max<std::size_t>(1, m_Options.connections);
    m_Options.attempts = std::max(1, m_Options.attempts);
    for (int attempt = 1;; ++attempt) {
        try {
            Lease connection = Borrow();
            Migrate(*connection);
            return;
        } catch (const PgError& error) {
            // Callers receive a plain StorageError carrying only the kind and the message.
            if (!error.Retry() || attempt >= m_Options.attempts)
                throw StorageError(error.ErrorKind(), error.what());
            Backoff(attempt);
        }
    }
}

PgStorage::~PgStorage() = default;

// Only the scheme prefix is checked; the rest is parsed when connecting.
bool PgStorage::IsTarget(std::string_view target)
{
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string PgStorage::Describe(const std::string& target)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(target.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return "an unreadable connection string";
    }
    std::string out;
    for (const char* keyword : { "host", "hostaddr", "port", "dbname", "user" }) {
        for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
            if (std::string_view(option->keyword) != keyword || option->val == nullptr || *option->val == '\0')
                continue;
            if (!out.empty())
                out.push_back(' ');
            out += std::string(keyword) + "=" + option->val;
        }
    }
    PQconninfoFree(options);
    return out.empty() ? "the default database" : out;
}

int PgStorage::CurrentSchemaVersion()
{
    return static_cast<int>(kMigrations.size());
}

// Runs entirely in one transaction holding a transaction-scoped advisory lock: a second server
// starting at the same time waits, then reads the version already raised and runs nothing.
void PgStorage::Migrate(PgConnection& db)
{
    db.Execute("BEGIN");
    db.Run("SELECT pg_advisory_xact_lock($1)", PgParams().Int(kSchemaLock));
    db.Execute("CREATE TABLE IF NOT EXISTS schema_version(version integer NOT NULL)");
    PgResult row = db.Run("SELECT version FROM schema_version", PgParams());
    // No schema_version row means an empty database, version 0.
    const int stored = row.Rows() > 0 ? static_cast<int>(row.Int(0, 0)) : 0;
    const int current = CurrentSchemaVersion();
    // A schema from a later server is left untouched and the start fails.
    if (stored > current) {
        db.Execute("ROLLBACK");
        throw StorageError(StorageError::Kind::Failure, "the database (" + m_Description + ") was written by a newer server (schema " +
                                                            std::to_string(stored) + ")");
    }
    // From version 0 with one migration, kMigrations[0] runs and the stored version becomes 1.
    for (int version = stored; version < current; ++version)
        db.Execute(kMigrations[static_cast<std::size_t>(version)]);
    if (row.Rows() == 0)
        db.Run("INSERT INTO schema_version(version) VALUES($1)", PgParams().Int(current));
    else if (stored != current)
        db.Run("UPDATE schema_version SET version = $1", PgParams().Int(current));
    db.Execute("COMMIT");
}

int PgStorage::SchemaVersion()
{
    int version = 0;
    // Read mode runs without BEGIN, each statement committing on its own.
    Transact(Mode::Read, [&](PgConnection& db) {
        PgResult row = db.Run("SELECT version FROM schema_version", PgParams());
        version = row.Rows() > 0 ? static_cast<int>(row.Int(0, 0)) : 0;
    });
    return version;
}

// m_Open counts connections open or being opened. A slot is reserved under the lock, and the
// connection is made outside it so a slow connect does not hold up other threads; a failed connect
// frees the slot and wakes a waiter.
PgStorage::Lease PgStorage::Borrow()
{
    {
        std::unique_lock lock(m_PoolMutex);
        const bool free = m_PoolFree.wait_for(lock, m_Options.poolWait,
                                              [&] { return !m_Idle.empty() || m_Open < m_Options.connections; });
        if (!free)
            throw StorageError(StorageError::Kind::Failure, "every database connection stayed busy");
        // The most recently returned connection is reused first.
        if (!m_Idle.empty()) {
            std::unique_ptr<PgConnection> connection = std::move(m_Idle.back());
            m_Idle.pop_back();
            return Lease(*this, std::move(connection));
        }
        ++m_Open;
    }
    try {
        return Lease(*this, std::make_unique<PgConnection>(m_Target, m_Description, m_Options));
    } catch (...) {
        std::lock_guard lock(m_PoolMutex);
        --m_Open;
        m_PoolFree.notify_one();
        throw;
    }
}

// A connection not taken back is moved into closing and closed when the function ends, after the
// lock is released.
void PgStorage::Return(std::unique_ptr<PgConnection> connection, bool reusable)
{
    std::unique_ptr<PgConnection> closing;
    {
        std::lock_guard lock(m_PoolMutex);
        if (reusable) {
            m_Idle.push_back(std::move(connection));
        } else {
            closing = std::move(connection);
            --m_Open;
        }
    }
    m_PoolFree.notify_one();
}

// Runs work once per attempt on a borrowed connection: Read without a transaction, Snapshot in a
// read-only repeatable-read transaction, Write and IdempotentWrite in a plain one. A retry reruns
// the whole callback, so it must reset what it writes out. A Write whose lost connection may
// already have sent COMMIT is not rerun; an IdempotentWrite is.
void PgStorage::Transact(Mode mode, const std::function<void(PgConnection&)>& work)
{
    for (int attempt = 1;; ++attempt) {
        bool committing = false;
        try {
            Lease db = Borrow();
            try {
                if (mode == Mode::Read) {
                    work(*db);
                    return;
                }
                db->Begin(mode == Mode::Snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
                work(*db);
                db->Commit();
                return;
            } catch (...) {
                // Read before Abandon, which may close the connection.
                committing = db->CommitSent();
                db->Abandon();
                throw;
            }
        } catch (const PgError& error) {
            if (error.Lost()) {
                // The other idle connections most likely went down with this one.
                std::vector<std::unique_ptr<PgConnection>> stale;
                {
                    // The dropped idle connections leave the count at once and are closed when
                    // stale goes out of scope, outside the lock.
                    std::lock_guard lock(m_PoolMutex);
                    stale.swap(m_Idle);
                    m_Open -= stale.size();
                }
                m_PoolFree.notify_all();
            }
            if (committing && error.Lost() && mode == Mode::Write)
                throw StorageError(StorageError::Kind::Failure,
                                   std::string("the connection broke while committing, so the write may or may not be stored: ") +
                                       error.what());
            if (!error.Retry() || attempt >= m_Options.attempts)
                throw StorageError(error.ErrorKind(), error.what());
            Backoff(attempt);
        }
    }
}

std::int64_t PgStorage::AddUser(const UserRecord& user)
{
    std::int64_t id = 0;
    try {
        Transact(Mode::Write, [&](PgConnection& db) {
            PgResult row = db.Run("INSERT INTO users(name, password_hash, show_banner, cache_version, default_ad, "
                                  "display_name, email, in_usa, client_version) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) "
                                  "RETURNING id",
                                  UserFields(PgParams(), user));
            id = row.Int(0, 0);
        });
    } catch (const StorageError& error) {
        // The only unique column users get is name, so a conflict here is a taken name.
        if (error.ErrorKind() == StorageError::Kind::Conflict)
            throw StorageError(StorageError::Kind::Conflict, "the user name '" + user.name + "' is taken");
        throw;
    }
    return id;
}

std::optional<UserRecord> PgStorage::FindUser(std::string_view name)
{
    // Static so c_str returns the same pointer on every call, which is what the per-connection
    // prepared statement map is keyed on.
    static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE name = $1";
    return FindUserBy(sql, PgParams().Text(name));
}

std::optional<UserRecord> PgStorage::FindUser(std::int64_t id)
{
    static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1";
    return FindUserBy(sql, PgParams().Int(id));
}

std::optional<UserRecord> PgStorage::FindUserBy(const std::string& sql, const PgParams& key)
{
    std::optional<UserRecord> user;
    Transact(Mode::Read, [&](PgConnection& db) {
        PgResult row = db.Run(sql.c_str(), key);
        if (row.Rows() > 0)
            user = ReadUser(row);
    });
    return user;
}

// Rerunning gives the same row, so the call may be retried after a lost COMMIT; RETURNING tells
// whether any row matched.
void PgStorage::UpdateUser(const UserRecord& user)
{
    Transact(Mode::IdempotentWrite, [&](PgConnection& db) {
        PgResult row = db.Run("UPDATE users SET name = $2, password_hash = $3, show_banner = $4, cache_version = $5, "
                              "default_ad = $6, display_name = $7, email = $8, in_usa = $9, client_version = $10 "
                              "WHERE id = $1 RETURNING id",
                              UserFields(PgParams().Int(user.id), user));
        if (row.Rows() == 0)
            throw StorageError(StorageError::Kind::NotFound, "no user with id " + std::to_string(user.id));
    });
}

bool PgStorage::RemoveUser(std::int64_t id)
{
    bool removed = false;
    // Not run again after a lost COMMIT: the second run would answer "there was none".
    Transact(Mode::Write, [&](PgConnection& db) {
        // The ads the user uploaded were theirs alone; without the owner they would show to everyone.
        db.Run("DELETE FROM ads WHERE owner_id = $1", PgParams().Int(id));
        // Other rows referring to the user are removed by ON DELETE CASCADE or cleared by ON
        // DELETE SET NULL in the schema.
        PgResult row = db.Run("DELETE FROM users WHERE id = $1 RETURNING id", PgParams().Int(id));
        removed = row.Rows() > 0;
    });
    return removed;
}

std::optional<std::string> PgStorage::LastUpdate(std::int64_t user)
{
    std::optional<std::string> lastUpdate;
    Transact(Mode::Read, [&](PgConnection& db) {
        PgResult row = db.Run("SELECT last_update FROM trees WHERE user_id = $1", PgParams().Int(user));
        if (row.Rows() > 0)
            lastUpdate = row.Text(0, 0);
    });
    return lastUpdate;
}

// Both reads and the COMMIT go in one pipelined round trip; the later Commit in Transact sees
// CommitSent and sends nothing more.
StoredTree PgStorage::LoadTree(std::int64_t user)
{
    StoredTree tree;
    // One snapshot, so the date and the items are of the same moment.
    Transact(Mode::Snapshot, [&](PgConnection& db) {
        // Cleared at each attempt so a retry does not add to items from a failed one.
        tree = StoredTree{};
        std::vector<PgResult> results =
            db.RunAll({ { "SELECT last_update FROM trees WHERE user_id = $1", PgParams().Int(user) },
                        { "SELECT kind, attributes FROM items WHERE user_id = $1 ORDER BY kind, seq", PgParams().Int(user) } },
                      true);
        const PgResult& stamp = results[0];
        if (stamp.Rows() > 0)
            tree.lastUpdate = stamp.Text(0, 0);
        const PgResult& rows = results[1];
        tree.items.reserve(static_cast<std::size_t>(rows.Rows()));
        for (int i = 0; i < rows.Rows(); ++i)
            tree.items.push_back(
                TreeItem{ rows.Int(i, 0) == 0 ? ItemKind::Folder : ItemKind::Bookmark, DecodeAttributes(rows.Bytes(i, 1)) });
    });
    return tree;
}

// The COPY text is built once, before the transaction, so every retry sends the same rows.
// Sequences count from 1 for each kind in input order: folder, bookmark, folder give (0,1), (1,1),
// (0,2).
void PgStorage::ReplaceTree(std::int64_t user, std::string_view lastUpdate, const std::vector<TreeItem>& items)
{
    std::string copy;
    std::int64_t sequence[2] = { 0, 0 };
    const std::string userText = std::to_string(user) + "\t";
    for (const TreeItem& item : items) {
        const int kind = static_cast<int>(item.kind);
        copy += userText;
        copy += std::to_string(kind) + "\t" + std::to_string(++sequence[kind]) + "\t";
        const std::string id = item.Id();
        // Rejected before the transaction starts, as COPY text cannot carry a NUL either.
        if (id.find('\0') != std::string::npos)
            throw StorageError(StorageError::Kind::Failure, "an ID holds a NUL character, which the database cannot store");
        AppendCopyText(copy, id);
        copy.push_back('\t');
        AppendCopyBytes(copy, EncodeAttributes(item.attributes));
        copy.push_back('\n');
    }
    Transact(Mode::IdempotentWrite, [&](PgConnection& db) {
        // Lock, date and delete travel in one round trip after BEGIN; the new rows then replace
        // the user's whole stored list.
        std::vector<PgResult> results = db.RunAll({ { kLockUser, PgParams().Int(user) },
                                                    { kStampTree, PgParams().Int(user).Text(lastUpdate) },
                                                    { "DELETE FROM items WHERE user_id = $1", PgParams().Int(user) } });
        if (results[0].Rows() == 0)
            throw StorageError(StorageError::Kind::NotFound, "no user with id " + std::to_string(user));
        // An empty tree sends no COPY; the delete alone leaves the user with no items.
        if (!copy.empty())
            db.CopyIn("COPY items(user_id, kind, seq, item_id, attributes) FROM STDIN", copy);
    });
}

// The IDs named per kind include both the change's ID and any ID its attributes carry, since a
// change may give an element a new ID.
void PgStorage::ApplyChanges(std::int64_t user, std::string_view lastUpdate, const std::vector<ItemChange>& changes)
{
    // Only stored rows whose ID the receipt names can be touched: load those
    // once, apply the whole receipt in memory, then write what changed.
    std::set<std::string> named[2];
    for (const ItemChange& change : changes) {
        auto& ids = named[static_cast<int>(change.kind)];
        ids.insert(change.id);
        if (std::string id = AttributeId(change.attributes); !id.empty())
            ids.insert(std::move(id));
    }

    Transact(Mode::IdempotentWrite, [&](PgConnection& db) {
        // stored marks a row read from the database; changed and removed record what the receipt
        // did to it.
        struct Row
        {
            std::int64_t seq = 0;
            std::string id;
            Attributes attributes;
            bool stored = false;
            bool changed = false;
            bool removed = false;
        };
        struct Kind
        {
            // In sequence order; new rows are appended with higher sequences.
            std::vector<Row> rows;
            // Row indexes by ID; the smallest index is the first element in document order.
            std::map<std::string, std::set<std::size_t>> byId;
            std::int64_t lastSeq = 0;
        };
        Kind kinds[2];
        // One round trip: lock, stamp, the last sequences and the named rows.
        std::vector<PgStatement> reads = {
            { kLockUser, PgParams().Int(user) },
            { kStampTree, PgParams().Int(user).Text(lastUpdate) },
            { "SELECT (SELECT COALESCE(MAX(seq), 0) FROM items WHERE user_id = $1 AND kind = 0), "
              "(SELECT COALESCE(MAX(seq), 0) FROM items WHERE user_id = $1 AND kind = 1)",
              PgParams().Int(user) },
        };
        // The md5 condition lets the items_by_id index find the rows; the equality on item_id then
        // drops rows whose digest matched by chance.
        for (int kind = 0; kind < 2; ++kind)
            if (!named[kind].empty())
                reads.push_back({ "SELECT seq, item_id, attributes FROM items WHERE user_id = $1 AND kind = $2 "
                                  "AND md5(item_id) = ANY(ARRAY(SELECT md5(x) FROM unnest($3::text[]) AS x)) "
                                  "AND item_id = ANY($3::text[]) ORDER BY seq",
                                  PgParams().Int(user).Int(kind).Text(TextArray(named[kind])) });
        std::vector<PgResult> results = db.RunAll(reads);
        if (results[0].Rows() == 0)
            throw StorageError(StorageError::Kind::NotFound, "no user with id " + std::to_string(user));
        // The first three results are fixed; a row read follows for each kind that has named IDs,
        // folders before bookmarks.
        std::size_t next = 3;
        for (int kind = 0; kind < 2; ++kind) {
            // New rows of this kind continue from the highest stored sequence, so they sort after
            // every existing row.
            kinds[kind].lastSeq = results[2].Int(0, kind);
            if (named[kind].empty())
                continue;
            const PgResult& rows = results[next++];
            for (int i = 0; i < rows.Rows(); ++i) {
                // Several stored rows may share an ID; all their indexes are kept under it.
                kinds[kind].byId[rows.Text(i, 1)].insert(kinds[kind].rows.size());
                kinds[kind].rows.push_back(Row{ rows.Int(i, 0), rows.Text(i, 1), DecodeAttributes(rows.Bytes(i, 2)), true });
            }
        }

        for (const ItemChange& change : changes) {
            const int kindIndex = static_cast<int>(change.kind);
            Kind& kind = kinds[kindIndex];
            auto found = kind.byId.find(change.id);
            // A delete removes every row under the ID, including one added earlier in the same
            // receipt; such a row was never stored and is not written.
            if (change.action == ChangeAction::Delete) {
                if (found != kind.byId.end()) {
                    for (std::size_t index : found->second)
                        kind.rows[index].removed = true;
                    kind.byId.erase(found);
                }
                continue;
            }
            const bool existing = found != kind.byId.end();
            std::size_t index = 0;
            if (existing) {
                // The smallest index, which is the lowest sequence, is the row changed when the ID
                // is shared.
                index = *found->second.begin();
            } else {
                // An update of an unknown ID is ignored; any other action appends a new row.
                if (change.action == ChangeAction::Update)
                    continue;
                index = kind.rows.size();
                kind.rows.push_back(Row{ ++kind.lastSeq, change.id, {}, false });
                kind.byId[change.id].insert(index);
            }
            Row& row = kind.rows[index];
            MergeAttributes(row.attributes, change.attributes);
            row.changed = true;
            // An element found by its ID takes the ID its attributes now carry (as the SQLite store does).
            if (existing) {
                std::string id = AttributeId(row.attributes);
                if (id != row.id) {
                    auto old = kind.byId.find(row.id);
                    old->second.erase(index);
                    if (old->second.empty())
                        kind.byId.erase(old);
                    row.id = std::move(id);
                    kind.byId[row.id].insert(index);
                }
            }
        }

        // Stored and removed becomes DELETE, stored and changed becomes UPDATE, new and not
        // removed becomes INSERT; untouched stored rows send nothing.
        std::vector<PgStatement> writes;
        for (int kindIndex = 0; kindIndex < 2; ++kindIndex) {
            for (const Row& row : kinds[kindIndex].rows) {
                if (row.stored && row.removed)
                    writes.push_back({ "DELETE FROM items WHERE user_id = $1 AND kind = $2 AND seq = $3",
                                       PgParams().Int(user).Int(kindIndex).Int(row.seq) });
                else if (row.stored && row.changed)
                    writes.push_back({ "UPDATE items SET item_id = $4, attributes = $5 WHERE user_id = $1 AND kind = $2 AND seq = $3",
                                       PgParams().Int(user).Int(kindIndex).Int(row.seq).Text(row.id).Bytes(
                                           EncodeAttributes(row.attributes)) });
                else if (!row.stored && !row.removed)
                    writes.push_back({ "INSERT INTO items(user_id, kind, seq, item_id, attributes) VALUES($1, $2, $3, $4, $5)",
                                       PgParams().Int(user).Int(kindIndex).Int(row.seq).Text(row.id).Bytes(
                                           EncodeAttributes(row.attributes)) });
            }
        }
        // All writes and the COMMIT go in one pipeline; with no writes it still commits the lock
        // and the new date.
        db.RunAll(writes, true);
    });
}

// Among rows sharing the ID, the lowest sequence, the first in document order, is returned.
std::optional<TreeItem> PgStorage::FindItem(std::int64_t user, ItemKind kind, std::string_view id)
{
    std::optional<TreeItem> item;
    Transact(Mode::Read, [&](PgConnection& db) {
        PgResult row = db.Run("SELECT attributes FROM items WHERE user_id = $1 AND kind = $2 AND md5(item_id) = md5($3) "
                              "AND item_id = $3 ORDER BY seq LIMIT 1",
                              PgParams().Int(user).Int(static_cast<int>(kind)).Text(id));
        if (row.Rows() > 0)
            item = TreeItem{ kind, DecodeAttributes(row.Bytes(0, 0)) };
    });
    return item;
}

std::int64_t PgStorage::AddAd(const AdRecord& ad)
{
    std::int64_t id = 0;
    Transact(Mode::Write, [&](PgConnection& db) {
        // A missing category or owner is stored as NULL.
        PgResult row = db.Run("INSERT INTO ads(link, description, picture, category_id, owner_id) VALUES($1, $2, $3, $4, $5) "
                              "RETURNING id",
                              PgParams().Text(ad.link).Text(ad.description).Bytes(ad.picture).Int(ad.categoryId).Int(ad.ownerId));
        id = row.Int(0, 0);
    });
    return id;
}

std::optional<AdRecord> PgStorage::FindAd(std::int64_t id)
{
    std::optional<AdRecord> ad;
    Transact(Mode::Read, [&](PgConnection& db) {
        static const std::string sql = std::string("SELECT ") + kAdColumns + " FROM ads WHERE id = $1";
        ad = OneAd(db.Run(sql.c_str(), PgParams().Int(id)));
    });
    return ad;
}

std::optional<AdRecord> PgStorage::FindFolderAd(std::string_view folderId)
{
    std::optional<AdRecord> ad;
    Transact(Mode::Read, [&](PgConnection& db) {
        ad = OneAd(db.Run("SELECT a.id, a.link, a.description, a.picture, a.category_id, a.owner_id "
                          "FROM folder_ads f JOIN ads a ON a.id = f.ad_id WHERE f.folder_id = $1",
                          PgParams().Text(folderId)));
    });
    return ad;
}

// An ad shows when it has no owner or belongs to the viewer; the newest, highest id wins.
std::optional<AdRecord> PgStorage::FindCategoryAd(int categoryId, std::int64_t viewer)
{
    std::optional<AdRecord> ad;
    Transact(Mode::Read, [&](PgConnection& db) {
        static const std::string sql = std::string("SELECT ") + kAdColumns +
                                       " FROM ads WHERE category_id = $1 AND (owner_id IS NULL OR owner_id = $2) "
                                       "ORDER BY id DESC LIMIT 1";
        ad = OneAd(db.Run(sql.c_str(), PgParams().Int(categoryId).Int(viewer)));
    });
    return ad;
}

// Same visibility rule as by category, matched on the exact link.
std::optional<AdRecord> PgStorage::FindLinkAd(std::string_view link, std::int64_t viewer)
{
    std::optional<AdRecord> ad;
    Transact(Mode::Read, [&](PgConnection& db) {
        static const std::string sql = std::string("SELECT ") + kAdColumns +
                                       " FROM ads WHERE link = $1 AND (owner_id IS NULL OR owner_id = $2) "
                                       "ORDER BY id DESC LIMIT 1";
        ad = OneAd(db.Run(sql.c_str(), PgParams().Text(link).Int(viewer)));
    });
    return ad;
}

void PgStorage::SetFolderAd(std::string_view folderId, std::int64_t adId)
{
    try {
        // Replaces any ad already set for the folder, so rerunning gives the same row.
        Transact(Mode::IdempotentWrite, [&](PgConnection& db) {
            db.Run("INSERT INTO folder_ads(folder_id, ad_id) VALUES($1, $2) "
                   "ON CONFLICT(folder_id) DO UPDATE SET ad_id = excluded.ad_id",
                   PgParams().Text(folderId).Int(adId));
        });
    } catch (const StorageError& error) {
        // The only foreign key in this statement is ad_id, so NotFound here means the ad does not
        // exist.
        if (error.ErrorKind() == StorageError::Kind::NotFound)
            throw StorageError(StorageError::Kind::NotFound, "no advertisement with id " + std::to_string(adId));
        throw;
    }
}

std::optional<std::string> PgStorage::Setting(std::string_view key)
{
    std::optional<std::string> value;
    Transact(Mode::Read, [&](PgConnection& db) {
        PgResult row = db.Run("SELECT value FROM settings WHERE key = $1", PgParams().Text(key));
        if (row.Rows() > 0)
            value = row.Text(0, 0);
    });
    return value;
}

void PgStorage::SetSetting(std::string_view key, std::string_view value)
{
    // Inserts the key or overwrites its value, so a rerun after a lost COMMIT gives the same
    // result.
    Transact(Mode::IdempotentWrite, [&](PgConnection& db) {
        db.Run("INSERT INTO settings(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
               PgParams().Text(key).Text(value));
    });
}

} // namespace server
