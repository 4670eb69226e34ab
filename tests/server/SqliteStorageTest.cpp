/*
 * Runs every Storage operation against the store that TestDatabase opens in a fresh temporary
 * folder. The fixture keeps the store alive through a shared pointer and gives tests a plain
 * reference to it. Most tests create users through User() and then check one rule: text is stored
 * exactly as given, duplicate names conflict, fields survive a round trip, receipts are applied by
 * merging, removal cascades, writes can run concurrently, folder ads need a real ad, and a second
 * store on the same database sees the data. The journal-mode check applies only to SQLite stores.
 */
#include "server/SqliteStorage.h"

#include "support/TempDataFolder.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace server {
namespace {

class SqliteStorageTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order. The database needs the folder's path, the
    // store needs the database, and the reference needs the store, so reordering these four would
    // read members that are not yet constructed.
    testing_support::TempDataFolder m_Folder;
    // SQLite, or PostgreSQL when the suite runs on it: the cases hold for every store.
    testing_support::TestDatabase m_Database{ m_Folder.Path() };
    std::shared_ptr<Storage> m_Store = m_Database.Open();
    Storage& m_Storage = *m_Store;

    // Sets only the name and a placeholder hash and returns the new id from AddUser. A taken name
    // makes AddUser throw StorageError, which later tests catch.
    std::int64_t User(const std::string& name)
    {
        UserRecord user;
        user.name = name;
        user.passwordHash = "hash";
        return m_Storage.AddUser(user);
    }
};

TEST_F(SqliteStorageTest, TheDatabaseRunsInWalMode)
{
    // dynamic_cast yields nullptr when the suite runs on another store, so the test skips rather
    // than fails.
    auto* sqlite = dynamic_cast<SqliteStorage*>(&m_Storage);
    if (sqlite == nullptr)
        GTEST_SKIP() << "a SQLite matter";
    EXPECT_EQ(sqlite->JournalMode(), "wal");
}

// Regression: outside text must reach SQL as a bound value, never as SQL text.
TEST_F(SqliteStorageTest, TextThatLooksLikeSqlIsStoredVerbatim)
{
    // The names hold a single quote, a closed statement followed by a comment, a double quote, and
    // the LIKE wildcards % and _ with a backslash.
    const std::vector<std::string> names = { "o'brien", "x'); DROP TABLE users; --", "\" OR 1=1 --", "a%_\\" };
    for (const std::string& name : names)
        User(name);
    for (const std::string& name : names) {
        std::optional<UserRecord> found = m_Storage.FindUser(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->name, name);
    }
    // "%" must not match any stored name, so lookups compare names exactly and do not treat them
    // as patterns.
    EXPECT_FALSE(m_Storage.FindUser("%"));
    m_Storage.SetSetting("k'; DELETE FROM settings; --", "v'");
    EXPECT_EQ(m_Storage.Setting("k'; DELETE FROM settings; --"), "v'");
}

TEST_F(SqliteStorageTest, ATakenNameIsAConflict)
{
    User("alice");
    try {
        User("alice");
        FAIL() << "no conflict";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.ErrorKind(), StorageError::Kind::Conflict);
    }
}

TEST_F(SqliteStorageTest, EveryUserFieldSurvivesAnUpdate)
{
    // The picture is built with an explicit length of 3 because it starts with a NUL byte, and a C
    // string would end there.
    std::int64_t ad = m_Storage.AddAd(AdRecord{ 0, "l", "d", std::string("\0\1\2", 3), 4, std::nullopt });
    // This passes the new id, not a name, to FindUser and takes the full record back.
    UserRecord user = *m_Storage.FindUser(User("alice"));
    user.showBanner = false;
    // A negative value checks that the sign is kept.
    user.cacheVersion = -3;
    user.defaultAd = ad;
    user.displayName = "Alice";
    user.email = "a@x";
    user.inUSA = 1;
    user.clientVersion = "1.2.3";
    m_Storage.UpdateUser(user);
    UserRecord read = *m_Storage.FindUser("alice");
    EXPECT_EQ(read.showBanner, false);
    EXPECT_EQ(read.cacheVersion, -3);
    EXPECT_EQ(read.defaultAd, ad);
    EXPECT_EQ(read.displayName, "Alice");
    EXPECT_EQ(read.email, "a@x");
    EXPECT_EQ(read.inUSA, 1);
    EXPECT_EQ(read.clientVersion, "1.2.3");
    // The picture comes back with all three bytes, including the NUL.
    EXPECT_EQ(m_Storage.FindAd(ad)->picture, std::string("\0\1\2", 3));
}

TEST_F(SqliteStorageTest, ApplyChangesFollowsTheReceiptRules)
{
    std::int64_t user = User("alice");
    // The starting tree holds bookmark A and two bookmarks that share ID "D".
    m_Storage.ReplaceTree(user, "d0", { { ItemKind::Bookmark, { { "ID", "A" }, { "Name", "a" } } },
                                        { ItemKind::Bookmark, { { "ID", "D" }, { "Name", "first" } } },
                                        { ItemKind::Bookmark, { { "ID", "D" }, { "Name", "second" } } } });
    // Inserting bookmark A again merges Link into the existing A instead of adding a row. Updating
    // the unknown GHOST changes nothing. Deleting D removes both D rows. Inserting folder A is
    // allowed because kinds keep separate IDs, and its empty ParentID is dropped. The result is 2
    // items.
    m_Storage.ApplyChanges(user, "d1",
                           { { ItemKind::Bookmark, ChangeAction::Insert, "A", { { "ID", "A" }, { "Link", "l" } } },
                             { ItemKind::Bookmark, ChangeAction::Update, "GHOST", { { "ID", "GHOST" }, { "Name", "g" } } },
                             { ItemKind::Bookmark, ChangeAction::Delete, "D", { { "ID", "D" } } },
                             { ItemKind::Folder, ChangeAction::Insert, "A", { { "ID", "A" }, { "ParentID", "" } } } });
    StoredTree tree = m_Storage.LoadTree(user);
    EXPECT_EQ(tree.lastUpdate, "d1");
    ASSERT_EQ(tree.items.size(), 2u);
    // Folders are listed before bookmarks, and the folder has no ParentID attribute left.
    EXPECT_EQ(tree.items[0], (TreeItem{ ItemKind::Folder, { { "ID", "A" } } }));
    EXPECT_EQ(tree.items[1], (TreeItem{ ItemKind::Bookmark, { { "ID", "A" }, { "Name", "a" }, { "Link", "l" } } }));
}

TEST_F(SqliteStorageTest, RemovingAUserRemovesItsTree)
{
    std::int64_t user = User("alice");
    m_Storage.ReplaceTree(user, "d", { { ItemKind::Folder, { { "ID", "F" } } } });
    // The first removal reports true and the second reports false, because the user is already
    // gone. Its last-update stamp and tree go with it.
    EXPECT_TRUE(m_Storage.RemoveUser(user));
    EXPECT_FALSE(m_Storage.RemoveUser(user));
    EXPECT_FALSE(m_Storage.LastUpdate(user));
    EXPECT_TRUE(m_Storage.LoadTree(user).items.empty());
}

TEST_F(SqliteStorageTest, ConcurrentWritersAndReadersAllLand)
{
    std::int64_t user = User("alice");
    std::vector<std::thread> threads;
    // 4 threads each insert 50 bookmarks and read the tree between writes, so 4 × 50 = 200 items
    // must be present at the end.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // IDs such as "2-17" are unique per thread and iteration, so no insert merges into
                // another.
                std::string id = std::to_string(t) + "-" + std::to_string(i);
                m_Storage.ApplyChanges(user, "d", { { ItemKind::Bookmark, ChangeAction::Insert, id, { { "ID", id } } } });
                m_Storage.LoadTree(user);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_Storage.LoadTree(user).items.size(), 200u);
}

// Writes that meet in one group commit: a failing one is rolled back alone.
TEST_F(SqliteStorageTest, AFailingWriteAmongConcurrentOnesFailsAlone)
{
    // Both counters are atomic because all eight threads increment them.
    std::atomic<int> conflicts{ 0 };
    std::atomic<int> taken{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                try {
                    // All 8 threads try the same name in each round, and exactly one succeeds.
                    // Over 10 rounds that gives 10 taken and 8 × 10 − 10 = 70 conflicts.
                    User("shared" + std::to_string(round));
                    ++taken;
                } catch (const StorageError& error) {
                    EXPECT_EQ(error.ErrorKind(), StorageError::Kind::Conflict);
                    ++conflicts;
                }
                // Each thread's own name is unique, so it must succeed even when it lands next to
                // a failing insert.
                User("own" + std::to_string(t) + "-" + std::to_string(round));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(taken, 10);
    EXPECT_EQ(conflicts, 70);
    for (int t = 0; t < 8; ++t)
        for (int round = 0; round < 10; ++round)
            EXPECT_TRUE(m_Storage.FindUser("own" + std::to_string(t) + "-" + std::to_string(round)));
}

TEST_F(SqliteStorageTest, AFolderAdNeedsAnExistingAd)
{
    // No ad with id 99 exists, so the link is refused.
    EXPECT_THROW(m_Storage.SetFolderAd("F", 99), StorageError);
    std::int64_t first = m_Storage.AddAd(AdRecord{ 0, "l1", "d1", "p", std::nullopt, std::nullopt });
    std::int64_t second = m_Storage.AddAd(AdRecord{ 0, "l2", "d2", "p", std::nullopt, std::nullopt });
    m_Storage.SetFolderAd("F", first);
    // Setting the folder's ad a second time replaces the first link instead of conflicting.
    m_Storage.SetFolderAd("F", second);
    EXPECT_EQ(m_Storage.FindFolderAd("F")->id, second);
    EXPECT_FALSE(m_Storage.FindFolderAd("G"));
}

TEST_F(SqliteStorageTest, ASecondStoreOnTheSameFileSeesTheData)
{
    User("alice");
    // Opens a second store on the same database while the first is still open.
    std::shared_ptr<Storage> again = m_Database.Open();
    EXPECT_TRUE(again->FindUser("alice"));
}

} // namespace
} // namespace server
