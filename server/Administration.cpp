/*
 * Carries out operator commands: it checks the input, then changes the store through Storage.
 * Refusals are thrown as AdministrationError, and other Storage errors pass through. Passwords are
 * stored only as PasswordHash results, and tokens come from an Authenticator built over the same
 * storage and cipher. SeedDemo combines the other commands: it creates or renews the demo user,
 * replaces its tree with fixed items, adds a GIF advertisement bound to the News folder through
 * AddAd, then reads the user again to make that advertisement its default.
 */
#include "server/Administration.h"

#include "server/DemoGif.h"
#include "server/PasswordHash.h"
#include "server/TextRules.h"
#include "server/ZavurirService.h"

#include <openssl/rand.h>

namespace server {
namespace {

// Must match the 4096 written in CheckText's message.
constexpr std::size_t kMaxText = 4096;

void CheckText(const char* what, const std::string& text)
{
    // IsXmlText decides what counts as acceptable text; an overlong text is refused before it is
    // scanned.
    if (text.size() > kMaxText || !IsXmlText(text))
        throw AdministrationError(std::string(what) + " must be at most 4096 bytes of UTF-8 text without control characters");
}

std::string RandomPassword()
{
    // The 12 random bytes become 24 lowercase hex characters, high nibble first; for example, byte
    // 0xA7 gives "a7".
    unsigned char bytes[12];
    // RAND_bytes returns 1 only on success; anything else throws instead of building a password
    // from bytes that may not be random.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a password");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string password;
    for (unsigned char b : bytes) {
        password += kHex[b >> 4];
        password += kHex[b & 15];
    }
    return password;
}

// Attributes go in the order ID, Name, optional ParentID, UserID 0, UIOrder; an empty parent
// leaves out ParentID and so marks a top-level folder.
TreeItem Folder(const std::string& id, const std::string& name, const std::string& parent, int order)
{
    TreeItem item{ ItemKind::Folder, { { "ID", id }, { "Name", name } } };
    if (!parent.empty())
        item.attributes.emplace_back("ParentID", parent);
    item.attributes.emplace_back("UserID", "0");
    item.attributes.emplace_back("UIOrder", std::to_string(order));
    return item;
}

// Same leading attributes as Folder, followed by Link, Description and CategoryID 0.
TreeItem Bookmark(const std::string& id, const std::string& name, const std::string& parent, int order,
                  const std::string& link, const std::string& description)
{
    TreeItem item{ ItemKind::Bookmark, { { "ID", id }, { "Name", name } } };
    if (!parent.empty())
        item.attributes.emplace_back("ParentID", parent);
    item.attributes.emplace_back("UserID", "0");
    item.attributes.emplace_back("UIOrder", std::to_string(order));
    item.attributes.emplace_back("Link", link);
    item.attributes.emplace_back("Description", description);
    item.attributes.emplace_back("CategoryID", "0");
    return item;
}

} // namespace

// The Authenticator shares the storage and cipher, so the tokens it makes here are sealed with the
// same cipher it later opens them with.
Administration::Administration(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher)
    : m_Storage(storage), m_Cipher(cipher), m_Auth(storage, cipher)
{
}

UserRecord Administration::RequireUser(const std::string& name)
{
    std::optional<UserRecord> user = m_Storage->FindUser(name);
    if (!user)
        throw AdministrationError("no user named '" + name + "'");
    return *user;
}

std::string Administration::AddUser(const std::string& name, const std::string& password)
{
    if (!IsValidUserName(name))
        throw AdministrationError("a user name is 1 to 64 bytes of UTF-8 without blanks or control characters");
    if (password.empty() || password.size() > 1024 || !IsValidUtf8(password))
        throw AdministrationError("a password is 1 to 1024 bytes of UTF-8");
    UserRecord user;
    user.name = name;
    user.passwordHash = PasswordHash::Create(password);
    // A Conflict from storage means the name already exists and becomes an operator message; any
    // other StorageError is rethrown unchanged.
    try {
        m_Storage->AddUser(user);
    } catch (const StorageError& error) {
        if (error.ErrorKind() == StorageError::Kind::Conflict)
            throw AdministrationError("the user name '" + name + "' is taken");
        throw;
    }
    // The token seals the name and the plain password together, so the client can sign in without
    // the password being stored.
    return m_Auth.MakeToken(name, password);
}

std::int64_t Administration::AddAd(const std::string& picture, const std::string& link, const std::string& description,
                                   const std::optional<std::string>& folderId, std::optional<int> categoryId)
{
    // The picture is taken as raw bytes; only emptiness is checked.
    if (picture.empty())
        throw AdministrationError("the picture is empty");
    CheckText("The link", link);
    CheckText("The description", description);
    if (folderId)
        CheckText("The folder id", *folderId);
    // Id 0 goes in; the id used afterwards is the one Storage::AddAd returns.
    AdRecord ad{ 0, link, description, picture, categoryId, std::nullopt };
    std::int64_t id = m_Storage->AddAd(ad);
    // An empty folder id passes CheckText but binds nothing.
    if (folderId && !folderId->empty())
        m_Storage->SetFolderAd(*folderId, id);
    return id;
}

void Administration::SetUser(const std::string& name, std::optional<bool> showBanner, std::optional<int> cacheVersion,
                             std::optional<std::int64_t> defaultAd)
{
    // Reads the whole record, changes only the given fields and writes it back whole; a default ad
    // is checked to exist before it is set.
    UserRecord user = RequireUser(name);
    if (showBanner)
        user.showBanner = *showBanner;
    if (cacheVersion)
        user.cacheVersion = *cacheVersion;
    if (defaultAd) {
        if (!m_Storage->FindAd(*defaultAd))
            throw AdministrationError("no advertisement with id " + std::to_string(*defaultAd));
        user.defaultAd = *defaultAd;
    }
    m_Storage->UpdateUser(user);
}

void Administration::SetServiceVersion(const std::string& version)
{
    // The 64-byte limit is checked first and is tighter than CheckText's 4096, so it is the limit
    // that applies.
    if (version.empty() || version.size() > 64)
        throw AdministrationError("a version is 1 to 64 characters");
    CheckText("The version", version);
    m_Storage->SetSetting(ZavurirService::kServiceVersionKey, version);
}

Administration::Demo Administration::SeedDemo()
{
    const std::string name = "demo";
    const std::string password = RandomPassword();
    // Renewing keeps the existing record and id and replaces only the password hash.
    std::optional<UserRecord> user = m_Storage->FindUser(name);
    if (user) {
        user->passwordHash = PasswordHash::Create(password);
        m_Storage->UpdateUser(*user);
    } else {
        UserRecord fresh;
        fresh.name = name;
        fresh.passwordHash = PasswordHash::Create(password);
        // A new user takes the id Storage::AddUser returns, which ReplaceTree below needs.
        fresh.id = m_Storage->AddUser(fresh);
        user = fresh;
    }

    // These fixed ids link the items: Reference sits under Tools, each bookmark names its folder
    // through ParentID, and UIOrder counts within each parent.
    const std::string news = "6F1D2C3A-0B1E-4C5D-8E9F-A0B1C2D3E4F5";
    const std::string tools = "7A2E3D4B-1C2F-4D6E-9FA0-B1C2D3E4F5A6";
    const std::string reference = "8B3F4E5C-2D3A-4E7F-A0B1-C2D3E4F5A6B7";
    std::vector<TreeItem> items = {
        Folder(news, "News", "", 0),
        Folder(tools, "Tools", "", 1),
        Folder(reference, "Reference", tools, 0),
        Bookmark("9C4A5F6D-3E4B-4F8A-B1C2-D3E4F5A6B7C8", "Debian", "", 2, "https://www.debian.org/", "The universal operating system"),
        Bookmark("AD5B6A7E-4F5C-4A9B-C2D3-E4F5A6B7C8D9", "LWN", news, 0, "https://lwn.net/", "Linux and free software news"),
        Bookmark("BE6C7B8F-5A6D-4BAC-D3E4-F5A6B7C8D9EA", "SQLite", reference, 0, "https://sqlite.org/", "The database in one file"),
        Bookmark("CF7D8C9A-6B7E-4CBD-E4F5-A6B7C8D9EAFB", "libxml2", reference, 1, "https://gitlab.gnome.org/GNOME/libxml2",
                 "XML parser and toolkit"),
    };
    m_Storage->ReplaceTree(user->id, NowText(), items);

    // Going through AddAd applies the same text checks and binds the advertisement to the News
    // folder.
    std::int64_t ad = AddAd(DemoGif::Make(), "https://www.debian.org/", "Larkspur demo advertisement", news);
    // The user is read again after the tree and advertisement are stored, so the update starts
    // from the current stored record.
    user = RequireUser(name);
    user->defaultAd = ad;
    user->showBanner = true;
    m_Storage->UpdateUser(*user);
    // The random password itself is not returned; only the token carries it.
    return Demo{ name, m_Auth.MakeToken(name, password) };
}

} // namespace server
