/*
 * Copies a places.sqlite file, with its write-ahead log, into a temporary folder and reads the
 * copy. The copy is checked for damage and for the bookmark tables, and then every bookmark row
 * (grouped by parent), the old root names and the descriptions are loaded into memory before the
 * database is closed. The tree is then walked from each root into a flat list of BookmarkEntry,
 * where each entry names its folder by its index in that list. PrivateFolder owns the copy's
 * lifetime, Database and Statement own the SQLite handles, and Fail, Prepare and Step turn SQLite
 * errors into BookmarkReadError.
 */
#include "import/PlacesReader.h"

#include "import/detail/Text.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace {

namespace fs = std::filesystem;
using import::detail::Utf8Lossy;
using import::detail::XmlSafe;

// A private folder under the system's temporary folder, removed with its content.
class PrivateFolder
{
public:
    // mkdtemp replaces the XXXXXX in the buffer itself and creates the folder with owner-only
    // access, so `pattern` ends up holding the chosen name.
    PrivateFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "larkspur-places-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw BookmarkReadError(
                fmt::format("cannot make a temporary folder: {}", std::error_code(errno, std::system_category()).message()));
        m_Path = pattern;
    }
    ~PrivateFolder()
    {
        // Removal errors are swallowed because a destructor must not throw.
        std::error_code ignored;
        fs::remove_all(m_Path, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// The deleters release handles on every exit path, including the exceptions thrown by Fail.
struct DatabaseCloser
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void Fail(sqlite3* db, const char* what)
{
    throw BookmarkReadError(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
}

Statement Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    // A length of -1 makes SQLite read the SQL up to its terminating zero.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        Fail(db, "cannot read the database");
    return Statement(raw);
}

// Steps to the next row; false at the end; throws on a read error.
bool Step(sqlite3* db, sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code (busy, damaged, I/O) is an error. Fail never returns, so nothing follows it.
    Fail(db, "cannot read the database");
}

std::string TextColumn(sqlite3_stmt* statement, int column)
{
    // SQL NULL gives a null pointer. The byte count is asked for after the text so that it
    // measures the UTF-8 form.
    const auto* text = sqlite3_column_text(statement, column);
    if (text == nullptr)
        return {};
    // The same text rule as the JSON reader: invalid UTF-8 is repaired, then characters an XML
    // document cannot hold are removed.
    return XmlSafe(Utf8Lossy(std::string_view(reinterpret_cast<const char*>(text),
                                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))));
}

bool HasTable(sqlite3* db, const char* name)
{
    // The name is bound with SQLITE_STATIC, so it must outlive the statement; the callers pass
    // string literals.
    Statement statement = Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    sqlite3_bind_text(statement.get(), 1, name, -1, SQLITE_STATIC);
    return Step(db, statement.get());
}

bool HasColumn(sqlite3* db, const char* table, const char* column)
{
    Statement statement = Prepare(db, fmt::format("SELECT 1 FROM pragma_table_info('{}') WHERE name = ?1", table).c_str());
    sqlite3_bind_text(statement.get(), 1, column, -1, SQLITE_STATIC);
    return Step(db, statement.get());
}

void Copy(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // Errors come back through `error` rather than as exceptions, and are reported with the source
    // path.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error)
        throw BookmarkReadError(fmt::format("cannot copy {}: {}", from.string(), error.message()));
}

// One moz_bookmarks row with its URL. Because of the LEFT JOIN, the URL is empty for rows without
// a place, such as folders. The guid is empty when the table has no guid column.
struct Row
{
    long long id;
    int type;
    std::string title;
    std::string guid;
    std::string url;
};

// moz_bookmarks.type values.
constexpr int kTypeBookmark = 1;
constexpr int kTypeFolder = 2;

enum class RootKind
{
    Menu,
    Toolbar,
    Unfiled,
    Mobile,
    Tags,
    Other,
};

// Accepts both the 12-character guids padded with underscores and the short names of
// moz_bookmarks_roots. Anything else, including an empty name, is Other.
RootKind RootKindOf(const std::string& name)
{
    if (name == "menu________" || name == "menu")
        return RootKind::Menu;
    if (name == "toolbar_____" || name == "toolbar")
        return RootKind::Toolbar;
    if (name == "unfiled_____" || name == "unfiled")
        return RootKind::Unfiled;
    if (name == "mobile______" || name == "mobile")
        return RootKind::Mobile;
    if (name == "tags________" || name == "tags")
        return RootKind::Tags;
    return RootKind::Other;
}

} // namespace

std::vector<BookmarkEntry> PlacesReader::Read(const std::string& path)
{
    // Declared before `db`, so the folder outlives the connection and the copy is removed only
    // after SQLite has closed it.
    PrivateFolder folder;
    const fs::path copy = folder.Path() / "places.sqlite";
    Copy(path, copy);
    // Firefox keeps recent changes in the write-ahead log until it folds them in.
    std::error_code ignored;
    // SQLite looks for the log beside the database under the same name plus "-wal", so the log is
    // copied under that name to bring its changes into the read.
    if (fs::exists(path + "-wal", ignored))
        Copy(path + "-wal", folder.Path() / "places.sqlite-wal");

    sqlite3* raw = nullptr;
    // Only the copy is opened read-write, so the user's file is not written.
    const int opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is owned even when opening fails, since SQLite may return a connection that must
    // still be closed; `raw` still serves Fail for the message.
    Database db(raw);
    if (opened != SQLITE_OK)
        Fail(raw, "cannot open the database");
    sqlite3_extended_result_codes(db.get(), 1);

    // A file cut short or damaged reads as if it had fewer rows: check it first.
    {
        // quick_check(1) stops at the first problem and returns the single row "ok" when it finds
        // none.
        Statement check = Prepare(db.get(), "PRAGMA quick_check(1)");
        if (!Step(db.get(), check.get()))
            Fail(db.get(), "cannot check the database");
        const std::string verdict = TextColumn(check.get(), 0);
        if (verdict != "ok")
            throw BookmarkReadError("the database is damaged: " + verdict);
    }
    if (!HasTable(db.get(), "moz_bookmarks") || !HasTable(db.get(), "moz_places"))
        throw BookmarkReadError("not a Firefox places database (no moz_bookmarks and moz_places tables)");

    // Every bookmark row by folder, in the folder's order.
    const bool hasGuid = HasColumn(db.get(), "moz_bookmarks", "guid");
    // Keyed by parent id. The ORDER BY already puts each folder's rows in position order, with id
    // breaking ties.
    std::unordered_map<long long, std::vector<Row>> children;
    // -1 means no root seen yet; the root's id replaces it.
    long long rootId = -1;
    {
        Statement rows = Prepare(db.get(), hasGuid
            ? "SELECT b.id, b.type, b.parent, b.title, b.guid, p.url FROM moz_bookmarks b "
              "LEFT JOIN moz_places p ON p.id = b.fk ORDER BY b.parent, b.position, b.id"
            : "SELECT b.id, b.type, b.parent, b.title, '', p.url FROM moz_bookmarks b "
              "LEFT JOIN moz_places p ON p.id = b.fk ORDER BY b.parent, b.position, b.id");
        while (Step(db.get(), rows.get())) {
            Row row{ sqlite3_column_int64(rows.get(), 0), sqlite3_column_int(rows.get(), 1), TextColumn(rows.get(), 3),
                     TextColumn(rows.get(), 4), TextColumn(rows.get(), 5) };
            const long long parent = sqlite3_column_int64(rows.get(), 2);
            // The root is recognised by having no parent or by its guid, and is kept out of every
            // child list.
            if (parent == 0 || row.guid == "root________")
                rootId = row.id;
            else
                children[parent].push_back(std::move(row));
        }
    }
    if (rootId < 0)
        throw BookmarkReadError("the database has no bookmark root");

    // Roots are named by their guid; Firefox before version 24 named them in
    // moz_bookmarks_roots instead.
    std::unordered_map<long long, std::string> rootNames;
    // Folder id to root name, used only when a root row has no guid.
    if (HasTable(db.get(), "moz_bookmarks_roots")) {
        Statement roots = Prepare(db.get(), "SELECT folder_id, root_name FROM moz_bookmarks_roots");
        while (Step(db.get(), roots.get()))
            rootNames[sqlite3_column_int64(roots.get(), 0)] = TextColumn(roots.get(), 1);
    }
    // Item id to description text; stays empty when the annotation tables are absent.
    std::unordered_map<long long, std::string> descriptions;
    if (HasTable(db.get(), "moz_items_annos") && HasTable(db.get(), "moz_anno_attributes")) {
        Statement annos = Prepare(db.get(), "SELECT a.item_id, a.content FROM moz_items_annos a "
                                            "JOIN moz_anno_attributes n ON n.id = a.anno_attribute_id "
                                            "WHERE n.name = 'bookmarkProperties/description'");
        while (Step(db.get(), annos.get()))
            descriptions[sqlite3_column_int64(annos.get(), 0)] = TextColumn(annos.get(), 1);
    }
    // Everything needed is now in memory, so the connection is closed before the walk.
    db.reset();

    std::vector<BookmarkEntry> entries;
    // Walks a folder's rows depth first without recursion; each folder row is
    // entered once, so a damaged parent chain cannot loop.
    std::unordered_map<long long, bool> entered;
    // Appends every folder and bookmark under folderId, depth first and in folder order. Each
    // entry gets the index of the entry it sits in, or `under` at the first level.
    const auto walk = [&](long long folderId, std::size_t under) {
        struct Frame
        {
            const std::vector<Row>* rows;
            std::size_t next;
            // Index in `entries` of the folder these rows belong to.
            std::size_t parent;
        };
        // An empty list for folders that have no rows, so each frame always points at a list.
        static const std::vector<Row> kNone;
        std::vector<Frame> stack;
        const auto push = [&](long long id, std::size_t parent) {
            // A folder met again, through a parent chain that loops back, is not entered twice and
            // adds nothing.
            if (entered[id])
                return;
            entered[id] = true;
            auto found = children.find(id);
            stack.push_back({ found == children.end() ? &kNone : &found->second, 0, parent });
        };
        push(folderId, under);
        while (!stack.empty()) {
            // This reference dangles once `push` grows the stack, which is why `parent` is copied
            // out first and `frame` is not used after the push.
            Frame& frame = stack.back();
            if (frame.next >= frame.rows->size()) {
                stack.pop_back();
                continue;
            }
            const Row& row = (*frame.rows)[frame.next++];
            const std::size_t parent = frame.parent;
            if (row.type == kTypeFolder) {
                BookmarkEntry entry;
                entry.kind = BookmarkEntry::Kind::Folder;
                entry.name = row.title;
                entry.parent = parent;
                entries.push_back(std::move(entry));
                // The folder's own index, size − 1, becomes the parent of its rows.
                push(row.id, entries.size() - 1); // invalidates `frame`
            } else if (row.type == kTypeBookmark && !row.url.empty() && !row.url.starts_with("place:")) {
                BookmarkEntry entry;
                entry.name = row.title;
                entry.link = row.url;
                auto description = descriptions.find(row.id);
                if (description != descriptions.end())
                    entry.description = description->second;
                entry.parent = parent;
                entries.push_back(std::move(entry));
            }
        }
    };

    // Marks the root as entered, so a row that claims the root as a child folder cannot walk it
    // again.
    entered[rootId] = true;
    auto top = children.find(rootId);
    // A root without children gives an empty list.
    if (top == children.end())
        return entries;
    for (const Row& root : top->second) {
        // Only folders directly under the root are handled; other rows there are ignored.
        if (root.type != kTypeFolder) {
            continue;
        }
        auto named = rootNames.find(root.id);
        // The guid wins. Without one, the moz_bookmarks_roots name is used; with neither, the name
        // is "" and the kind is Other.
        const RootKind kind = RootKindOf(!root.guid.empty() ? root.guid : named != rootNames.end() ? named->second : "");
        if (kind == RootKind::Tags)
            continue;
        if (kind == RootKind::Menu) {
            // The menu gets no folder entry: its rows are added at the top level.
            walk(root.id, BookmarkEntry::kTopLevel);
            continue;
        }
        auto content = children.find(root.id);
        // Empty roots are left out, as the header describes.
        if (content == children.end() || content->second.empty())
            continue;
        BookmarkEntry entry;
        entry.kind = BookmarkEntry::Kind::Folder;
        // The three built-in roots get fixed English names; any other folder under the root keeps
        // its own title.
        entry.name = kind == RootKind::Toolbar   ? "Bookmarks Toolbar"
                   : kind == RootKind::Unfiled ? "Other Bookmarks"
                   : kind == RootKind::Mobile  ? "Mobile Bookmarks"
                                               : root.title;
        entries.push_back(std::move(entry));
        walk(root.id, entries.size() - 1);
    }
    return entries;
}
