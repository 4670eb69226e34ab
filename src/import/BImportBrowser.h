#pragma once

#include "import/BImport.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// Imports the bookmarks another browser keeps, recognising the file by its
// content: a bookmark export (bookmarks.html), a Chromium-family "Bookmarks"
// file, a Firefox profile's places.sqlite, a Firefox bookmark backup (.json or
// .jsonlz4) or XBEL. Path() is the file. Folders, order, names, links and
// descriptions are kept; separators, smart queries and "place:" links are not
// bookmarks and are skipped. Importing the same source again adds nothing
// (see BImport::InsertEntries).
//
// The whole source is read and checked before the tree changes, and the tree
// is saved once at the end: a file that cannot be read, or stops early,
// changes nothing. Import may run on a worker thread while the tree is
// otherwise left alone; the status callback is then called on that thread.
class BImportBrowser : public BImport
{
public:
    enum class Format
    {
        Unknown,
        Html,
        ChromiumJson,
        FirefoxJson,
        FirefoxJsonLz4,
        FirefoxPlaces,
        Xbel,
    };

    BImportBrowser() = default;
    BImportBrowser(const BImportBrowser& other);
    BImportBrowser& operator=(const BImportBrowser& other);

    // Reads Path(), inserts what the tree does not hold yet and saves once.
    // Returns 1, or 0 when Cancel came before the tree changed (nothing is
    // inserted or saved then). Throws the logged BException "Unable to open
    // <path>" (with the system's reason) when the file cannot be read, and
    // "Unable to read the bookmark file <path>" (with the reader's reason:
    // an unknown format, damage, a file cut short) when its content cannot be
    // imported whole; passes on what BTree::Insert and the save throw.
    int Import() override;

    // Asks a running (or the next) Import to stop; safe from any thread.
    // Honoured until the first item is inserted; after that the import runs
    // to its end, so the tree never holds half a source.
    void Cancel() { m_Cancelled.store(true); }
    bool Cancelled() const { return m_Cancelled.load(); }

    // The format of the source the last Import read.
    Format SourceFormat() const { return m_Format; }

    // The format of a file from its first bytes (a JSON file counts as
    // ChromiumJson or FirefoxJson only once parsed: here it is ChromiumJson
    // when it names "roots" near the start, else FirefoxJson).
    static Format DetectFormat(std::string_view head);
    // "bookmarks.html", "Chromium Bookmarks", "Firefox backup (JSON)", ...
    static std::string FormatName(Format format);

    // Reads the file at `path` whole, whatever its format, and returns its
    // entries; `format`, when given, receives the format found. Throws as
    // Import does, before any tree is involved.
    static std::vector<BookmarkEntry> ReadFile(const std::string& path, Format* format = nullptr);

    // The bookmark file of the browser profile used most recently on this
    // machine (the newest of Firefox's places.sqlite and Chromium's and
    // Chrome's "Bookmarks", by modification time, native, snap and flatpak
    // installs alike), or "" when there is none. Looks under $HOME.
    static std::string FindProfileBookmarks();
    // The same below the home folder `home`.
    static std::string FindProfileBookmarks(const std::string& home);

protected:
    // Reads the whole source into entries and sets the format; throws as Import.
    virtual std::vector<BookmarkEntry> ReadSource();
    void SourceFormat(Format format) { m_Format = format; }

private:
    std::atomic<bool> m_Cancelled{ false };
    Format m_Format = Format::Unknown;
};
