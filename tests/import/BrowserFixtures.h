/*
 * Builds bookmark data in each browser's own layout from one browser-neutral tree. A test
 * describes a Profile, or a plain list of top-level items, as Node values made with Folder, Link
 * and Separator, and hands it to one writer. ChromiumJson and FirefoxJson serialise it with
 * nlohmann::json, FirefoxJsonLz4 compresses the Firefox JSON, and PlacesWriter inserts rows into a
 * new SQLite file through the C API. Xbel and Html build markup text through AppendEscaped. Each
 * JSON writer restarts its id counter on every call, while PlacesWriter's guid counter lasts as
 * long as the writer.
 */
#pragma once

// Bookmark files in the layouts browsers really write them, built from a
// small description of a profile: Chromium's "Bookmarks" JSON, Firefox's
// bookmark backup JSON (and .jsonlz4), Firefox's places.sqlite (with the real
// table and column names), XBEL as KDE writes it and the bookmark export.
// Shared by the import tests and the import benchmark.

#include "import/MozLz4.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace browser_fixture {

// One bookmark tree item. Folders use name and children; links use name, link and description;
// separators use only kind.
struct Node
{
    enum class Kind
    {
        Folder,
        Link,
        Separator,
    };
    // Defaults to Link, so a value-initialised Node is a bookmark.
    Kind kind = Kind::Link;
    std::string name;
    std::string link;
    std::string description;
    std::vector<Node> children;
};

// Aggregate initialisation follows field order: kind, name, link, description, children.
inline Node Folder(std::string name, std::vector<Node> children)
{
    return { Node::Kind::Folder, std::move(name), {}, {}, std::move(children) };
}
inline Node Link(std::string name, std::string link, std::string description = {})
{
    return { Node::Kind::Link, std::move(name), std::move(link), std::move(description), {} };
}
// A separator carries nothing but its kind, and ChromiumJson leaves it out entirely.
inline Node Separator()
{
    return { Node::Kind::Separator, {}, {}, {}, {} };
}

// A browser profile's roots. Chromium has no menu; its roots are the toolbar
// ("bookmark_bar"), "other" and "synced" (mobile).
struct Profile
{
    // menu is read only by the Firefox writers; ChromiumJson has no root for it.
    std::vector<Node> menu;
    std::vector<Node> toolbar;
    // other becomes Chromium's "other" root and Firefox's "unfiled" root.
    std::vector<Node> other;
    std::vector<Node> mobile;
    // Firefox only: tag folders, each holding links that also live elsewhere.
    std::vector<Node> tags;
};

// Chromium's "Bookmarks" file. Separators do not exist there and are left out.
inline std::string ChromiumJson(const Profile& p, const std::string& barName = "Bookmarks bar",
                                const std::string& otherName = "Other bookmarks",
                                const std::string& mobileName = "Mobile bookmarks")
{
    using nlohmann::json;
    // One counter is shared by every node the lambda builds, starting at 1. The guid takes
    // 100000000000 plus the incremented id, so the first node gets the suffix 100000000001. The
    // "id" field sees the same value because a braced list is evaluated left to right.
    int id = 0;
    // A generic lambda cannot name itself, so it receives itself as self in order to recurse.
    const auto node = [&id](const Node& n, const auto& self) -> json {
        json out = { { "date_added", "13300000000000000" }, { "date_last_used", "0" },
                     { "guid", "00000000-0000-4000-8000-" + std::to_string(100000000000 + ++id) },
                     { "id", std::to_string(id) }, { "name", n.name } };
        if (n.kind == Node::Kind::Folder) {
            json children = json::array();
            for (const Node& c : n.children)
                if (c.kind != Node::Kind::Separator)
                    children.push_back(self(c, self));
            out["children"] = children;
            out["date_modified"] = "13300000000000000";
            out["type"] = "folder";
        } else {
            out["type"] = "url";
            out["url"] = n.link;
        }
        return out;
    };
    // Each root is written as a folder named by the caller, so it takes its id and guid from the
    // same counter as the items.
    const auto root = [&](const std::vector<Node>& children, const std::string& name) {
        return node(Folder(name, children), node);
    };
    json doc = { { "checksum", "0123456789abcdef0123456789abcdef" },
                 { "roots",
                   { { "bookmark_bar", root(p.toolbar, barName) },
                     { "other", root(p.other, otherName) },
                     { "synced", root(p.mobile, mobileName) } } },
                 { "version", 1 } };
    // dump(3) pretty-prints the JSON with a three-space indent.
    return doc.dump(3);
}

// A Firefox bookmark backup (bookmarkbackups/bookmarks-<date>.json).
inline std::string FirefoxJson(const Profile& p)
{
    using nlohmann::json;
    // Item ids start after 6 because ids 1 to 6 belong to the places root and its five roots, so
    // the first item gets id 7 and guid "fixture7_".
    int id = 6;
    // index is the item's position within its parent, counting from 0, and is passed down by the
    // caller.
    const auto node = [&id](const Node& n, int index, const auto& self) -> json {
        json out = { { "guid", "fixture" + std::to_string(++id) + "_" }, { "title", n.name }, { "index", index },
                     { "dateAdded", 1690000000000000 }, { "lastModified", 1690000000000000 }, { "id", id } };
        switch (n.kind) {
        case Node::Kind::Folder: {
            out["typeCode"] = 2;
            out["type"] = "text/x-moz-place-container";
            json children = json::array();
            int i = 0;
            for (const Node& c : n.children)
                children.push_back(self(c, i++, self));
            // An empty folder gets no "children" key at all rather than an empty array; the roots
            // do the same.
            if (!children.empty())
                out["children"] = children;
            break;
        }
        case Node::Kind::Link:
            out["typeCode"] = 1;
            out["type"] = "text/x-moz-place";
            out["uri"] = n.link;
            // A description is written as a "bookmarkProperties/description" annotation only when
            // it is non-empty.
            if (!n.description.empty())
                out["annos"] = json::array({ { { "name", "bookmarkProperties/description" }, { "flags", 0 },
                                               { "expires", 4 }, { "value", n.description } } });
            break;
        case Node::Kind::Separator:
            out["typeCode"] = 3;
            out["type"] = "text/x-moz-place-separator";
            // A separator's title is forced to empty, whatever name the node holds.
            out["title"] = "";
            break;
        }
        return out;
    };
    const auto root = [&](const char* guid, const char* title, const char* rootName, int rootId, int index,
                          const std::vector<Node>& children) {
        json out = { { "guid", guid }, { "title", title }, { "index", index }, { "dateAdded", 1690000000000000 },
                     { "lastModified", 1690000000000000 }, { "id", rootId }, { "typeCode", 2 },
                     { "type", "text/x-moz-place-container" }, { "root", rootName } };
        json list = json::array();
        int i = 0;
        for (const Node& c : children)
            list.push_back(node(c, i++, node));
        if (!list.empty())
            out["children"] = list;
        return out;
    };
    // The places root is built with no profile items. Its five roots are set afterwards with fixed
    // guids, ids 2 to 6 and indexes 0 to 4, the same ones PlacesWriter seeds.
    json doc = root("root________", "", "placesRoot", 1, 0, {});
    doc["children"] = json::array({ root("menu________", "menu", "bookmarksMenuFolder", 2, 0, p.menu),
                                    root("toolbar_____", "toolbar", "toolbarFolder", 3, 1, p.toolbar),
                                    root("tags________", "tags", "tagsFolder", 4, 2, p.tags),
                                    root("unfiled_____", "unfiled", "unfiledBookmarksFolder", 5, 3, p.other),
                                    root("mobile______", "mobile", "mobileFolder", 6, 4, p.mobile) });
    return doc.dump();
}

inline std::string FirefoxJsonLz4(const Profile& p)
{
    return MozLz4::Compress(FirefoxJson(p));
}

// Firefox's places.sqlite with the tables and columns Firefox creates (those
// the bookmarks live in). Each folder's rows are stored last child first, so
// that only `position` gives their order. `wal`: leave the database in
// write-ahead-log mode, as a running Firefox does. Returns the open database
// when `keepOpen` (the caller closes it), else closes it.
class PlacesWriter
{
public:
    // Opens or creates the file at path, creates the schema, then inserts the root row and the
    // five top-level folders with ids 1 to 6 that Add attaches to. Throws std::runtime_error if
    // the open or any statement fails.
    explicit PlacesWriter(const std::string& path, bool wal = false)
    {
        if (sqlite3_open(path.c_str(), &m_Db) != SQLITE_OK)
            throw std::runtime_error("cannot create " + path);
        if (wal)
            Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        Exec("CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, "
             "frecency INTEGER NOT NULL, UNIQUE (prefix, host));"
             "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, "
             "visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, "
             "frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, "
             "url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, preview_image_url TEXT, "
             "origin_id INTEGER REFERENCES moz_origins(id));"
             "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER, "
             "position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER, "
             "lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0, "
             "syncChangeCounter INTEGER NOT NULL DEFAULT 1);"
             "CREATE TABLE moz_anno_attributes (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL);"
             "CREATE TABLE moz_items_annos (id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL, anno_attribute_id INTEGER, "
             "content LONGVARCHAR, flags INTEGER DEFAULT 0, expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, "
             "dateAdded INTEGER DEFAULT 0, lastModified INTEGER DEFAULT 0);"
             "CREATE INDEX moz_bookmarks_itemindex ON moz_bookmarks (fk, type);"
             "CREATE INDEX moz_bookmarks_parentindex ON moz_bookmarks (parent, position);"
             "INSERT INTO moz_anno_attributes (id, name) VALUES (1, 'bookmarkProperties/description');");
        // The root row has parent 0, and the menu, toolbar, tags, unfiled and mobile folders sit
        // at positions 0 to 4 under it.
        Exec("INSERT INTO moz_bookmarks (id, type, parent, position, title, guid) VALUES "
             "(1, 2, 0, 0, '', 'root________'), (2, 2, 1, 0, 'menu', 'menu________'), "
             "(3, 2, 1, 1, 'toolbar', 'toolbar_____'), (4, 2, 1, 2, 'tags', 'tags________'), "
             "(5, 2, 1, 3, 'unfiled', 'unfiled_____'), (6, 2, 1, 4, 'mobile', 'mobile______');");
    }
    ~PlacesWriter()
    {
        // The handle is null here after Close(), which prevents a second close.
        if (m_Db != nullptr)
            sqlite3_close(m_Db);
    }
    PlacesWriter(const PlacesWriter&) = delete;
    PlacesWriter& operator=(const PlacesWriter&) = delete;

    // Adds the profile's items in one transaction.
    void Add(const Profile& p)
    {
        Exec("BEGIN");
        // Parent ids 2 to 6 are the folder rows the constructor inserted.
        AddChildren(2, p.menu);
        AddChildren(3, p.toolbar);
        AddChildren(4, p.tags);
        AddChildren(5, p.other);
        AddChildren(6, p.mobile);
        Exec("COMMIT");
    }

    // Runs one or more semicolon-separated statements. On failure it copies SQLite's message
    // before sqlite3_free releases it, uses "?" when there is no message, and throws.
    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_Db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("sqlite: " + message);
        }
    }

    // Lets a test release the database file while the writer still exists.
    void Close()
    {
        sqlite3_close(m_Db);
        m_Db = nullptr;
    }

private:
    // Binds all numbers first and then all texts, to ?1, ?2 and so on in that order, so each SQL
    // string must list its numeric placeholders before its text ones. For example, a link's
    // bookmark row binds place, parent and position to ?1 to ?3, and name and guid to ?4 and ?5.
    // Returns the new row's rowid.
    long long Insert(const char* sql, const std::vector<std::string>& texts, const std::vector<long long>& numbers)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_Db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_Db));
        int at = 1;
        for (long long n : numbers)
            sqlite3_bind_int64(statement, at++, n);
        for (const std::string& t : texts)
            sqlite3_bind_text(statement, at++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_Db));
        sqlite3_finalize(statement);
        return sqlite3_last_insert_rowid(m_Db);
    }

    // Walks the children from last to first, so rows are inserted in reverse while position keeps
    // each child's index; a reader must sort by position to get the order back. A folder is
    // recursed into right after its own insert, because its rowid becomes its children's parent.
    void AddChildren(long long parent, const std::vector<Node>& children)
    {
        for (std::size_t i = children.size(); i-- > 0;) {
            const Node& n = children[i];
            const long long position = static_cast<long long>(i);
            // Each item gets a fresh "fx<n>" guid from a counter kept across calls, and a link's
            // moz_places row reuses that guid with a "p" suffix.
            const std::string guid = "fx" + std::to_string(++m_Guid);
            switch (n.kind) {
            case Node::Kind::Folder: {
                const long long id = Insert("INSERT INTO moz_bookmarks (type, parent, position, title, dateAdded, "
                                            "lastModified, guid) VALUES (2, ?1, ?2, ?3, 1690000000000000, 1690000000000000, ?4)",
                                            { n.name, guid }, { parent, position });
                AddChildren(id, n.children);
                break;
            }
            case Node::Kind::Link: {
                // The moz_places row is inserted first, because the bookmark row's fk needs its
                // rowid.
                const long long place = Insert("INSERT INTO moz_places (url, title, rev_host, guid, url_hash) "
                                               "VALUES (?1, ?2, 'moc.elpmaxe.', ?3, 0)",
                                               { n.link, n.name, guid + "p" }, {});
                const long long id = Insert("INSERT INTO moz_bookmarks (type, fk, parent, position, title, dateAdded, "
                                            "lastModified, guid) VALUES (1, ?1, ?2, ?3, ?4, 1690000000000000, "
                                            "1690000000000000, ?5)",
                                            { n.name, guid }, { place, parent, position });
                if (!n.description.empty())
                    Insert("INSERT INTO moz_items_annos (item_id, anno_attribute_id, content, type) VALUES (?1, 1, ?2, 3)",
                           { n.description }, { id });
                break;
            }
            case Node::Kind::Separator:
                // A separator row has no title and no fk, only its parent, position and guid.
                Insert("INSERT INTO moz_bookmarks (type, parent, position, guid) VALUES (3, ?1, ?2, ?3)", { guid },
                       { parent, position });
                break;
            }
        }
    }

    // Owned connection, null once it has been closed.
    sqlite3* m_Db = nullptr;
    // Counter behind the "fx<n>" guids, increased once per item.
    long long m_Guid = 0;
};

// Escapes the markup specials byte by byte, so multi-byte UTF-8 passes through unchanged. A double
// quote is escaped only when attribute is true: a"b&c as an attribute becomes a&quot;b&amp;c.
inline void AppendEscaped(std::string& out, const std::string& text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\r': out += "&#13;"; break; // a raw one would be read as a line feed
        default: out += c; break;
        }
    }
}

// XBEL as KDE writes it: metadata in <info>, separators, folded folders.
inline std::string Xbel(const std::vector<Node>& top)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel>\n"
                      "<xbel xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                      "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                      " <title>Bookmarks</title>\n";
    // depth is the indent in spaces, one per level, and top-level items start at 1.
    const auto write = [&out](const Node& n, int depth, const auto& self) -> void {
        const std::string indent(static_cast<std::size_t>(depth), ' ');
        switch (n.kind) {
        case Node::Kind::Folder:
            out += indent + "<folder folded=\"no\">\n" + indent + " <title>";
            AppendEscaped(out, n.name, false);
            out += "</title>\n";
            for (const Node& c : n.children)
                self(c, depth + 1, self);
            out += indent + "</folder>\n";
            break;
        case Node::Kind::Link:
            out += indent + "<bookmark href=\"";
            AppendEscaped(out, n.link, true);
            out += "\">\n" + indent + " <title>";
            AppendEscaped(out, n.name, false);
            // Every bookmark gets the same <info> block with an icon entry; a description, if any,
            // follows it as <desc>.
            out += "</title>\n" + indent +
                   " <info>\n" + indent + "  <metadata owner=\"http://freedesktop.org\">\n" + indent +
                   "   <bookmark:icon name=\"www\"/>\n" + indent + "  </metadata>\n" + indent + " </info>\n";
            if (!n.description.empty()) {
                out += indent + " <desc>";
                AppendEscaped(out, n.description, false);
                out += "</desc>\n";
            }
            out += indent + "</bookmark>\n";
            break;
        case Node::Kind::Separator:
            out += indent + "<separator/>\n";
            break;
        }
    };
    for (const Node& n : top)
        write(n, 1, write);
    out += "</xbel>\n";
    return out;
}

// The bookmark export as Firefox writes it (<HR> for separators).
inline std::string Html(const std::vector<Node>& top)
{
    // The header opens the top-level <DL><p>, which the closing "</DL>" at the end of this
    // function ends.
    std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                      "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n\n<DL><p>\n";
    const auto write = [&out](const Node& n, int depth, const auto& self) -> void {
        // The indent is four spaces per level.
        const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
        switch (n.kind) {
        case Node::Kind::Folder:
            out += indent + "<DT><H3 ADD_DATE=\"1690000000\" LAST_MODIFIED=\"1690000000\">";
            AppendEscaped(out, n.name, false);
            // Each folder's items go in their own <DL><p> right after its <H3>, the layout the
            // reader uses to nest them.
            out += "</H3>\n" + indent + "<DL><p>\n";
            for (const Node& c : n.children)
                self(c, depth + 1, self);
            out += indent + "</DL><p>\n";
            break;
        case Node::Kind::Link:
            out += indent + "<DT><A HREF=\"";
            AppendEscaped(out, n.link, true);
            out += "\" ADD_DATE=\"1690000000\" LAST_MODIFIED=\"1690000000\">";
            AppendEscaped(out, n.name, false);
            out += "</A>\n";
            if (!n.description.empty()) {
                // The description follows the link on its own line as <DD>, with no closing tag.
                out += indent + "<DD>";
                AppendEscaped(out, n.description, false);
                out += "\n";
            }
            break;
        case Node::Kind::Separator:
            out += indent + "<HR>\n";
            break;
        }
    };
    for (const Node& n : top)
        write(n, 1, write);
    out += "</DL>\n";
    return out;
}

} // namespace browser_fixture
