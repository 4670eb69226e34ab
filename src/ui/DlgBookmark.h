#pragma once

#include "ui/DlgItemProperty.h"

class BBookmark;
class QPlainTextEdit;

// The property dialog of a bookmark (template 7005, "Bookmark Property"):
// its name, link and description, written back on OK.
class DlgBookmark : public DlgItemProperty
{
    Q_OBJECT
public:
    static constexpr int IDD = 7005;

    DlgBookmark(BTree& tree, std::shared_ptr<BBookmark> item, QWidget* parent = nullptr);

protected:
    void ReadControls(BItem& item) const override;
    bool Complete() const override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_Link;
    QPlainTextEdit* m_Description;
};
