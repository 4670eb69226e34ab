/*
 * Tests the BUtil helpers: the data folder path and its override, the user folder taken from
 * XDG_DATA_HOME, the GUID format, version packing, adding a link scheme, creating XML elements
 * along a path, and starting programs. Tests that touch the data folder hold a TempDataFolder, and
 * the first test shows that GetWrenfoldPath returns that folder's path while it lives. The process
 * tests read /proc to see the calling thread's own children and wait on them by polling.
 */
#include "foundation/BException.h"
#include "foundation/BUtil.h"
#include "support/TempDataFolder.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

using testing_support::TempDataFolder;

TEST(BUtil, TheDataFolderIsTheLibrarysFolderUntilMoved)
{
    // The default data folder: it ends in '/' and holds BookmarkTree.xsl.
    std::string own = BUtil::GetWrenfoldPath();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(own + "BookmarkTree.xsl")) << own;
    {
        TempDataFolder folder;
        // While folder lives, GetWrenfoldPath returns its path.
        EXPECT_EQ(BUtil::GetWrenfoldPath(), folder.Path());
    }
    // A path given without a trailing slash gets one appended. Setting an empty path brings back
    // the default.
    BUtil::SetWrenfoldPath("/tmp/without-slash");
    EXPECT_EQ(BUtil::GetWrenfoldPath(), "/tmp/without-slash/");
    BUtil::SetWrenfoldPath("");
    EXPECT_EQ(BUtil::GetWrenfoldPath(), own);
}

TEST(BUtil, UserFolderFollowsTheXdgDataHome)
{
    // getenv may return null, so the value is copied only when set. It is put back at the end so
    // that later tests see the environment unchanged.
    std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(BUtil::GetUserFolderPath(), "/srv/data/Wrenfold/");
    unsetenv("XDG_DATA_HOME");
    std::string home = std::getenv("HOME");
    // With XDG_DATA_HOME unset, the folder falls back to .local/share under HOME.
    EXPECT_EQ(BUtil::GetUserFolderPath(), home + "/.local/share/Wrenfold/");
    if (!saved.empty())
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(BUtil, GuidsAreUpperCaseHexInFiveGroupsAndUnique)
{
    std::set<std::string> seen;
    // 1000 GUIDs must each match the upper-case pattern; the set size then proves they were all
    // distinct.
    for (int i = 0; i < 1000; ++i) {
        std::string id = BUtil::CreateGUID();
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(BUtil, Version2IntPacksDottedVersions)
{
    struct Case { const char* text; int packed; };
    for (const Case& c : { Case { "2.1.15", 2001015 }, Case { "1.2", 1000001 }, Case { "7", 7 }, Case { "", -1 },
                           Case { "1.2.3.4", 1002003 }, Case { "a.b.c", 0 }, Case { "3..9", 3000009 } })
        EXPECT_EQ(BUtil::Version2Int(c.text), c.packed) << c.text;
    // The library's own version packs to 1000000.
    EXPECT_EQ(BUtil::Version2Int(BUtil::GetLocalVersion()), 1000000);
}

TEST(BUtil, PrepareLinkOnlyAddsTheMissingScheme)
{
    struct Case { const char* in; const char* out; };
    for (const Case& c : { Case { "URL=abc", "http://abc" }, Case { "https://x", "https://x" },
                           Case { "http://x", "http://x" }, Case { "ms-help://x", "ms-help://x" },
                           Case { "HTTP://x", "http://HTTP://x" }, Case { "ftp://x", "http://ftp://x" },
                           Case { "", "http://" }, Case { " www.x.org ", "http:// www.x.org " } })
        EXPECT_EQ(BUtil::PrepareLink(c.in), c.out) << c.in;
}

TEST(BUtil, CreateNodeCreatesMissingStepsOnce)
{
    TempDataFolder folder;
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml("<A/>"));
    // Walks //A/B/C from the existing root A and creates B and C beneath it.
    xml::Node c = BUtil::CreateNode(&doc, "//A/B/C");
    EXPECT_EQ(c.Name(), "C");
    EXPECT_EQ(doc.Xml(), "<A><B><C/></B></A>\n");
    // Repeating the call, even with a trailing slash, returns the same C node and adds nothing.
    EXPECT_EQ(BUtil::CreateNode(&doc, "//A/B/C"), c);
    EXPECT_EQ(BUtil::CreateNode(&doc, "//A/B/C/"), c);
    EXPECT_EQ(doc.Xml(), "<A><B><C/></B></A>\n");
    EXPECT_EQ(BUtil::CreateNode(&doc, "//A"), doc.Root());
    // An empty path or a null document gives a null node instead of throwing.
    EXPECT_FALSE(BUtil::CreateNode(&doc, ""));
    EXPECT_FALSE(BUtil::CreateNode(nullptr, "//A"));
}

TEST(BUtil, CreateNodeFailsWhenTheRootStepIsMissingOrANameIsInvalid)
{
    TempDataFolder folder;
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml("<A/>"));
    // A first step that is not the root throws xml::Error.
    EXPECT_THROW(BUtil::CreateNode(&doc, "//Z/B"), xml::Error);
    try {
        BUtil::CreateNode(&doc, "//A/in valid");
        FAIL() << "an invalid element name was created";
    } catch (const BException& ex) {
        EXPECT_EQ(ex.Message(), "Unable to create new element: in valid");
    }
    // Neither failure left a partly built path in the document.
    EXPECT_EQ(doc.Xml(), "<A/>\n");
}

TEST(BUtil, CreateProcessStartsWithoutAShellAndWaitsWhenAsked)
{
    TempDataFolder folder;
    // A shell would split this into two commands; one argument must stay one file name.
    std::string marker = folder.File("ran; echo $(id) > injected");
    // The third argument asks the call to wait. A started program gives a non-zero result, and a
    // program that does not exist gives 0.
    EXPECT_NE(BUtil::CreateProcessW("/usr/bin/touch", { marker }, 1), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(BUtil::CreateProcessW(folder.File("no-such-program"), {}, 1), 0);
}

namespace {

// The children of the calling thread, zombies included, as the kernel lists them.
std::vector<pid_t> OwnChildren()
{
    // Reads the children file of this thread's task, which lists one pid per entry, zombies
    // included.
    std::ifstream childrenFile("/proc/self/task/" + std::to_string(gettid()) + "/children");
    std::vector<pid_t> children;
    for (pid_t pid = 0; childrenFile >> pid;)
        children.push_back(pid);
    return children;
}

// The state letter of `pid` in /proc ('Z' for a zombie), or 0 once it is gone.
char ProcessState(pid_t pid)
{
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(statFile, line))
        return 0;
    // The state letter sits two characters after the ')' that ends the command name. rfind is used
    // because the name itself may contain ')'. For example, in "42 (sleep) S ..." the letter is
    // 'S'.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

bool Eventually(const std::function<bool()>& done)
{
    // Polls up to 1000 times at 10 ms each, about ten seconds, then checks once more so the result
    // reflects the final state.
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

// Regression: a program started without waiting stayed a zombie for as long
// as the host ran, since nobody collected its exit.
TEST(BUtil, AProgramStartedWithoutWaitingRunsOnAndIsReapedOnceItEnds)
{
    // With no children at the start, the single child counted below must be the program just
    // started.
    ASSERT_TRUE(OwnChildren().empty());
    // The call returns while the program still runs.
    EXPECT_NE(BUtil::CreateProcessW("/bin/sleep", { "300" }, 0), 0);
    const std::vector<pid_t> running = OwnChildren();
    ASSERT_EQ(running.size(), 1u);
    // A live state shows the call did not wait for sleep to finish.
    const char state = ProcessState(running[0]);
    EXPECT_TRUE(state != 0 && state != 'Z') << "the program already ended: " << state;
    kill(running[0], SIGKILL);
    // After the kill, the pid must disappear from /proc altogether. A zombie would keep a 'Z'
    // entry there until its exit is collected.
    EXPECT_TRUE(Eventually([&] { return ProcessState(running[0]) == 0; })) << "left as a zombie";

    // Programs that end at once leave nothing behind either.
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(BUtil::CreateProcessW("/bin/true", {}, 0), 0);
    // Eight short-lived programs started without waiting must all be collected as well.
    EXPECT_TRUE(Eventually([] { return OwnChildren().empty(); })) << OwnChildren().size() << " zombies";
}
