#pragma once

#include <QDialog>

namespace ui {

// What every dialog of the library does the platform's way: DoModal runs it,
// OnInitDialog runs once just before it first shows, and Cancel, Escape and
// the close box end it with 2 (IDCANCEL) rather than Qt's 0.
class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

    // Runs the dialog modally; returns what it closed with (1 OK, 2 Cancel).
    int DoModal();

    // Closes with 2.
    void reject() override;

protected:
    // Called once, when the dialog is first shown; returns 1. Does nothing here.
    virtual int OnInitDialog();
    void showEvent(QShowEvent* event) override;

    // Whether OnInitDialog has run.
    bool Initialised() const { return m_Initialised; }

private:
    bool m_Initialised = false;
};

} // namespace ui
