#pragma once

// What the property dialog and shortcut menu tests share: a client tree
// synchronised with the reference service, and driving of modal windows.

#include "support/SignedInClient.h"
#include "tree/BTree.h"
#include "ui/DialogUnits.h"
#include "UiTestSupport.h"

#include <QMessageBox>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BBookmark;
class BFolder;

namespace property_test {

// Folders F1 "News" (Radio, Paper) and F2 "Empty"; Zeta at the root.
extern const char* const kServiceTree;

class ServiceTree : public testing_support::SignedInClient
{
protected:
    std::shared_ptr<BTree> tree = std::make_shared<BTree>();

    void SetUp() override;

    // Item objects made from the tree's elements, as the menu makes them.
    std::shared_ptr<BBookmark> Bookmark(const std::string& id) const;
    std::shared_ptr<BFolder> Folder(const std::string& id) const;
    // The service's copy, as Outline gives it.
    std::vector<std::string> ServiceOutline();
};

// Every item of a tree document, sorted: "Folder ID Name[ in ParentID]" and
// "Bookmark ID Name[ in ParentID] Link 'Description'".
std::vector<std::string> Outline(const std::string& treeXml);

// The control `id` of `dialog` as `Control` (a failed expectation when missing).
template <typename Control = QWidget>
Control* Item(const QWidget& dialog, int id)
{
    auto* control = qobject_cast<Control*>(ui::GetDlgItem(dialog, id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}
void Click(const QWidget& dialog, int id);
// Replaces the text of line edit `id` as typing would.
void SetText(const QWidget& dialog, int id, const QString& text);

using testing_support::WhenModalOpens;
// Answers the next message box with `button`, keeping its text in `shown`.
void AnswerNextBox(QString* shown, QMessageBox::StandardButton button, QWidget* besides = nullptr);

} // namespace property_test
