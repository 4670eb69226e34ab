/*
 * Helpers that drive the command-line host through RunLarkspur to seed the service and to sync
 * fresh data folders, and that read a data folder's BookmarkTree.xml into lines without IDs so
 * that trees from two devices can be compared. SeedService and SyncedElsewhere each prepend
 * "--data <folder>" to every command and run `init` then `sync`; SeedService also imports an HTML
 * file. TreeItems reads the file those runs leave behind. Click presses dialog buttons whose
 * object name is a number.
 */
#include "DesktopTestSupport.h"

#include "support/HostProcess.h"
#include "support/ReferenceService.h"
#include "support/TempDataFolder.h"
#include "xml/Document.h"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using testing_support::RunLarkspur;

namespace desktop_test {

// The button's object name is `id` written in decimal. A failed ASSERT here returns only from this
// helper, so the calling test goes on running.
void Click(QWidget& dialog, int id)
{
    auto* button = dialog.findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(button, nullptr) << "no button " << id;
    button->click();
}

void SeedService(const testing_support::ReferenceService& service, const std::string& token,
                 const testing_support::TempDataFolder& scratch)
{
    const std::string seed = scratch.Path() + "seed";
    // The file uses the Netscape bookmark format and holds a folder News containing LWN, plus
    // Debian at the root: three items in all.
    scratch.Write("seed.html",
                  "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                  "<DT><H3>News</H3>\n<DL><p>\n<DT><A HREF=\"https://lwn.net/\">LWN</A>\n</DL><p>\n"
                  "<DT><A HREF=\"https://www.debian.org/\">Debian</A>\n</DL><p>\n");
    // The steps run in order: init, then sync, then import-html. The ASSERT leaves the loop at the
    // first failure, so later steps never run against a folder that failed to set up.
    for (std::vector<std::string> args : { std::vector<std::string> { "init", "--endpoint", service.Url(), "--token", token },
                                           { "sync" }, { "import-html", scratch.File("seed.html") } }) {
        // Putting "--data seed" in front makes args[2] the subcommand's name, which the failure
        // message prints.
        args.insert(args.begin(), { "--data", seed });
        const testing_support::ProcessResult run = RunLarkspur(scratch, args);
        ASSERT_EQ(run.exitCode, 0) << args[2] << ": " << run.err;
    }
}

std::multiset<std::string> TreeItems(const std::string& folder)
{
    xml::Document tree;
    // A missing or unreadable tree file gives an empty set, not an error.
    if (!tree.Load(folder + "/BookmarkTree.xml"))
        return {};
    // Folder names are collected by ID before any line is built, so a parent can be resolved
    // whatever order the folders appear in. An unknown ParentID becomes an empty name, the same as
    // an item at the root.
    std::map<std::string, std::string> names;
    const auto folders = tree.SelectNodes("/BookmarkTree/Folders/Folder");
    for (const xml::Node& node : folders)
        names[node.AttributeText("ID")] = node.AttributeText("Name");
    auto parent = [&](const xml::Node& node) {
        const auto id = node.Attribute("ParentID");
        return id ? names[*id] : std::string();
    };
    std::multiset<std::string> items;
    for (const xml::Node& node : folders)
        items.insert("Folder|" + node.AttributeText("Name") + "|" + parent(node));
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Bookmarks/Bookmark"))
        items.insert("Bookmark|" + node.AttributeText("Name") + "|" + node.AttributeText("Link") + "|" + parent(node));
    return items;
}

std::multiset<std::string> SyncedElsewhere(const testing_support::ReferenceService& service, const std::string& token,
                                           const testing_support::TempDataFolder& scratch, const std::string& folder)
{
    // `--force` lets init run over a folder that may already hold settings. EXPECT rather than
    // ASSERT lets both steps run and the tree still be read, so a failure shows what the folder
    // ended up with.
    for (std::vector<std::string> args :
         { std::vector<std::string> { "init", "--endpoint", service.Url(), "--token", token, "--force" }, { "sync" } }) {
        args.insert(args.begin(), { "--data", folder });
        const testing_support::ProcessResult run = RunLarkspur(scratch, args);
        EXPECT_EQ(run.exitCode, 0) << args[2] << ": " << run.err;
    }
    return TreeItems(folder);
}

} // namespace desktop_test
