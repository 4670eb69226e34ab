/*
 * Runs the larkspur program as a child process against a ReferenceService, with a separate service
 * folder and scratch folder for each test. Run prepends --data, so the program keeps its settings,
 * tree and receipts under the fixture's data path. Changing `data` points later runs at another
 * folder, which after Start shows what the service holds. The exit codes checked are 0 for
 * success, 1 for a failure, 2 for wrong usage and 3 when an edit was saved locally but not sent.
 * The large-import test reads the service's storage directly.
 */
#include "support/HostProcess.h"
#include "support/ReferenceService.h"
#include "support/TempDataFolder.h"
#include "xml/Document.h"

#include "server/Storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using testing_support::ProcessResult;
using testing_support::ReferenceService;
using testing_support::RunLarkspur;
using testing_support::TempDataFolder;

namespace {

// Drops trailing newlines and spaces, so a printed ID can be passed back as an argument.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

class LarkspurCommands : public ::testing::Test
{
protected:
    // Members initialise in declaration order: the service needs its folder, the token needs the
    // service, and data needs scratch.
    TempDataFolder serviceFolder;
    ReferenceService service { serviceFolder.Path() };
    std::string token = service.AddUser("alice");
    TempDataFolder scratch;
    std::string data = scratch.Path() + "data";

    ProcessResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), { "--data", data });
        return RunLarkspur(scratch, std::move(args));
    }

    // init and sync, as a user starts.
    void Start()
    {
        ASSERT_EQ(Run({ "init", "--endpoint", service.Url(), "--token", token }).exitCode, 0);
        ProcessResult sync = Run({ "sync" });
        ASSERT_EQ(sync.exitCode, 0) << sync.err;
    }

    std::string ListJson() { return Run({ "list", "--json" }).out; }
};

} // namespace

TEST_F(LarkspurCommands, InitWritesPrivateSettingsAndRefusesToOverwrite)
{
    // The token holds XML special characters, to check that they are escaped on writing and read
    // back intact.
    ProcessResult init = Run({ "init", "--endpoint", service.Url(), "--token", "tok<&>en" });
    ASSERT_EQ(init.exitCode, 0) << init.err;
    xml::Document config;
    ASSERT_TRUE(config.Load(data + "/Config.xml"));
    EXPECT_EQ(config.SelectSingleNode("//Options/Security/Token").Text(), "tok<&>en");
    EXPECT_EQ(config.SelectSingleNode("//Options/Service/Url").Text(), service.Url());
    EXPECT_TRUE(std::filesystem::exists(data + "/BookmarkTree.xsl"));
    struct stat info {};
    ASSERT_EQ(stat((data + "/Config.xml").c_str(), &info), 0);
    // Config.xml holds the token, and only its owner can read and write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ProcessResult again = Run({ "init", "--endpoint", "http://other/", "--token", "t" });
    EXPECT_EQ(again.exitCode, 1);
    // A second init without --force fails and names the option.
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    ASSERT_EQ(Run({ "init", "--endpoint", "https://other/", "--token", "t", "--ca-file", scratch.Path() + "ca.pem", "--force" }).exitCode, 0);
    ASSERT_EQ(stat((data + "/Config.xml").c_str(), &info), 0);
    // Replacing the file with --force keeps the same permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "replaced, still private";
    ASSERT_TRUE(config.Load(data + "/Config.xml"));
    EXPECT_EQ(config.SelectSingleNode("//Options/Service/CaFile").Text(), scratch.Path() + "ca.pem");
    // Without --endpoint, init is a usage error.
    EXPECT_EQ(Run({ "init", "--token", "t" }).exitCode, 2);
}

TEST_F(LarkspurCommands, EditsAreSavedSentAndListed)
{
    Start();
    ProcessResult mkdir = Run({ "mkdir", "Work" });
    ASSERT_EQ(mkdir.exitCode, 0) << mkdir.err;
    const std::string folder = Trimmed(mkdir.out);
    ProcessResult add = Run({ "add", "example.org/a", "--name", "A & B", "--description", "d", "--folder", folder });
    ASSERT_EQ(add.exitCode, 0) << add.err;
    const std::string bookmark = Trimmed(add.out);
    // Rename and move take the IDs that mkdir and add printed.
    ASSERT_EQ(Run({ "rename", folder, "Job" }).exitCode, 0);
    ASSERT_EQ(Run({ "move", bookmark, "--root" }).exitCode, 0);

    EXPECT_EQ(ListJson(),
              "{\"folders\":[{\"id\":\"" + folder + "\",\"name\":\"Job\",\"children\":{\"folders\":[],\"bookmarks\":[]}}],"
              "\"bookmarks\":[{\"id\":\"" + bookmark + "\",\"name\":\"A & B\",\"link\":\"http://example.org/a\","
              "\"description\":\"d\"}]}\n");
    ProcessResult list = Run({ "list" });
    // The plain listing shows folders in brackets and bookmarks with their link in angle brackets,
    // each followed by its ID.
    EXPECT_EQ(list.out, "[Job] " + folder + "\nA & B <http://example.org/a> " + bookmark + "\n");

    ASSERT_EQ(Run({ "rm", bookmark }).exitCode, 0);
    // Another data folder sees what the service received.
    data = scratch.Path() + "other";
    Start();
    EXPECT_EQ(Run({ "list" }).out, "[Job] " + folder + "\n");
}

TEST_F(LarkspurCommands, BadInputFailsWithAMessageAndNothingChanges)
{
    // Before init there is no tree, so list fails. sync without a configuration fails with the
    // program's prefix.
    EXPECT_EQ(Run({ "list" }).exitCode, 1) << "no tree yet";
    ProcessResult noConfig = Run({ "sync" });
    EXPECT_EQ(noConfig.exitCode, 1);
    EXPECT_NE(noConfig.err.find("larkspur: "), std::string::npos);

    Start();
    std::string before = ListJson();
    struct Case { std::vector<std::string> args; int exitCode; const char* message; };
    for (const Case& c : {
             // Unknown IDs and a missing file fail with status 1; the quoted ID is matched as
             // plain text. A move without a destination and an unknown command are usage errors
             // with status 2.
             Case { { "rename", "NO-SUCH-ID", "x" }, 1, "no folder or bookmark with ID NO-SUCH-ID" },
             Case { { "rm", "x' or '1'='1" }, 1, "no folder or bookmark with ID" },
             Case { { "add", "http://x", "--folder", "NO-SUCH-FOLDER" }, 1, "no folder with ID NO-SUCH-FOLDER" },
             Case { { "move", "X" }, 2, "either --parent ID or --root" },
             Case { { "frobnicate" }, 2, "unknown command 'frobnicate'" },
             Case { { "import-html", "/no/such/file.html" }, 1, "/no/such/file.html" },
         }) {
        ProcessResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.front() << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // None of the failed commands changed the tree.
    EXPECT_EQ(ListJson(), before);
}

TEST_F(LarkspurCommands, AFolderCannotMoveIntoItsOwnSubfolder)
{
    Start();
    const std::string outer = Trimmed(Run({ "mkdir", "Outer" }).out);
    const std::string inner = Trimmed(Run({ "mkdir", "Inner", "--parent", outer }).out);
    ProcessResult move = Run({ "move", outer, "--parent", inner });
    // Moving Outer under its own child is refused with status 1.
    EXPECT_EQ(move.exitCode, 1);
    EXPECT_NE(move.err.find("cannot move into itself"), std::string::npos) << move.err;
}

// Regression: applying a receipt was quadratic in its size, so a 100,000-item
// import was never answered within the client's wait and could never be synced.
TEST_F(LarkspurCommands, AHundredThousandBookmarkImportIsPushedWhole)
{
    Start();
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int i = 0; i < 100000; ++i)
        html += "<DT><A HREF=\"https://example.org/" + std::to_string(i) + "\">Site " + std::to_string(i) + "</A>\n";
    html += "</DL><p>\n";
    scratch.Write("many.html", html);
    // With the service down, the import is saved locally and exits 3, which leaves the whole
    // receipt for push.
    service.Stop();
    ProcessResult import = Run({ "import-html", scratch.File("many.html") });
    ASSERT_EQ(import.exitCode, 3) << import.err;

    service.Start();
    ProcessResult push = Run({ "push" });
    ASSERT_EQ(push.exitCode, 0) << push.err;
    EXPECT_EQ(push.out, "Sent the pending changes\n");
    std::shared_ptr<server::Storage> store = service.Store();
    std::size_t bookmarks = 0;
    // Counts the bookmarks in the service's stored tree for the user; all 100,000 must arrive in
    // the one push.
    for (const auto& item : store->LoadTree(store->FindUser("alice")->id).items)
        bookmarks += item.kind == server::ItemKind::Bookmark ? 1 : 0;
    EXPECT_EQ(bookmarks, 100000u);
}

TEST_F(LarkspurCommands, AnEditWhileTheServiceIsDownIsPushedLater)
{
    Start();
    service.Stop();
    ProcessResult offline = Run({ "mkdir", "Offline" });
    EXPECT_EQ(offline.exitCode, 3);
    // The message says the edit was kept and points to larkspur push.
    EXPECT_NE(offline.err.find("saved locally, not sent: Unable to send the receipt"), std::string::npos) << offline.err;
    EXPECT_NE(offline.err.find("larkspur push"), std::string::npos) << offline.err;
    EXPECT_NE(Run({ "list" }).out.find("[Offline]"), std::string::npos);

    ProcessResult sync = Run({ "sync" });
    // sync still succeeds while the service is down, with a warning, and the pending change
    // survives for the push below.
    EXPECT_EQ(sync.exitCode, 0) << sync.err;
    EXPECT_NE(sync.err.find("warning: Unable to get Last Update Date"), std::string::npos) << sync.err;

    service.Start();
    ProcessResult push = Run({ "push" });
    EXPECT_EQ(push.exitCode, 0) << push.err;
    EXPECT_EQ(push.out, "Sent the pending changes\n");
    // A second push has nothing left to send.
    EXPECT_EQ(Run({ "push" }).out, "Nothing to send\n");

    data = scratch.Path() + "other";
    Start();
    EXPECT_NE(Run({ "list" }).out.find("[Offline]"), std::string::npos);
}

// Regression: with a broken settings file an edit failed with exit 1 although
// it was saved, and a user who repeated it got a duplicate.
TEST_F(LarkspurCommands, AnEditSavedButNotSentSaysSoWithItsOwnStatus)
{
    Start();
    const std::string config = data + "/Config.xml";
    std::string good;
    {
        std::ifstream in(config);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // An empty file and a configuration without service settings both make the send fail after the
    // edit is saved. Each run adds a different link.
    for (const char* broken : { "", "<WrenfoldConfig><LastSettings/><Options/></WrenfoldConfig>" }) {
        SCOPED_TRACE(broken);
        std::ofstream(config, std::ios::trunc) << broken;
        ProcessResult add = Run({ "add", "https://example.org/" + std::string(*broken ? "b" : "a") });
        EXPECT_EQ(add.exitCode, 3) << add.err;
        EXPECT_EQ(add.err.rfind("larkspur: saved locally, not sent: ", 0), 0u) << add.err;
        EXPECT_NE(add.err.find("'larkspur push'"), std::string::npos) << add.err;
        // A new bookmark ID is 36 characters long.
        EXPECT_EQ(Trimmed(add.out).size(), 36u) << "the new bookmark's ID is still printed: " << add.out;
    }
    std::ofstream(config, std::ios::trunc) << good;
    ProcessResult status = Run({ "status" });
    EXPECT_EQ(status.out, "2 changes wait to be sent ('larkspur push')\n");
    ProcessResult push = Run({ "push" });
    EXPECT_EQ(push.exitCode, 0) << push.err;
    // Both pending adds go to the service in a single upload.
    EXPECT_EQ(service.RequestCount("UploadTree"), 1);
    EXPECT_EQ(Run({ "status" }).out, "Nothing to send\n");

    ProcessResult usage = Run({});
    // Running with no arguments prints the usage text, which explains status 3.
    EXPECT_NE(usage.err.find("3 an edit or import is saved locally"), std::string::npos) << usage.err;
}

// Regression: a receipt the service refused blocked every later edit; now it
// is kept aside, shown, and the next edit goes through.
TEST_F(LarkspurCommands, ARefusedReceiptIsShownAndLaterEditsGoThrough)
{
    Start();
    {
        // Writes a receipt with an Action the service does not know, as though an earlier run had
        // left it behind.
        std::ofstream(data + "/ReceiptTree.xml")
            << "<BookmarkTree><Folders><Folder ID=\"R\" Action=\"Rename\"/></Folders><Bookmarks/></BookmarkTree>";
    }
    ProcessResult first = Run({ "mkdir", "Refused with the receipt" });
    EXPECT_EQ(first.exitCode, 3) << first.err;
    EXPECT_NE(first.err.find("saved locally, not sent: The service refused the receipt: Receipt entry 'R' has the "
                             "unknown Action 'Rename'"),
              std::string::npos)
        << first.err;
    // The refused receipt is renamed with a .refused- suffix, next to the original path.
    EXPECT_NE(first.err.find("refused by the service and kept aside: " + data + "/ReceiptTree.xml.refused-"),
              std::string::npos)
        << first.err;

    ProcessResult second = Run({ "mkdir", "After" });
    // With the refused receipt set aside, the next edit is sent and exits 0.
    EXPECT_EQ(second.exitCode, 0) << second.err;
    ProcessResult status = Run({ "status" });
    // status reports nothing pending and still names the file that was kept aside.
    EXPECT_EQ(status.out.rfind("Nothing to send\nRefused by the service and kept aside: " + data
                                   + "/ReceiptTree.xml.refused-",
                               0),
              0u)
        << status.out;

    data = scratch.Path() + "other";
    Start();
    const std::string other = ListJson();
    // The other data folder sees the edit made after the refusal.
    EXPECT_NE(other.find("After"), std::string::npos) << other;
}
