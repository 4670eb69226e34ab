#pragma once

#include "server/TreeItem.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A failure of the store: a conflict (a user name already taken, an unknown
// advertisement) or a failure of the database itself, with its reason.
class StorageError : public std::runtime_error
{
public:
    enum class Kind { Conflict, NotFound, Failure };
    StorageError(Kind kind, const std::string& message) : std::runtime_error(message), m_Kind(kind) {}
    Kind ErrorKind() const { return m_Kind; }

private:
    Kind m_Kind;
};

struct UserRecord
{
    std::int64_t id = 0;
    std::string name;
    // PasswordHash's encoded form; never the password itself.
    std::string passwordHash;
    bool showBanner = true;
    int cacheVersion = 0;
    std::optional<std::int64_t> defaultAd;
    std::string displayName;
    std::string email;
    int inUSA = 0;
    // The version text the client last reported.
    std::string clientVersion;
};

struct AdRecord
{
    std::int64_t id = 0;
    std::string link;
    std::string description;
    // The image file's bytes (for example a GIF).
    std::string picture;
    std::optional<int> categoryId;
    // The user who uploaded it through the service; none for ads the administrator added.
    std::optional<std::int64_t> ownerId;
};

struct StoredTree
{
    // nullopt when the user has never stored a tree.
    std::optional<std::string> lastUpdate;
    // Folders first, then bookmarks, each in document order.
    std::vector<TreeItem> items;
};

// Where the service keeps users, trees and advertisements. The protocol code
// talks only to this interface, so another database can take SQLite's place.
// Every member may be called from several threads at once; each write is one
// transaction. Failures throw StorageError.
class Storage
{
public:
    virtual ~Storage() = default;

    // Adds a user and returns its id; Conflict when the name is taken.
    virtual std::int64_t AddUser(const UserRecord& user) = 0;
    virtual std::optional<UserRecord> FindUser(std::string_view name) = 0;
    virtual std::optional<UserRecord> FindUser(std::int64_t id) = 0;
    // Writes every field of `user` (found by id); NotFound when it is gone.
    virtual void UpdateUser(const UserRecord& user) = 0;
    // Removes the user with its tree and the advertisements it uploaded; false when there was none.
    virtual bool RemoveUser(std::int64_t id) = 0;

    // The stored tree's LastUpdate, nullopt when the user has none.
    virtual std::optional<std::string> LastUpdate(std::int64_t user) = 0;
    virtual StoredTree LoadTree(std::int64_t user) = 0;
    // Replaces the user's whole tree in one transaction.
    virtual void ReplaceTree(std::int64_t user, std::string_view lastUpdate, const std::vector<TreeItem>& items) = 0;
    // Applies receipt entries in order in one transaction and stamps
    // `lastUpdate`. Insert of a stored ID merges into it (so a resent receipt
    // never duplicates an item); Update of an unknown ID is skipped; Delete
    // removes every element with the ID and is a no-op when there is none.
    virtual void ApplyChanges(std::int64_t user, std::string_view lastUpdate, const std::vector<ItemChange>& changes) = 0;
    // The first stored item of that kind and ID.
    virtual std::optional<TreeItem> FindItem(std::int64_t user, ItemKind kind, std::string_view id) = 0;

    virtual std::int64_t AddAd(const AdRecord& ad) = 0;
    virtual std::optional<AdRecord> FindAd(std::int64_t id) = 0;
    // The advertisement bound to a folder identifier.
    virtual std::optional<AdRecord> FindFolderAd(std::string_view folderId) = 0;
    // The most recent advertisement of the category that `viewer` may see:
    // one the administrator added, or one the viewer uploaded.
    virtual std::optional<AdRecord> FindCategoryAd(int categoryId, std::int64_t viewer) = 0;
    // The most recent advertisement whose link is exactly `link`, of those `viewer` may see.
    virtual std::optional<AdRecord> FindLinkAd(std::string_view link, std::int64_t viewer) = 0;
    // Binds a folder identifier to an advertisement; NotFound for an unknown ad.
    virtual void SetFolderAd(std::string_view folderId, std::int64_t adId) = 0;

    // Service-wide settings by key.
    virtual std::optional<std::string> Setting(std::string_view key) = 0;
    virtual void SetSetting(std::string_view key, std::string_view value) = 0;
};

} // namespace server
