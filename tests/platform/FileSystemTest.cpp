#include "foundation/BConfig.h"
#include "platform/FileSystem.h"
#include "support/TempDataFolder.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using testing_support::TempDataFolder;

namespace {

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the process umask for one test and puts the old one back.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_Old(::umask(mask)) {}
    ~Umask() { ::umask(m_Old); }

private:
    mode_t m_Old;
};

void MakeOld(const std::string& path)
{
    const utimbuf times { std::time(nullptr) - 3600, std::time(nullptr) - 3600 };
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

} // namespace

// Regression: every atomic write set the umask to 0 and back, so files another
// thread created meanwhile came out world-writable; saving Config.xml turned
// its 0600 into 0644, exposing the token.
TEST(AtomicFiles, ConfigStaysPrivateAfterEveryKindOfSaveWhileAnotherThreadCreatesFiles)
{
    TempDataFolder folder;
    const Umask mask(022);
    std::filesystem::remove(folder.File("Config.xml"));

    std::atomic<bool> stop { false };
    std::atomic<int> created { 0 };
    std::atomic<int> wrongModes { 0 };
    std::thread other([&] {
        for (int i = 0; !stop; ++i) {
            const std::string plain = folder.File("other-" + std::to_string(i % 8));
            const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd >= 0)
                ::close(fd);
            const std::string atomic = folder.File("atomic-" + std::to_string(i % 8) + ".xml");
            std::filesystem::remove(atomic);
            platform::WriteFileAtomically(atomic, "<a/>");
            if (ModeOf(plain) != 0644 || ModeOf(atomic) != 0644)
                ++wrongModes;
            std::filesystem::remove(plain);
            ++created;
        }
    });

    const std::string config = folder.File("Config.xml");
    for (int round = 0; round < 50; ++round) {
        std::filesystem::remove(config);
        xml::Document fresh;
        ASSERT_TRUE(fresh.LoadXml("<WrenfoldConfig><LastSettings/><Options><Security><Token>t</Token></Security>"
                                  "</Options></WrenfoldConfig>"));
        fresh.Save(config, platform::FileAccess::Private);
        EXPECT_EQ(ModeOf(config), 0600u) << "created";
        BConfig settings;
        settings.Options("Security/Token", "tok-" + std::to_string(round));
        settings.Save();
        EXPECT_EQ(ModeOf(config), 0600u) << "saved";
        EXPECT_EQ(settings.LastSetting("Dialog/Width" + std::to_string(round)), "");
        EXPECT_EQ(ModeOf(config), 0600u) << "saved by reading a missing setting";
    }
    // A mode the user chose is kept.
    ASSERT_EQ(::chmod(config.c_str(), 0640), 0);
    BConfig().Save();
    EXPECT_EQ(ModeOf(config), 0640u);

    while (created < 50)
        std::this_thread::yield();
    stop = true;
    other.join();
    EXPECT_EQ(wrongModes, 0);
    EXPECT_EQ(::umask(022), 022u) << "the umask is untouched";
}

TEST(AtomicFiles, AnExistingFileKeepsItsModeAndANewOneFollowsTheUmask)
{
    TempDataFolder folder;
    const Umask mask(027);
    const std::string path = folder.File("BookmarkTree.xml");
    platform::WriteFileAtomically(path, "<new/>");
    EXPECT_EQ(ModeOf(path), 0640u);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    platform::WriteFileAtomically(path, "<again/>");
    EXPECT_EQ(ModeOf(path), 0604u);
    EXPECT_EQ(folder.Read("BookmarkTree.xml"), "<again/>");
}

// A write that puts a credential into a file takes away what group and others
// may do, and keeps what the owner may.
TEST(AtomicFiles, AnOwnerOnlyWriteLeavesTheFileToItsOwner)
{
    TempDataFolder folder;
    const Umask mask(022);
    const std::string path = folder.File("Config.xml");
    const std::pair<unsigned, unsigned> cases[] = { { 0644, 0600 }, { 0666, 0600 }, { 0600, 0600 }, { 0640, 0600 }, { 0400, 0400 } };
    for (const auto& [before, after] : cases) {
        ASSERT_EQ(::chmod(path.c_str(), before), 0);
        platform::WriteFileAtomically(path, "<WrenfoldConfig/>", platform::FileAccess::OwnerOnly);
        EXPECT_EQ(ModeOf(path), after) << std::oct << before;
    }
    std::filesystem::remove(path);
    platform::WriteFileAtomically(path, "<WrenfoldConfig/>", platform::FileAccess::OwnerOnly);
    EXPECT_EQ(ModeOf(path), 0600u) << "created";
}

// Regression: a symlinked file was replaced by a plain file, cutting the link.
TEST(AtomicFiles, ASymlinkedFileIsWrittenThroughAndTheLinkStays)
{
    TempDataFolder folder;
    std::filesystem::create_directory(folder.File("elsewhere"));
    const std::string target = folder.File("elsewhere/Config.xml");
    folder.Write("elsewhere/Config.xml", "<old/>");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string link = folder.File("Config.xml");
    std::filesystem::remove(link);
    std::filesystem::create_symlink("elsewhere/Config.xml", link);
    // A chain of links is followed to its end.
    std::filesystem::create_symlink("Config.xml", folder.File("Second.xml"));

    platform::WriteFileAtomically(folder.File("Second.xml"), "<new/>", platform::FileAccess::Private);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("Second.xml")));
    EXPECT_EQ(folder.Read("elsewhere/Config.xml"), "<new/>");
    EXPECT_EQ(ModeOf(target), 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("elsewhere")))
        EXPECT_EQ(entry.path().filename(), "Config.xml") << "no temporary file is left";
}

// Regression: temporary files of writes a kill cut short stayed for ever.
TEST(AtomicFiles, StaleTemporaryFilesOfAKilledWriteAreRemoved)
{
    TempDataFolder folder;
    const std::string path = folder.File("BookmarkTree.xml");
    struct Case { const char* name; bool old; bool locked; bool removed; };
    const Case cases[] = {
        { "BookmarkTree.xml.Ab3dE9", true, false, true },   // left by a kill
        { "BookmarkTree.xml.zZ09yY", false, false, false }, // a write that may be going on now
        { "BookmarkTree.xml.Qw7rT1", true, true, false },   // a slow write that is still going on
        { "BookmarkTree.xml.bak", true, false, false },     // not ours
        { "BookmarkTree.xml.Ab3dE9x", true, false, false },
        { "ReceiptTree.xml.Ab3dE9", true, false, false },   // another file's, cleaned when that one is written
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        folder.Write(c.name, "partial");
        if (c.old)
            MakeOld(folder.File(c.name));
        if (c.locked) {
            locks.push_back(::open(folder.File(c.name).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
        }
    }
    platform::WriteFileAtomically(path, "<tree/>");
    for (const Case& c : cases)
        EXPECT_EQ(folder.Exists(c.name), !c.removed) << c.name;
    EXPECT_EQ(folder.Read("BookmarkTree.xml"), "<tree/>");
    for (int fd : locks)
        ::close(fd);
}
