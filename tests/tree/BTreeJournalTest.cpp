// The receipt as the journal of every edit: whatever happens between saving
// and sending, the service ends up with every edit the local tree shows.
#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "platform/Window.h"
#include "service/CZizuzuzuZavurirT.h"
#include "support/ReferenceService.h"
#include "support/SignedInClient.h"
#include "support/TreeItemLines.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

using testing_support::ItemLines;
using testing_support::ReferenceService;
using testing_support::ScriptedHttpServer;
using testing_support::TempDataFolder;

// ---- Faults injected into the file operations of a save ----------------------
//
// The test program's own rename and unlink stand in front of the C library's
// for the whole process. Disarmed they only pass the call on; armed they watch
// the operations on the tree file and the receipt, and at the chosen one either
// fail it as a full disk would or kill the process before it runs.
namespace {

enum class Fault { Fail, Kill };

struct FileFaults
{
    bool armed = false;
    int target = 0;  // 1-based index of the operation to hit
    Fault fault = Fault::Fail;
    std::vector<std::string> seen;  // "rename ReceiptTree.xml", ...
};
FileFaults g_Faults;

bool Watched(const char* path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    return name == "BookmarkTree.xml" || name == "ReceiptTree.xml";
}

// Returns true when the call must fail with EIO.
bool Hit(const char* operation, const char* path)
{
    if (!g_Faults.armed || !Watched(path))
        return false;
    g_Faults.seen.push_back(std::string(operation) + " " + std::filesystem::path(path).filename().string());
    if (static_cast<int>(g_Faults.seen.size()) != g_Faults.target)
        return false;
    g_Faults.armed = false;
    if (g_Faults.fault == Fault::Kill)
        ::raise(SIGKILL);
    return true;
}

} // namespace

extern "C" int rename(const char* from, const char* to)
{
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (Hit("rename", to)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

extern "C" int unlink(const char* path)
{
    static auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "unlink"));
    if (Hit("unlink", path)) {
        errno = EIO;
        return -1;
    }
    return real(path);
}

namespace {

std::shared_ptr<BFolder> NewFolder(const std::string& id, const std::string& name)
{
    auto folder = std::make_shared<BFolder>();
    folder->ID(id);
    folder->Name(name);
    folder->UIOrder(1);
    return folder;
}

std::shared_ptr<BFolder> StoredFolder(BTree& tree, const std::string& id)
{
    xml::Node element = tree.GetDOM()->SelectSingleNode("/BookmarkTree/Folders/Folder[@ID=$id]", { { "id", id } });
    EXPECT_TRUE(element) << id;
    return std::make_shared<BFolder>(element);
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

class Journal : public testing_support::SignedInClient
{
protected:

    void SetUp() override
    {
        SignedInClient::SetUp();
        BTree first;
        first.RetriveTree();  // the service's empty tree becomes the local file
    }

    std::vector<std::string> ServiceItems() const
    {
        CZizuzuzuZavurirT proxy(service.Url());
        CZizuzuzuZavurirT::String tree;
        CZizuzuzuZavurirT::String result;
        EXPECT_EQ(proxy.DownloadTree(token, tree, result), 0);
        xml::Document doc;
        EXPECT_TRUE(doc.LoadXml(tree.value_or(""))) << tree.value_or("");
        return ItemLines(doc);
    }

    std::vector<std::string> LocalItems() const
    {
        xml::Document doc;
        EXPECT_TRUE(doc.Load(client.File("BookmarkTree.xml"))) << doc.ParseErrorReason();
        return ItemLines(doc);
    }

    // What a later run of a host does: sync at start, then send what waits.
    void NextRun()
    {
        BTree tree;
        tree.RetriveTree();
        if (tree.LoadPendingReceipt())
            tree.SaveTreeChanges();
    }
};

} // namespace

// Regression: the tree file was saved before the receipt, so a crash or a full
// disk between the two left an edit in the tree that no receipt would send.
TEST_F(Journal, AFaultBetweenAnyTwoFileOperationsOfASaveLosesNoEditOnTheService)
{
    // A clean save, to learn the operations and their order.
    {
        BTree tree;
        tree.RetriveTree();
        tree.Insert(NewFolder("F0", "clean"));
        g_Faults = FileFaults { true, 0, Fault::Fail, {} };
        tree.SaveTreeChanges();
    }
    g_Faults.armed = false;
    const std::vector<std::string> operations = g_Faults.seen;
    ASSERT_EQ(operations, (std::vector<std::string> { "rename ReceiptTree.xml", "rename BookmarkTree.xml",
                                                      "unlink ReceiptTree.xml" }));

    int round = 0;
    for (const Fault fault : { Fault::Fail, Fault::Kill }) {
        for (int target = 1; target <= static_cast<int>(operations.size()); ++target) {
            const std::string id = "F" + std::to_string(++round);
            SCOPED_TRACE((fault == Fault::Fail ? "failing " : "killed before ") + operations[target - 1]);
            auto run = [&] {
                BTree tree;
                tree.RetriveTree();
                // An update of an item the service knows, and a new one.
                auto renamed = StoredFolder(tree, "F0");
                renamed->Name("renamed in round " + std::to_string(round));
                tree.Update(renamed);
                tree.Insert(NewFolder(id, "round " + std::to_string(round)));
                g_Faults = FileFaults { true, target, fault, {} };
                try {
                    tree.SaveTreeChanges();
                } catch (const BException&) {
                }
                g_Faults.armed = false;
            };
            if (fault == Fault::Fail) {
                run();
            } else {
                // The service's threads wait for a request here, holding no lock
                // the child could need.
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    run();
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            }
            NextRun();
            EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
            const std::vector<std::string> local = LocalItems();
            const std::vector<std::string> remote = ServiceItems();
            EXPECT_EQ(local, remote);
            // Once the receipt holds the edit it is kept; before, the save failed as a whole.
            const bool journalled = target > 1;
            EXPECT_EQ(std::count_if(local.begin(), local.end(),
                                    [&](const std::string& line) { return line.find("ID=" + id + " ") != std::string::npos; }),
                      journalled ? 1 : 0);
        }
    }
}

// Regression: the service applied an upload whose answer was lost; the
// "Insert" entry left in the receipt was then dropped by a delete as if never
// sent, so the service kept the item and other devices brought it back.
TEST_F(Journal, ALostAcknowledgementThenADeleteStillDeletesOnTheService)
{
    for (const bool sameRun : { false, true }) {
        SCOPED_TRACE(sameRun ? "delete in the run whose send failed" : "delete in a later run");
        const std::string id = sameRun ? "Same" : "Later";
        auto tree = std::make_unique<BTree>();
        tree->RetriveTree();
        tree->Insert(NewFolder(id, "acknowledgement lost"));
        service.Stop();
        EXPECT_THROW(tree->SaveTreeChanges(), BException);
        service.Start();
        // The upload had in fact reached the service before the answer was lost.
        {
            CZizuzuzuZavurirT proxy(service.Url());
            CZizuzuzuZavurirT::String result;
            ASSERT_EQ(proxy.UploadTree(token, client.Read("ReceiptTree.xml"), result), 0);
            ASSERT_EQ(result.value_or(""), "");
        }
        ASSERT_EQ(ServiceItems().size(), 1u);
        if (!sameRun) {
            tree = std::make_unique<BTree>();
            tree->LoadFromFile(BTree::TreeFilePath());
        }
        tree->Delete(StoredFolder(*tree, id));
        tree->SaveTreeChanges();
        EXPECT_EQ(ServiceItems(), std::vector<std::string> {});
        EXPECT_EQ(LocalItems(), std::vector<std::string> {});
    }
}

// Regression: with a receipt still waiting, sync took the service's newer
// copy; once pushed, both dates were equal and the device never showed its
// own edit again.
TEST_F(Journal, AnEditMadeOfflineStaysOnItsDeviceThroughASync)
{
    {
        BTree tree;
        tree.RetriveTree();
        service.Stop();
        tree.Insert(NewFolder("Offline", "made offline"));
        EXPECT_THROW(tree.SaveTreeChanges(), BException);
        service.Start();
    }
    // Meanwhile another device changed the tree on the service.
    {
        CZizuzuzuZavurirT proxy(service.Url());
        CZizuzuzuZavurirT::String result;
        ASSERT_EQ(proxy.UploadTree(token,
                                   "<BookmarkTree LastUpdate=\"2099-01-01 00:00:00\"><Folders>"
                                   "<Folder ID=\"Other\" Name=\"from another device\" Action=\"Insert\"/>"
                                   "</Folders><Bookmarks/></BookmarkTree>",
                                   result),
                  0);
    }
    BTree tree;
    tree.RetriveTree();
    const std::vector<std::string> both { "Folder ID=Offline Name=made offline UIOrder=1",
                                          "Folder ID=Other Name=from another device" };
    EXPECT_EQ(ItemLines(*tree.GetDOM()), both);
    EXPECT_EQ(LocalItems(), both);
    EXPECT_EQ(ServiceItems(), both);
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
}

// While the service cannot be reached, the local tree with the waiting edit wins.
TEST_F(Journal, AReceiptThatCannotBeSentAtSyncKeepsTheLocalTree)
{
    {
        BTree tree;
        tree.RetriveTree();
        service.Stop();
        tree.Insert(NewFolder("Offline", "made offline"));
        EXPECT_THROW(tree.SaveTreeChanges(), BException);
    }
    BTree tree;
    tree.RetriveTree();
    EXPECT_EQ(ItemLines(*tree.GetDOM()), std::vector<std::string> { "Folder ID=Offline Name=made offline UIOrder=1" });
    EXPECT_TRUE(client.Exists("ReceiptTree.xml"));
}

// Regression: a receipt the service refused for its content was sent again
// with every save and refused again, so no later edit ever reached it.
TEST_F(Journal, AReceiptTheServiceRefusesIsKeptAsideAndLaterEditsFlow)
{
    const std::string refused = "<BookmarkTree><Folders><Folder ID=\"R\" Action=\"Rename\" Name=\"from a newer client\"/>"
                                "</Folders><Bookmarks/></BookmarkTree>";
    client.Write("ReceiptTree.xml", refused);
    BTree tree;
    tree.LoadFromFile(BTree::TreeFilePath());
    tree.Insert(NewFolder("A", "with the refused receipt"));
    try {
        tree.SaveTreeChanges();
        FAIL() << "the service took a receipt with an unknown action";
    } catch (const BException& failure) {
        EXPECT_EQ(failure.Message(), BTree::kRefusedReceipt);
        EXPECT_NE(failure.Description().find("unknown Action 'Rename'"), std::string::npos) << failure.Description();
        EXPECT_NE(failure.Description().find("Kept as " + client.File("ReceiptTree.xml.refused-")), std::string::npos)
            << failure.Description();
    }
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    const std::vector<std::string> kept = BTree::RefusedReceipts();
    ASSERT_EQ(kept.size(), 1u);
    const std::string keptText = client.Read(std::filesystem::path(kept[0]).filename().string());
    EXPECT_NE(keptText.find("Action=\"Rename\""), std::string::npos) << keptText;
    EXPECT_NE(keptText.find("ID=\"A\""), std::string::npos) << "the whole refused receipt is kept";

    tree.Insert(NewFolder("B", "after the refusal"));
    tree.SaveTreeChanges();
    EXPECT_EQ(ServiceItems(), std::vector<std::string> { "Folder ID=B Name=after the refusal UIOrder=1" });
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    EXPECT_EQ(BTree::RefusedReceipts(), kept) << "an earlier refused copy is never replaced";
}

// Regression: whatever the service sent as the tree replaced the local file,
// which left the host unable to show or edit anything.
TEST(HostileService, ADownloadedDocumentThatIsNoBookmarkTreeIsRefusedAndTheLocalFileKept)
{
    struct Case { const char* what; std::string tree; std::string reason; };
    const std::vector<Case> cases {
        { "another root", "<Other LastUpdate=\"2099-01-01 00:00:00\"><Folders/><Bookmarks/></Other>",
          "the root element is 'Other', not 'BookmarkTree'" },
        { "no Folders", "<BookmarkTree LastUpdate=\"2099-01-01 00:00:00\"><Bookmarks/></BookmarkTree>",
          "no 'Folders' element" },
        { "a DTD", "<!DOCTYPE BookmarkTree [<!ENTITY e \"x\">]><BookmarkTree LastUpdate=\"2099-01-01 00:00:00\">"
                   "<Folders/><Bookmarks/></BookmarkTree>",
          "the document has a document type declaration" },
        { "items of another kind", "<BookmarkTree LastUpdate=\"2099-01-01 00:00:00\"><Folders><Script/></Folders>"
                                   "<Bookmarks/></BookmarkTree>",
          "unexpected 'Script' in 'Folders'" },
    };
    const std::string ns = "http://tempuri.org/";
    auto envelope = [](const std::string& body) {
        return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + body
               + "</soap:Body></soap:Envelope>";
    };
    const std::string local = "<BookmarkTree LastUpdate=\"2020-01-01 00:00:00\"><Folders><Folder ID=\"L\" Name=\"local\"/>"
                              "</Folders><Bookmarks/></BookmarkTree>";
    for (const bool firstStart : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (firstStart ? ", first start" : ", newer on the service"));
            ScriptedHttpServer server;
            if (!firstStart)
                server.Add(ScriptedHttpServer::Response(
                    200, envelope("<GetLastUpdateDataResponse xmlns=\"" + ns + "\"><lastDate>2099-01-01T00:00:00</lastDate>"
                                  "<GetLastUpdateDataResult/></GetLastUpdateDataResponse>")));
            server.Add(ScriptedHttpServer::Response(
                200, envelope("<DownloadTreeResponse xmlns=\"" + ns + "\"><xmlTree>" + Escaped(c.tree)
                              + "</xmlTree><DownloadTreeResult/></DownloadTreeResponse>")));
            TempDataFolder client;
            client.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Service><Url>" + server.Url()
                                           + "</Url></Service><Security><Token>t</Token></Security></Options>"
                                             "</WrenfoldConfig>");
            if (!firstStart)
                client.Write("BookmarkTree.xml", local);
            BTree tree;
            try {
                tree.RetriveTree();
                ADD_FAILURE() << "a hostile tree was taken";
            } catch (const BException& failure) {
                EXPECT_EQ(failure.Message(), "The service's tree is not a bookmark tree");
                EXPECT_EQ(failure.Description(), c.reason);
            }
            EXPECT_EQ(server.Requests().size(), firstStart ? 1u : 2u);
            if (firstStart)
                EXPECT_FALSE(client.Exists("BookmarkTree.xml"));
            else
                EXPECT_EQ(client.Read("BookmarkTree.xml"), local);
        }
    }
}

// Regression: a truncated local tree was silently overwritten by the
// service's copy; whatever could still be read from it was gone.
TEST_F(Journal, ADamagedLocalTreeIsKeptAsideBeforeTheServicesCopyReplacesIt)
{
    const std::string damaged = "<BookmarkTree LastUpdate=\"2020-01-01 00:00:00\"><Folders><Folder ID=\"L\" Na";
    for (int time = 0; time < 2; ++time) {
        client.Write("BookmarkTree.xml", damaged);
        BTree tree;
        tree.RetriveTree();
        EXPECT_TRUE(tree.GetDOM()->SelectSingleNode("/BookmarkTree/Folders"));
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(client.Path()))
        if (entry.path().filename().string().rfind("BookmarkTree.xml.damaged-", 0) == 0)
            kept.push_back(entry.path().filename().string());
    ASSERT_EQ(kept.size(), 2u) << "every damaged copy is kept";
    for (const std::string& name : kept)
        EXPECT_EQ(client.Read(name), damaged);
    xml::Document file;
    EXPECT_TRUE(file.Load(client.File("BookmarkTree.xml")));
}

// Regression: a device that sent a receipt stamped its tree file with the
// receipt's time, and receipts sent within one second left the service's date
// unchanged: a device then held a copy "as new as" the service's and never
// fetched the other device's edits.
TEST_F(Journal, EditsSentByTwoDevicesWithinOneSecondReachBoth)
{
    TempDataFolder other;
    service.Configure(other, token);
    auto sync = [](const TempDataFolder& device) {
        device.Use();
        auto tree = std::make_unique<BTree>();
        tree->RetriveTree();
        return tree;
    };
    sync(client);
    sync(other);
    for (int round = 0; round < 3; ++round) {
        for (const TempDataFolder* device : { &client, &other }) {
            auto tree = sync(*device);
            tree->Insert(NewFolder((device == &client ? "A" : "B") + std::to_string(round), "quick"));
            tree->SaveTreeChanges();
        }
    }
    const std::vector<std::string> onService = ServiceItems();
    EXPECT_EQ(onService.size(), 6u);
    for (const TempDataFolder* device : { &client, &other })
        EXPECT_EQ(ItemLines(*sync(*device)->GetDOM()), onService);
    client.Use();
}
