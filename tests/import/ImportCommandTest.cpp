// The import and export commands of the larkspur command-line host, run as a
// real process against a fresh data folder.
#include "BrowserFixtures.h"
#include "ImportServiceSupport.h"
#include "support/HostProcess.h"
#include "support/SignedInClient.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using import_test::Outline;
using testing_support::TempDataFolder;

namespace {

// Root of the checked-in import samples; LARKSPUR_TEST_DATA_DIR comes from the build, and every
// sample path below is appended to it.
const std::string kData = std::string(LARKSPUR_TEST_DATA_DIR) + "/import/";

using testing_support::ProcessResult;

// Runs the larkspur binary as a child process against `data` and hands back its exit code,
// standard output and standard error for the checks.
ProcessResult Larkspur(const TempDataFolder& data, std::vector<std::string> args)
{
    return testing_support::RunLarkspur(data, std::move(args));
}

// Same as Larkspur but on a terminal, which the progress-line test needs in order to see the
// redrawn status line.
ProcessResult LarkspurOnATerminal(const TempDataFolder& data, std::vector<std::string> args)
{
    return testing_support::RunLarkspurOnATerminal(data, std::move(args));
}

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros only work in functions
// returning void, so a parse failure is recorded and the outline of whatever loaded is still
// returned.
std::string OutlineOf(const std::string& treeFile)
{
    xml::Document saved;
    EXPECT_TRUE(saved.Load(treeFile)) << saved.ParseErrorReason();
    return Outline(saved);
}

// A data folder that holds the tree synchronised with the reference service,
// as `larkspur sync` leaves it.
class ImportCommands : public testing_support::SignedInClient
{
protected:
    // Signs in first, then fetches the account's tree and saves it, so BookmarkTree.xml exists
    // before any command runs; without it the commands stop with exit code 1, as
    // WithoutALocalTreeNothingIsImported shows.
    void SetUp() override
    {
        SignedInClient::SetUp();
        BTree tree;
        tree.RetriveTree();
        tree.SaveTreeChanges();
    }

    // Reads the file the child process wrote rather than any tree in memory, so each check sees
    // exactly what the command saved.
    std::string SavedOutline() const { return OutlineOf(client.File("BookmarkTree.xml")); }

    // What a second client with the same account gets from the service.
    std::string OutlineOnAnotherClient() { return import_test::OutlineOnAnotherClient(service, token, client); }
};

} // namespace

TEST_F(ImportCommands, ImportFavoritesSavesSendsAndSummarises)
{
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "import-favorites", kData + "Favorites" });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // 2 folders and 5 bookmarks match the outline below: Links and Nachrichten & Wetter, and the
    // five lines starting with '-'.
    EXPECT_EQ(run.out, "Imported 2 folders and 5 bookmarks from " + kData + "Favorites\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(SavedOutline(), "+ Links [1]\n"
                              "  - Debian [1] <https://www.debian.org/index.html>\n"
                              "+ Nachrichten & Wetter [2]\n"
                              "  - Tagesschau [1] <https://www.tagesschau.de/>\n"
                              "  - Wetter in M\xC3\xBCnchen [2] <https://wetter.example/m\xC3\xBCnchen>\n"
                              "- Biblioth\xC3\xA8que [1] <https://biblioth\xC3\xA8que.example/catalogue?a=1&b=2>\n"
                              "- Start [2] <http://www.example.org>\n");
    // A receipt file is left behind only when sending fails, as the outage test shows, so its
    // absence means the service took the upload.
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    // The service copy must match the local one item for item and order for order.
    EXPECT_EQ(OutlineOnAnotherClient(), SavedOutline());
}

TEST_F(ImportCommands, ImportHtmlSavesSendsAndSummarises)
{
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "import-html", kData + "chrome-bookmarks.html" });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Imported 4 folders and 5 bookmarks from " + kData + "chrome-bookmarks.html\n");
    // A link with a browser-internal scheme is imported unchanged, here as the second item under
    // its folder.
    EXPECT_NE(SavedOutline().find("  - Settings [2] <chrome://settings/>\n"), std::string::npos);
    EXPECT_EQ(OutlineOnAnotherClient(), SavedOutline());
}

TEST_F(ImportCommands, ImportTakesAnyBrowserFileAndASecondRunAddsNothing)
{
    browser_fixture::Profile profile;
    // One toolbar holding a folder with one link and a second link beside it; PlacesWriter turns
    // this into a browser database file.
    profile.toolbar = { browser_fixture::Folder("Work", { browser_fixture::Link("Tracker", "https://tracker.example/") }),
                        browser_fixture::Link("Inbox", "https://mail.example/") };
    const std::string places = client.File("places.sqlite");
    {
        // The writer lives in its own block so that it is destroyed before larkspur reads the
        // file.
        browser_fixture::PlacesWriter writer(places);
        writer.Add(profile);
    }
    ProcessResult run = Larkspur(client, { "--data", client.Path(), "import", places });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The toolbar itself counts as a folder: Bookmarks Toolbar and Work make 2 folders, Tracker
    // and Inbox make 2 bookmarks.
    EXPECT_EQ(run.out, "Imported 2 folders and 2 bookmarks from " + places + "\n");
    const std::string outline = "+ Bookmarks Toolbar [1]\n"
                                "  + Work [1]\n"
                                "    - Tracker [1] <https://tracker.example/>\n"
                                "  - Inbox [1] <https://mail.example/>\n";
    EXPECT_EQ(SavedOutline(), outline);

    // The same bookmarks from the browser's backup: nothing new.
    client.Write("backup.jsonlz4", browser_fixture::FirefoxJsonLz4(profile));
    // The backup holds the same two links, so the command adds nothing, reports both as left out,
    // and the saved and sent trees stay as they were.
    run = Larkspur(client, { "--data", client.Path(), "import", client.File("backup.jsonlz4") });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Imported 0 folders and 0 bookmarks from " + client.File("backup.jsonlz4") +
                           "\nLeft out 2 bookmarks the tree already held\n");
    EXPECT_EQ(SavedOutline(), outline);
    EXPECT_EQ(OutlineOnAnotherClient(), outline);

    // The tree as XBEL, read back by the same command.
    const std::string xbel = serviceFolder.File("export.xbel");
    // The export counts match the import above: 2 folders and 2 bookmarks.
    run = Larkspur(client, { "--data", client.Path(), "export-xbel", xbel });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Exported 2 folders and 2 bookmarks to " + xbel + "\n");
    run = Larkspur(client, { "--data", client.Path(), "import", xbel });
    // Reading the exported XBEL through the generic import finds the same two bookmarks already
    // present and adds none.
    EXPECT_EQ(run.out, "Imported 0 folders and 0 bookmarks from " + xbel + "\nLeft out 2 bookmarks the tree already held\n");
}

TEST_F(ImportCommands, ImportOfAFileItCannotReadChangesNothing)
{
    // Truncated JSON in a file named like a browser's bookmark store, so the generic import tries
    // to parse it as JSON and fails.
    client.Write("Bookmarks", "{\"roots\": {\"bookmark_bar\": {\"children\": [");
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "import", client.File("Bookmarks") });
    // Exit code 1 with the parse error on the second line; rfind(prefix, 0) == 0 checks that
    // stderr starts with the prefix.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("larkspur: Unable to read the bookmark file " + client.File("Bookmarks") + "\n  not valid JSON: ", 0), 0u)
        << run.err;
    // The account starts empty, so an empty outline means the failed import saved nothing.
    EXPECT_EQ(SavedOutline(), "");
}

TEST_F(ImportCommands, ExportHtmlWritesWhatImportHtmlReadsBack)
{
    // ASSERT stops the test here if the import fails, since everything after compares against its
    // result.
    ASSERT_EQ(Larkspur(client, { "--data", client.Path(), "import-html", kData + "firefox-bookmarks.html" }).exitCode, 0);
    const std::string imported = SavedOutline();
    const std::string file = serviceFolder.File("export.html");
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "export-html", file });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The file's smart query (a place: link) was not imported, so 7 of its 8 links.
    EXPECT_EQ(run.out, "Exported 3 folders and 7 bookmarks to " + file + "\n");

    // Another account, another tree: only the file carries the bookmarks over.
    TempDataFolder second;
    // A second account in a second folder, prepared like the fixture's SetUp and like
    // import_test::OutlineOnAnotherClient, so its tree starts empty.
    service.Configure(second, service.AddUser("bob"));
    {
        BTree tree;
        tree.RetriveTree();
        tree.SaveTreeChanges();
    }
    // Makes the fixture's folder current again; the command below names `second` explicitly
    // through --data.
    client.Use();
    ASSERT_EQ(Larkspur(second, { "--data", second.Path(), "import-html", file }).exitCode, 0);
    // The second account's tree equals the first import, so export-html and import-html round-trip
    // names, links and order.
    EXPECT_EQ(OutlineOf(second.File("BookmarkTree.xml")), imported);
}

TEST_F(ImportCommands, AnUnreadableFileFailsWithTheMessageAndItsLocation)
{
    const std::string missing = client.File("missing.html");
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "import-html", missing });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // A missing input fails with exit 1, nothing on stdout, and an error naming the file, the
    // system message and the importer's location.
    EXPECT_EQ(run.err.rfind("larkspur: Unable to open " + missing + "\n  No such file or directory\n  at BImportHtml, line ", 0), 0u)
        << run.err;
    EXPECT_EQ(SavedOutline(), "");
}

TEST_F(ImportCommands, AnUnreachableServiceFailsButKeepsTheImportForTheNextSave)
{
    // With the service down the import still has to reach the disk.
    service.Stop();
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "import-html", kData + "chrome-bookmarks.html" });
    // Exit code 3 means saved locally but not sent; the summary is still printed, and the reason
    // follows the prefix on stderr.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.out.find("Imported "), std::string::npos) << run.out;
    EXPECT_EQ(run.err.rfind("larkspur: saved locally, not sent: Unable to send the receipt: Unable to connect to the Server.", 0), 0u) << run.err;
    // The unsent change waits in ReceiptTree.xml, the file that is absent after a successful send.
    EXPECT_NE(client.Read("ReceiptTree.xml").find("Bookmarks bar"), std::string::npos);
    EXPECT_NE(SavedOutline().find("Bookmarks bar"), std::string::npos);
}

TEST_F(ImportCommands, WithoutATokenInTheSettingsTheImportIsNotSent)
{
    // Settings without a Security/Token element, so the client has nothing to send with.
    client.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options/></WrenfoldConfig>");
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "import-html", kData + "chrome-bookmarks.html" });
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err.rfind("larkspur: saved locally, not sent: ", 0), 0u) << run.err;
    // No UploadTree request reached the service at all.
    EXPECT_EQ(service.RequestCount("UploadTree"), 0);
}

TEST_F(ImportCommands, WithoutALocalTreeNothingIsImported)
{
    TempDataFolder fresh;
    const ProcessResult run = Larkspur(fresh, { "--data", fresh.Path(), "import-favorites", kData + "Favorites" });
    EXPECT_EQ(run.exitCode, 1);
    // The message names the missing file and the command to run first, and no tree is created.
    EXPECT_EQ(run.err, "larkspur: no bookmark tree at " + fresh.File("BookmarkTree.xml") + ": run 'larkspur sync' first\n");
    EXPECT_FALSE(fresh.Exists("BookmarkTree.xml"));
    // Restores the fixture's folder as current after using a fresh one, as
    // ExportHtmlWritesWhatImportHtmlReadsBack does.
    client.Use();
}

TEST_F(ImportCommands, AMissingArgumentIsAUsageError)
{
    // Each command is given no path argument, and all three must fail with the usage exit code 2.
    for (const char* command : { "import-favorites", "import-html", "export-html" }) {
        const ProcessResult run = Larkspur(client, { "--data", client.Path(), command });
        EXPECT_EQ(run.exitCode, 2) << command;
        EXPECT_EQ(run.err.rfind(std::string("larkspur: ") + command + " needs exactly one ", 0), 0u) << run.err;
    }
}

TEST_F(ImportCommands, ExportToAFolderThatDoesNotExistFails)
{
    // The parent folder does not exist, so the save cannot be made.
    const std::string bad = client.File("nowhere/export.html");
    const ProcessResult run = Larkspur(client, { "--data", client.Path(), "export-html", bad });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("larkspur: Unable to save " + bad + "\n", 0), 0u) << run.err;
}

TEST_F(ImportCommands, ATerminalShowsAProgressLineThatIsClearedAtTheEnd)
{
    const ProcessResult run = LarkspurOnATerminal(client, { "--data", client.Path(), "import-html", kData + "chrome-bookmarks.html" });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The first bookmark is always drawn, cut to the 60 columns of the terminal;
    // the line is then erased before the summary.
    const std::string first = "\r\x1b[K1 bookmarks, 1 folders  https://mail.example.com/mail/u/0/#\r";
    EXPECT_EQ(run.out.rfind(first, 0), 0u) << run.out;
    // \x1b[K erases to the end of the line, so the progress text is wiped before the summary is
    // written on the same line.
    const std::string tail = "\r\x1b[KImported 4 folders and 5 bookmarks from " + kData + "chrome-bookmarks.html";
    EXPECT_NE(run.out.find(tail), std::string::npos) << run.out;
}
