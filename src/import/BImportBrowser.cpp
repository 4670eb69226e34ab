/*
 * Reads a browser's bookmark store into a list of BookmarkEntry and imports that list. ReadFile
 * works out the format from the first 512 bytes with DetectFormat. It hands places.sqlite to
 * PlacesReader by path, and reads every other file whole and passes it to ParseBytes, which picks
 * the reader. Failures to open a file and reader errors leave as logged BExceptions that name the
 * path and, once it is known, the format. Import checks the tree, resets the counts, reads the
 * source, then runs InsertEntries and Save, returning 0 at either cancellation check.
 * FindProfileBookmarks searches the usual Firefox and Chromium profile folders under home for the
 * most recently changed bookmark store.
 */
#include "import/BImportBrowser.h"

#include "foundation/BException.h"
#include "import/BookmarkHtmlReader.h"
#include "import/BookmarkJsonReader.h"
#include "import/MozLz4.h"
#include "import/PlacesReader.h"
#include "import/XbelReader.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnit = "BImportBrowser";

// The first bytes of the file, enough to tell its format. Throws
// std::system_error as platform::ReadWholeFile does.
std::string ReadHead(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::system_category(), path);
    std::array<char, 512> buffer;
    // One read is enough: a shorter file just gives a shorter head, and an empty file gives an
    // empty one, which DetectFormat reports as Unknown.
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (got < 0)
        throw std::system_error(error, std::system_category(), path);
    return std::string(buffer.data(), static_cast<std::size_t>(got));
}

// Drops a UTF-8 byte order mark and then leading whitespace; text that is all blanks gives an
// empty view.
std::string_view SkipBlanks(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::vector<BookmarkEntry> ParseBytes(std::string_view bytes, BImportBrowser::Format format,
                                      BImportBrowser::Format& found)
{
    using Format = BImportBrowser::Format;
    // Preset to the requested format so that an error message can name it; the JSON case refines
    // it once parsing shows which flavour the text is.
    found = format;
    switch (format) {
    case Format::Html: {
        // A non-empty reason from CutShort rejects the text before parsing starts.
        if (std::string reason = BookmarkHtmlReader::CutShort(bytes); !reason.empty())
            throw BookmarkReadError(reason);
        try {
            return BookmarkHtmlReader::Parse(bytes);
        } catch (const BookmarkHtmlReader::Error& error) {
            throw BookmarkReadError(error.what());
        }
    }
    case Format::ChromiumJson:
    case Format::FirefoxJson: {
        // Which of the two it is shows only once the text is parsed.
        BookmarkJsonReader::Flavour flavour = BookmarkJsonReader::Flavour::Unknown;
        // Unknown flavour leaves `found` Unknown, so the error message then carries no format
        // name.
        const auto settle = [&] {
            found = flavour == BookmarkJsonReader::Flavour::Chromium ? Format::ChromiumJson
                  : flavour == BookmarkJsonReader::Flavour::Firefox  ? Format::FirefoxJson
                                                                     : Format::Unknown;
        };
        try {
            std::vector<BookmarkEntry> entries = BookmarkJsonReader::Parse(bytes, &flavour);
            settle();
            return entries;
        } catch (const BookmarkReadError&) {
            settle();
            throw;
        }
    }
    case Format::FirefoxJsonLz4: {
        const std::string json = MozLz4::Decompress(bytes);
        BookmarkJsonReader::Flavour flavour;
        std::vector<BookmarkEntry> entries = BookmarkJsonReader::Parse(json, &flavour);
        // A decompressed file must hold the Firefox flavour; Chromium JSON inside one is rejected.
        if (flavour != BookmarkJsonReader::Flavour::Firefox)
            throw BookmarkReadError("the compressed file holds no Firefox bookmark backup");
        return entries;
    }
    case Format::Xbel:
        return XbelReader::Parse(bytes);
    // ReadFile sends places.sqlite to PlacesReader and never passes FirefoxPlaces here, so both of
    // these cases end in the error below.
    case Format::FirefoxPlaces:
    case Format::Unknown:
        break;
    }
    throw BookmarkReadError("not a bookmark file: neither a bookmark export (HTML), a Chromium \"Bookmarks\" file, "
                            "a Firefox places.sqlite or bookmark backup, nor XBEL");
}

} // namespace

// The cancellation flag is copied as a value through Cancelled() instead of being copied as a
// member.
BImportBrowser::BImportBrowser(const BImportBrowser& other)
    : BImport(other)
    , m_Cancelled(other.Cancelled())
    , m_Format(other.m_Format)
{
}

BImportBrowser& BImportBrowser::operator=(const BImportBrowser& other)
{
    BImport::operator=(other);
    m_Cancelled.store(other.Cancelled());
    m_Format = other.m_Format;
    return *this;
}

// The tests run in order: binary signatures first, then a UTF-16 byte order mark, then text after
// blanks. A '{' means JSON, Chromium when "roots" appears within the head and Firefox otherwise,
// and ParseBytes settles the flavour later. XBEL is tested before the '<' test because XBEL also
// starts with '<'.
BImportBrowser::Format BImportBrowser::DetectFormat(std::string_view head)
{
    if (MozLz4::IsMozLz4(head))
        return Format::FirefoxJsonLz4;
    if (PlacesReader::IsSqlite(head))
        return Format::FirefoxPlaces;
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF"))
        return Format::Html; // UTF-16 text: only bookmark exports come so
    const std::string_view text = SkipBlanks(head);
    if (text.starts_with("{"))
        return text.find("\"roots\"") != std::string_view::npos ? Format::ChromiumJson : Format::FirefoxJson;
    if (XbelReader::LooksLikeXbel(head))
        return Format::Xbel;
    if (text.starts_with("<"))
        return Format::Html;
    return Format::Unknown;
}

std::string BImportBrowser::FormatName(Format format)
{
    switch (format) {
    case Format::Html: return "bookmarks.html";
    case Format::ChromiumJson: return "Chromium Bookmarks";
    case Format::FirefoxJson: return "Firefox backup (JSON)";
    case Format::FirefoxJsonLz4: return "Firefox backup (jsonlz4)";
    case Format::FirefoxPlaces: return "Firefox places.sqlite";
    case Format::Xbel: return "XBEL";
    case Format::Unknown: break;
    }
    return "unknown";
}

std::vector<BookmarkEntry> BImportBrowser::ReadFile(const std::string& path, Format* format)
{
    Format found = Format::Unknown;
    // The inner try turns file errors from ReadHead, ReadWholeFile or PlacesReader into "Unable to
    // open". The outer one turns reader errors into "Unable to read", prefixed with the format
    // name when it is known.
    try {
        try {
            const Format guessed = DetectFormat(ReadHead(path));
            std::vector<BookmarkEntry> entries;
            if (guessed == Format::FirefoxPlaces) {
                found = guessed;
                entries = PlacesReader::Read(path);
            } else {
                entries = ParseBytes(platform::ReadWholeFile(path), guessed, found);
            }
            // `format` is written only on success, so after a failure m_Format keeps the value of
            // the previous read.
            if (format != nullptr)
                *format = found;
            return entries;
        } catch (const std::system_error& error) {
            BException("Unable to open " + path, kUnit, __LINE__, error.code().message()).Throw();
        }
    } catch (const BookmarkReadError& error) {
        BException("Unable to read the bookmark file " + path, kUnit, __LINE__,
                   found == Format::Unknown ? error.what() : FormatName(found) + ": " + error.what())
            .Throw();
    }
    return {};
}

std::vector<BookmarkEntry> BImportBrowser::ReadSource()
{
    return ReadFile(Path(), &m_Format);
}

int BImportBrowser::Import()
{
    RequireTree(kUnit, __LINE__);
    StartCounting();
    // Cancellation is checked only before and after reading; once InsertEntries has started, the
    // import runs to the save.
    if (Cancelled())
        return 0;
    const std::vector<BookmarkEntry> entries = ReadSource();
    if (Cancelled())
        return 0;
    InsertEntries(entries);
    Save();
    return 1;
}

namespace {

// The newest of `candidates` that exist, by the latest modification of the
// file or its write-ahead log.
struct Newest
{
    std::string path;
    // An empty path means nothing has been found yet, so the first file considered is always
    // taken.
    fs::file_time_type time = fs::file_time_type::min();

    void Consider(const fs::path& file)
    {
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            return;
        fs::file_time_type when = fs::last_write_time(file, error);
        if (error)
            return;
        // A database's latest changes may sit only in its write-ahead log. Example: places.sqlite
        // last written at 10:00 and places.sqlite-wal at 10:05 count as 10:05.
        const fs::path wal = file.string() + "-wal";
        if (fs::exists(wal, error)) {
            const fs::file_time_type walTime = fs::last_write_time(wal, error);
            if (!error && walTime > when)
                when = walTime;
        }
        // The comparison is strict, so on equal times the file considered first wins, and Firefox
        // folders are considered before Chromium ones.
        if (path.empty() || when > time) {
            path = file.string();
            time = when;
        }
    }

    // Every profile folder directly below `base` that holds `name`.
    void ConsiderProfiles(const fs::path& base, const char* name)
    {
        std::error_code error;
        // A missing or unreadable base folder is skipped without an error.
        fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, error);
        if (error)
            return;
        for (const fs::directory_entry& entry : it) {
            std::error_code ignored;
            if (entry.is_directory(ignored))
                Consider(entry.path() / name);
        }
    }
};

} // namespace

std::string BImportBrowser::FindProfileBookmarks()
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives an empty path, the same result as finding nothing.
    return home == nullptr || *home == '\0' ? std::string() : FindProfileBookmarks(home);
}

std::string BImportBrowser::FindProfileBookmarks(const std::string& home)
{
    const fs::path h(home);
    Newest newest;
    for (const char* firefox : { ".mozilla/firefox", "snap/firefox/common/.mozilla/firefox",
                                 ".var/app/org.mozilla.firefox/.mozilla/firefox" })
        newest.ConsiderProfiles(h / firefox, "places.sqlite");
    for (const char* chromium : { ".config/chromium", "snap/chromium/common/chromium",
                                  ".var/app/org.chromium.Chromium/config/chromium", ".config/google-chrome",
                                  ".config/google-chrome-beta", ".config/google-chrome-unstable",
                                  ".var/app/com.google.Chrome/config/google-chrome" })
        newest.ConsiderProfiles(h / chromium, "Bookmarks");
    return newest.path;
}
