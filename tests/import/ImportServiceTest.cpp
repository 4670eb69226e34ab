// Imports saved the way a host saves them: through BTree::SaveTreeChanges,
// against the reference service running in-process.
#include "import/BImportHtml.h"
#include "import/BImportIE.h"

#include "ImportServiceSupport.h"
#include "foundation/HRException.h"
#include "support/ReferenceService.h"
#include "support/SignedInClient.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

using import_test::Outline;
using testing_support::ReferenceService;
using testing_support::TempDataFolder;

namespace {

// Same sample root as the command tests; here the samples are read in-process.
const std::string kData = std::string(LARKSPUR_TEST_DATA_DIR) + "/import/";

// Uses the signed-in client as it is; each test fetches its own tree, so nothing is saved before
// the import.
class ImportSync : public testing_support::SignedInClient
{
protected:


    // What a second client with the same account gets from the service.
    std::string OutlineOnAnotherClient() { return import_test::OutlineOnAnotherClient(service, token, client); }
};

} // namespace

TEST_F(ImportSync, AFavoritesImportIsSavedAndSentOnce)
{
    BTree tree;
    tree.RetriveTree();
    BImportIE importer;
    importer.Tree(tree);
    importer.Path(kData + "Favorites");
    // Import returns 1 here, and the save it makes sends exactly one upload.
    EXPECT_EQ(importer.Import(), 1);

    EXPECT_EQ(service.RequestCount("UploadTree"), 1);
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    xml::Document saved;
    ASSERT_TRUE(saved.Load(client.File("BookmarkTree.xml"))) << saved.ParseErrorReason();
    const std::string imported = Outline(saved);
    EXPECT_NE(imported.find("Wetter in M\xC3\xBCnchen"), std::string::npos);
    // The save fills in the LastUpdate attribute on the root.
    EXPECT_NE(saved.Root().AttributeText("LastUpdate"), "");
    EXPECT_EQ(OutlineOnAnotherClient(), imported);
}

TEST_F(ImportSync, ABookmarkFileImportReachesAnotherClient)
{
    BTree tree;
    tree.RetriveTree();
    BImportHtml importer;
    importer.Tree(tree);
    importer.Path(kData + "firefox-bookmarks.html");
    importer.Import();
    EXPECT_EQ(service.RequestCount("UploadTree"), 1);
    // The tree in memory after the import is exactly what another client downloads.
    EXPECT_EQ(OutlineOnAnotherClient(), Outline(*tree.GetDOM()));
}

TEST_F(ImportSync, AnImportDuringAnOutageIsKeptAndSentWithTheNextSave)
{
    BTree tree;
    tree.RetriveTree();
    // Stopping after the fetch leaves the tree loaded, so only the send inside Import fails.
    service.Stop();
    BImportHtml importer;
    importer.Tree(tree);
    importer.Path(kData + "chrome-bookmarks.html");
    try {
        importer.Import();
        FAIL() << "sending to a stopped service succeeded";
    } catch (const HRException& failure) {
        // The failure surfaces as an HRException from Import, after both files were written, as
        // the next checks show.
        EXPECT_EQ(failure.Message(), "Unable to send the receipt");
    }
    EXPECT_NE(client.Read("BookmarkTree.xml").find("Bookmarks bar"), std::string::npos);
    EXPECT_NE(client.Read("ReceiptTree.xml").find("Bookmarks bar"), std::string::npos);

    service.Start();
    // Once the service is back, a plain save sends the waiting change and removes the receipt.
    tree.SaveTreeChanges();
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    EXPECT_EQ(OutlineOnAnotherClient(), Outline(*tree.GetDOM()));
}
