/*
 * Gives the property dialog tests a known tree on the service, plus helpers to inspect it and to
 * drive dialogs. ServiceTree::SetUp signs in, uploads kServiceTree through the proxy and has the
 * client tree retrieve it. Bookmark and Folder can then build items from nodes of the client DOM.
 * Outline turns any tree XML into sorted one-line summaries, so the in-memory tree, the saved file
 * and ServiceOutline's download compare as equal lists. Click, SetText and AnswerNextBox act on
 * controls by id and on the next message box.
 */
#include "PropertyTestSupport.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "service/CZizuzuzuZavurirT.h"
#include "xml/Document.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace property_test {

// Two folders and three bookmarks; B2 carries an escaped ampersand and an encoded line break, so
// the tests can check decoding.
const char* const kServiceTree = "<BookmarkTree LastUpdate=\"2026-01-02 03:04:05\"><Folders>"
                                 "<Folder ID=\"F1\" Name=\"News\" UIOrder=\"1\"/>"
                                 "<Folder ID=\"F2\" Name=\"Empty\" UIOrder=\"2\"/>"
                                 "</Folders><Bookmarks>"
                                 "<Bookmark ID=\"B1\" Name=\"Zeta\" UIOrder=\"1\" Link=\"http://zeta/\"/>"
                                 "<Bookmark ID=\"B2\" Name=\"Radio &amp; more\" ParentID=\"F1\" UIOrder=\"1\" "
                                 "Link=\"http://radio/\" Description=\"Live&#10;and loud\"/>"
                                 "<Bookmark ID=\"B3\" Name=\"Paper\" ParentID=\"F1\" UIOrder=\"2\" Link=\"http://paper/\"/>"
                                 "</Bookmarks></BookmarkTree>";

void ServiceTree::SetUp()
{
    SignedInClient::SetUp();
    CZizuzuzuZavurirT proxy(service.Url());
    CZizuzuzuZavurirT::String result;
    // The upload must return 0 before the client tree retrieves it.
    ASSERT_EQ(proxy.UploadTree(token, kServiceTree, result), 0);
    tree->RetriveTree();
}

std::shared_ptr<BBookmark> ServiceTree::Bookmark(const std::string& id) const
{
    // Searches linearly by the ID attribute. An unknown id records a failure and returns an empty
    // bookmark, so the test can continue.
    for (const xml::Node& node : tree->GetDOM()->SelectNodes("/BookmarkTree/Bookmarks/Bookmark"))
        if (node.AttributeText("ID") == id)
            return std::make_shared<BBookmark>(node);
    ADD_FAILURE() << "no bookmark " << id;
    return std::make_shared<BBookmark>();
}

std::shared_ptr<BFolder> ServiceTree::Folder(const std::string& id) const
{
    for (const xml::Node& node : tree->GetDOM()->SelectNodes("/BookmarkTree/Folders/Folder"))
        if (node.AttributeText("ID") == id)
            return std::make_shared<BFolder>(node);
    ADD_FAILURE() << "no folder " << id;
    return std::make_shared<BFolder>();
}

std::vector<std::string> ServiceTree::ServiceOutline()
{
    CZizuzuzuZavurirT proxy(service.Url());
    CZizuzuzuZavurirT::String text;
    CZizuzuzuZavurirT::String result;
    // If no text was downloaded, Outline receives an empty string, which fails its parse check.
    EXPECT_EQ(proxy.DownloadTree(token, text, result), 0);
    return Outline(text.value_or(""));
}

std::vector<std::string> Outline(const std::string& treeXml)
{
    xml::Document doc;
    EXPECT_TRUE(doc.LoadXml(treeXml)) << treeXml;
    std::vector<std::string> lines;
    for (const char* path : { "/BookmarkTree/Folders/Folder", "/BookmarkTree/Bookmarks/Bookmark" }) {
        for (const xml::Node& element : doc.SelectNodes(path)) {
            std::string line = element.Name() + " " + element.AttributeText("ID") + " " + element.AttributeText("Name");
            if (element.HasAttribute("ParentID"))
                line += " in " + element.AttributeText("ParentID");
            if (element.Name() == "Bookmark")
                line += " " + element.AttributeText("Link") + " '" + element.AttributeText("Description") + "'";
            lines.push_back(line);
        }
    }
    // Sorting removes any dependence on document order; "Bookmark" lines sort before "Folder"
    // lines.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void Click(const QWidget& dialog, int id)
{
    QTest::mouseClick(Item<QPushButton>(dialog, id), Qt::LeftButton);
}

void SetText(const QWidget& dialog, int id, const QString& text)
{
    auto* edit = Item<QLineEdit>(dialog, id);
    // Selecting everything first makes the typed keys replace the old text. Empty text uses
    // Delete, because typing an empty string would leave the selection in place.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

void AnswerNextBox(QString* shown, QMessageBox::StandardButton button, QWidget* besides)
{
    WhenModalOpens(
        [shown, button](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            if (box == nullptr) {
                ADD_FAILURE() << "not a message box: " << window.windowTitle().toStdString();
                return;
            }
            if (shown != nullptr)
                *shown = box->text();
            // If the button is missing, this records a failure and rejects the box, so the modal
            // loop still ends.
            QAbstractButton* answer = box->button(button);
            if (answer == nullptr) {
                ADD_FAILURE() << "the box has no such button: " << box->text().toStdString();
                box->reject();
                return;
            }
            answer->click();
        },
        besides);
}

} // namespace property_test
