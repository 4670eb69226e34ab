#pragma once

#include "ui/DHtmlDialog.h"

#include <QUrl>

// The upgrade page (template 7018, HTML resource 10001, "Upgrade Wrenfold"),
// which the host shows after its own version check: the current version, a
// link to the client's setup program and "Don't remind me until the next
// version". Closing with that box checked records the service's current
// version under LastSettings "Reminder/LastServerVersion"; with it clear the
// dialog neither calls the service nor writes the settings.
class DlgUpgrade : public ui::DHtmlDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 7018;
    static constexpr int IDH = 10001;
    static constexpr const char* kLastServerVersionKey = "Reminder/LastServerVersion";

    explicit DlgUpgrade(QWidget* parent = nullptr);

    // The page's Close button: with the box checked, asks the service for its
    // version and stores it; then closes with 1. A failure of either throws
    // and leaves the dialog open.
    long OnButtonOK();

    // The check box "remindLater" as last exchanged: 1 checked, 0 not.
    int RemindLater() const { return m_RemindLater; }

    // Where the upgrade link points: "/download/Setup.exe" on the download
    // host (Options "Upgrade/DownloadHost"; without a usable one, the
    // service endpoint's scheme, host and port).
    static QUrl DownloadUrl();

protected:
    void OnDocumentComplete(const QUrl& url) override;
    void DoDataExchange(bool saveAndValidate) override;
    // "Current Version: <the library's version>" into the element "version".
    void SetVersion();

private:
    int m_RemindLater = 0;
};
