#pragma once

#include "ui/ModalDialog.h"

#include <string>

class QLineEdit;
class QPushButton;

// The small modal dialog that asks for a new folder's name (template 7003,
// "New Folder"). OK is enabled exactly while the name is not empty. Each
// object serves one modal run.
class DlgNewFolder : public ui::ModalDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 7003;

    explicit DlgNewFolder(QWidget* parent = nullptr);

    // The entered name.
    std::string GetFodlerName() const { return m_Name; }

    // Edit 7004 changed: takes its text; OK follows whether it is empty.
    void OnChangeName();
    // OK: takes the text, then closes with 1.
    void OnOk();

protected:
    // Focus to the name edit, OK disabled; returns 1.
    int OnInitDialog() override;

private:
    void UpdateData();

    std::string m_Name;
    QLineEdit* m_NameEdit;
    QPushButton* m_Ok;
};
