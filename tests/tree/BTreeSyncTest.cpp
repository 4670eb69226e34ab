/*
 * Runs BTree against a ReferenceService through a signed-in client folder. It covers the first
 * download, edits seen by a second client, a receipt held back by an outage and sent later, and
 * the clearing of a sent receipt. It also covers LastUpdate stamping, the date comparison that
 * picks the newer copy, reporting an unreachable service to a host window, a missing token, and
 * crash safety of saved files. RecordingWindow collects posted messages, and the helpers build
 * items, read stored elements back, and put or read whole trees on the service through the
 * CZizuzuzuZavurirT proxy.
 */
#include "foundation/BBookmark.h"
#include "foundation/BConfigException.h"
#include "foundation/BFolder.h"
#include "foundation/HRException.h"
#include "platform/Window.h"
#include "service/CZizuzuzuZavurirT.h"
#include "support/ReferenceService.h"
#include "support/SignedInClient.h"
#include "support/TreeItemLines.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testing_support::ItemLines;
using testing_support::ReferenceService;
using testing_support::TempDataFolder;

namespace {

// A host window that keeps what was posted to it.
class RecordingWindow : public platform::Window
{
public:
    // Appends under m_Lock, so posts from more than one thread do not race on the vector; the
    // tests read posted directly once the BTree call has returned.
    void Post(unsigned message, std::any payload) override
    {
        std::lock_guard lock(m_Lock);
        posted.emplace_back(message, std::move(payload));
    }
    std::vector<std::pair<unsigned, std::any>> posted;

private:
    std::mutex m_Lock;
};

// UIOrder is always 1, which is why "UIOrder=1" appears in the expected item lines.
std::shared_ptr<BFolder> NewFolder(const std::string& id, const std::string& name, const std::string& parent = "")
{
    auto folder = std::make_shared<BFolder>();
    folder->ID(id);
    folder->Name(name);
    folder->ParentID(parent);
    folder->UIOrder(1);
    return folder;
}

std::shared_ptr<BBookmark> NewBookmark(const std::string& id, const std::string& name, const std::string& parent)
{
    auto bookmark = std::make_shared<BBookmark>();
    bookmark->ID(id);
    bookmark->Name(name);
    bookmark->ParentID(parent);
    bookmark->UIOrder(1);
    bookmark->Link("https://example.org/" + id);
    return bookmark;
}

// Reads an item's current element from the tree's DOM by ID, binding $id rather than pasting the
// ID into the path. A missing ID is reported, but an item is still built from the empty node.
template <typename Item>
std::shared_ptr<Item> Stored(BTree& tree, const std::string& id)
{
    const char* path = std::is_same_v<Item, BFolder> ? "/BookmarkTree/Folders/Folder[@ID=$id]"
                                                     : "/BookmarkTree/Bookmarks/Bookmark[@ID=$id]";
    xml::Node element = tree.GetDOM()->SelectSingleNode(path, { { "id", id } });
    EXPECT_TRUE(element) << id;
    return std::make_shared<Item>(element);
}

// Puts a whole tree with the given LastUpdate on the service.
void UploadWholeTree(const ReferenceService& service, const std::string& token, const std::string& lastUpdate,
                     const std::string& items = "")
{
    CZizuzuzuZavurirT proxy(service.Url());
    CZizuzuzuZavurirT::String result;
    // Items go inside Folders only, so callers pass Folder elements; the LastUpdate text is sent
    // as given, even when it is not a date.
    std::string tree = "<BookmarkTree LastUpdate=\"" + lastUpdate + "\"><Folders>" + items + "</Folders><Bookmarks/></BookmarkTree>";
    // The proxy returns 0 on success, and an empty result means the service accepted the tree.
    ASSERT_EQ(proxy.UploadTree(token, tree, result), 0);
    ASSERT_EQ(result.value_or(""), "");
}

std::string ServiceTreeText(const ReferenceService& service, const std::string& token)
{
    CZizuzuzuZavurirT proxy(service.Url());
    CZizuzuzuZavurirT::String tree;
    CZizuzuzuZavurirT::String result;
    // Returns the service's tree as text, or "" when the answer carries no tree.
    EXPECT_EQ(proxy.DownloadTree(token, tree, result), 0);
    return tree.value_or("");
}

// Uses the service, token and client folder provided by SignedInClient.
class TreeSync : public testing_support::SignedInClient
{
protected:

};

} // namespace

TEST_F(TreeSync, FirstStartWithoutATreeFileDownloadsTheServicesCopy)
{
    // No BookmarkTree.xml exists yet, so RetriveTree must take the service's copy and write it to
    // disk.
    UploadWholeTree(service, token, "2026-01-02 03:04:05", "<Folder ID=\"F\" Name=\"From service\"/>");
    BTree tree;
    tree.RetriveTree();
    ASSERT_TRUE(client.Exists("BookmarkTree.xml"));
    xml::Document file;
    ASSERT_TRUE(file.Load(client.File("BookmarkTree.xml")));
    EXPECT_EQ(ItemLines(file), (std::vector<std::string> { "Folder ID=F Name=From service" }));
    // The file on disk and the tree in memory hold the same items.
    EXPECT_EQ(ItemLines(file), ItemLines(*tree.GetDOM()));
}

TEST_F(TreeSync, AnotherClientSeesEveryKindOfEdit)
{
    {
        BTree a;
        a.RetriveTree();
        // Inserts, then updates and a delete across two saves; after each successful send no
        // receipt file is left.
        a.Insert(NewFolder("F1", "Work"));
        a.Insert(NewFolder("F2", "Home"));
        a.Insert(NewBookmark("B1", "Paper", "F1"));
        a.Insert(NewBookmark("B2", "Gone soon", "F1"));
        a.SaveTreeChanges();

        auto renamed = Stored<BFolder>(a, "F2");
        renamed->Name("Family & friends");
        a.Update(renamed);
        auto moved = Stored<BBookmark>(a, "B1");
        moved->ParentID("F2");
        a.Update(moved);
        a.Delete(Stored<BBookmark>(a, "B2"));
        a.SaveTreeChanges();
        EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    }
    std::string aFile = client.Read("BookmarkTree.xml");

    // A second data folder configured with the same token acts as another client.
    TempDataFolder other;
    service.Configure(other, token);
    BTree b;
    b.RetriveTree();
    xml::Document aTree;
    ASSERT_TRUE(aTree.LoadXml(aFile));
    EXPECT_EQ(ItemLines(*b.GetDOM()), ItemLines(aTree));
    // B2 is gone, F2 carries its new name, and B1 has moved under F2.
    EXPECT_EQ(ItemLines(aTree), (std::vector<std::string> {
                                "Bookmark ID=B1 Link=https://example.org/B1 Name=Paper ParentID=F2 UIOrder=1",
                                "Folder ID=F1 Name=Work UIOrder=1",
                                "Folder ID=F2 Name=Family & friends UIOrder=1",
                            }));
}

TEST_F(TreeSync, AReceiptThatCouldNotBeSentGoesOutWithTheNextSave)
{
    BTree tree;
    tree.RetriveTree();
    tree.Insert(NewFolder("F1", "Before outage"));
    // Stopping the service makes the send fail after both files have been written.
    service.Stop();
    try {
        tree.SaveTreeChanges();
        FAIL() << "sending to a stopped service succeeded";
    } catch (const HRException& failure) {
        EXPECT_EQ(failure.Message(), "Unable to send the receipt");
        EXPECT_EQ(failure.Description().rfind("Unable to connect to the Server.\nSOAP Error: ", 0), 0u) << failure.Description();
    }
    EXPECT_NE(client.Read("BookmarkTree.xml").find("Before outage"), std::string::npos);
    // The unsent entry stays on disk in ReceiptTree.xml.
    EXPECT_NE(client.Read("ReceiptTree.xml").find("Before outage"), std::string::npos);

    service.Start();
    tree.Insert(NewFolder("F2", "After outage"));
    // Once the service runs again, this save sends the F1 entry from the outage together with F2
    // and then removes the receipt file.
    tree.SaveTreeChanges();
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));

    xml::Document stored;
    ASSERT_TRUE(stored.LoadXml(ServiceTreeText(service, token)));
    EXPECT_EQ(ItemLines(stored), (std::vector<std::string> { "Folder ID=F1 Name=Before outage UIOrder=1",
                                                         "Folder ID=F2 Name=After outage UIOrder=1" }));
}

// Regression: the receipt stayed in memory after a successful send, so every
// later send repeated entries the service had already applied.
TEST_F(TreeSync, ASentReceiptIsNotSentAgain)
{
    BTree tree;
    tree.RetriveTree();
    tree.Insert(NewFolder("F1", "One"));
    tree.SaveTreeChanges();
    tree.Insert(NewFolder("F2", "Two"));
    tree.SaveTreeChanges();
    // The receipt is dropped after each successful send, so two saves make exactly two uploads.
    EXPECT_EQ(tree.GetReceiptDOM(), nullptr);
    EXPECT_EQ(service.RequestCount("UploadTree"), 2);
}

TEST_F(TreeSync, SavingWithoutEditsStampsTheFileAndCallsNoService)
{
    BTree tree;
    // With no edits there is no receipt, so the save only stamps LastUpdate with a current date.
    tree.ApplyXml("<BookmarkTree LastUpdate=\"2001-01-01 00:00:00\"><Folders/><Bookmarks/></BookmarkTree>");
    tree.SaveTreeChanges();
    EXPECT_EQ(service.RequestCount("UploadTree"), 0);
    EXPECT_GT(tree.GetDateFromFile(), OleDateTime(2020, 1, 1, 0, 0, 0));
}

// Regression: a tree without LastUpdate could never be saved, so its edits were lost.
TEST_F(TreeSync, ATreeWithoutLastUpdateIsSavedWithOne)
{
    BTree tree;
    tree.ApplyXml("<BookmarkTree><Folders/><Bookmarks/></BookmarkTree>");
    tree.Insert(NewFolder("F1", "Kept"));
    tree.SaveTreeChanges();
    // The save gives the tree a valid, non-empty LastUpdate and still sends the edit.
    EXPECT_TRUE(tree.GetDateFromFile().IsValid());
    EXPECT_FALSE(BTree::IsDateEmpty(tree.GetDateFromFile()));
    EXPECT_NE(ServiceTreeText(service, token).find("Kept"), std::string::npos);
}

TEST_F(TreeSync, AnUnreachableServiceIsReportedToTheWindowAndTheLocalFileLoaded)
{
    client.Write("BookmarkTree.xml", "<BookmarkTree LastUpdate=\"2020-05-05 05:05:05\"><Folders><Folder ID=\"L\" Name=\"Local\"/></Folders><Bookmarks/></BookmarkTree>");
    service.Stop();
    RecordingWindow window;
    // The tree reports failures to this window.
    BTree tree(&window);
    tree.RetriveTree();
    EXPECT_EQ(ItemLines(*tree.GetDOM()), (std::vector<std::string> { "Folder ID=L Name=Local" }));
    // Only one report is posted: an exception_ptr holding the HRException of the failed date
    // query.
    ASSERT_EQ(window.posted.size(), 1u);
    EXPECT_EQ(window.posted[0].first, platform::message::ReportException);
    auto failure = std::any_cast<std::exception_ptr>(window.posted[0].second);
    try {
        std::rethrow_exception(failure);
    } catch (const HRException& reported) {
        EXPECT_EQ(reported.Message(), "Unable to get Last Update Date");
        EXPECT_EQ(static_cast<std::uint32_t>(reported.HResult()), 0x80004005u);
    }
}

TEST_F(TreeSync, TheNewerCopyWins)
{
    struct Case { const char* local; const char* remote; const char* winner; };
    // Only a strictly newer service date wins. Equal dates, and a local date that does not parse,
    // keep the local copy.
    for (const Case& c : {
             Case { "2005-11-03 08:19:35", "2005-11-03 08:19:36", "service" },
             Case { "2005-11-03 08:19:36", "2005-11-03 08:19:35", "local" },
             Case { "2005-11-03 08:19:35", "2005-11-03 08:19:35", "local" },
             Case { "not a date", "2005-11-03 08:19:35", "local" },
         }) {
        // Each case replaces both the service tree and the local file, so no case depends on the
        // one before it.
        UploadWholeTree(service, token, c.remote, "<Folder ID=\"S\" Name=\"service\"/>");
        client.Write("BookmarkTree.xml", std::string("<BookmarkTree LastUpdate=\"") + c.local
                                             + "\"><Folders><Folder ID=\"L\" Name=\"local\"/></Folders><Bookmarks/></BookmarkTree>");
        BTree tree;
        tree.RetriveTree();
        std::string winner = tree.GetDOM()->SelectSingleNode("//Folder").AttributeText("Name");
        EXPECT_EQ(winner, c.winner) << c.local << " vs " << c.remote;
        std::string file = client.Read("BookmarkTree.xml");
        // The winning copy is also what ends up in BookmarkTree.xml.
        EXPECT_NE(file.find(std::string("Name=\"") + c.winner + "\""), std::string::npos) << file;
    }
}

// Regression: a service date that did not parse was thrown, logged and
// reported as a failure; it is an answer: the invalid date, and the local file wins.
TEST_F(TreeSync, AnUnparsableServiceDateIsAnInvalidDateNotAFailure)
{
    UploadWholeTree(service, token, "not a date", "<Folder ID=\"S\" Name=\"service\"/>");
    client.Write("BookmarkTree.xml", "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders><Folder ID=\"L\" "
                                     "Name=\"local\"/></Folders><Bookmarks/></BookmarkTree>");
    RecordingWindow window;
    BTree tree(&window);
    tree.RetriveTree();
    EXPECT_EQ(ItemLines(*tree.GetDOM()), (std::vector<std::string> { "Folder ID=L Name=local" }));
    // The unparsable date is taken as an answer: nothing is posted, nothing is logged, and the
    // date is requested once.
    EXPECT_TRUE(window.posted.empty());
    EXPECT_FALSE(client.Exists("Error.xml"));
    EXPECT_EQ(service.RequestCount("GetLastUpdateData"), 1);
}

TEST_F(TreeSync, WithoutATokenNoRequestIsMade)
{
    // The configuration has a URL but an empty Token.
    client.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Service><Url>" + service.Url()
                                   + "</Url></Service><Security><Token></Token></Security></Options></WrenfoldConfig>");
    BTree tree;
    // RetriveTree throws BConfigException before making any request.
    EXPECT_THROW(tree.RetriveTree(), BConfigException);
    EXPECT_EQ(service.RequestCount("DownloadTree"), 0);
}

// A save cut off by a crash at any moment leaves files that still parse.
TEST(TreeSyncCrash, AProcessKilledWhileSavingNeverLeavesAHalfWrittenFile)
{
    TempDataFolder client;
    // Nothing listens on this port: every send fails quickly after both files are written.
    client.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Service><Url>http://127.0.0.1:9/WEBService/"
                               "ZizuzuzuZavurir.asmx</Url></Service><Security><Token>t</Token></Security></Options>"
                               "</WrenfoldConfig>");
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child inserts a 200-character folder and saves in an endless loop, ignoring the
        // failed sends, until it is killed.
        if (child == 0) {
            BTree tree;
            tree.ApplyXml("<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks/></BookmarkTree>");
            for (int i = 0;; ++i) {
                tree.Insert(NewFolder("F" + std::to_string(round) + "-" + std::to_string(i), std::string(200, 'x')));
                try {
                    tree.SaveTreeChanges();
                } catch (...) {
                }
            }
        }
        // Waits between 20 and just under 100 milliseconds, so the kill lands at a different point
        // of a save in each round.
        usleep(static_cast<useconds_t>(20000 + random() % 80000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Each file may be absent, but any file that exists must parse; on failure the parser's
        // reason is shown.
        for (const char* name : { "BookmarkTree.xml", "ReceiptTree.xml" }) {
            if (!client.Exists(name))
                continue;
            xml::Document doc;
            EXPECT_TRUE(doc.Load(client.File(name))) << name << ": " << doc.ParseErrorReason();
        }
    }
}
