/*
 * Adapts QDialog to the library's result codes: DoModal returns whatever done was given, reject
 * ends the dialog with IDCANCEL, and the first show runs OnInitDialog exactly once.
 */
#include "ui/ModalDialog.h"

#include "ui/DialogUnits.h"

namespace ui {

int ModalDialog::DoModal()
{
    return exec();
}

void ModalDialog::reject()
{
    done(IDCANCEL);
}

int ModalDialog::OnInitDialog()
{
    return 1;
}

void ModalDialog::showEvent(QShowEvent* event)
{
    if (!m_Initialised) {
        m_Initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

} // namespace ui
