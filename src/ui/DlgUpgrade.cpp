/*
 * Shows an HTML upgrade page whose relative links resolve against DownloadUrl, and writes the
 * local version into the page after each completed load. Its OK button may store the service's
 * version in the settings before the dialog closes with 1.
 */
#include "ui/DlgUpgrade.h"

#include "foundation/BConfig.h"
#include "foundation/BUtil.h"
#include "ui/HtmlView.h"

namespace {

// The scheme, host and port of `text` when it names an http or https host
// (a bare "host[:port]" means https); an invalid URL otherwise.
QUrl Origin(const std::string& text)
{
    QString value = QString::fromStdString(text).trimmed();
    if (value.isEmpty())
        return {};
    if (!value.contains(QStringLiteral("://")))
        value.prepend(QStringLiteral("https://"));
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return {};
    // Only the scheme, host and port are copied, so any path, query or user info in the setting is
    // dropped; a port of -1 (none given) leaves the port unset.
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

} // namespace

DlgUpgrade::DlgUpgrade(QWidget* parent)
    : DHtmlDialog(IDD, IDH, 256, 94, parent)
{
    setWindowTitle(QStringLiteral("Upgrade Wrenfold"));
    Page().SetBaseUrl(DownloadUrl());
    OnClick("ButtonOK", [this] { return OnButtonOK(); });
    SetDefaultButton("ButtonOK");
}

QUrl DlgUpgrade::DownloadUrl()
{
    QUrl origin = Origin(BConfig::UpgradeDownloadHost());
    if (!origin.isValid())
        origin = Origin(BConfig::ServiceUrl());
    if (!origin.isValid())
        origin = QUrl(QStringLiteral("http://localhost"));
    return origin.resolved(QUrl(QStringLiteral("/download/Setup.exe")));
}

void DlgUpgrade::OnDocumentComplete(const QUrl& url)
{
    DHtmlDialog::OnDocumentComplete(url);
    SetVersion();
}

void DlgUpgrade::SetVersion()
{
    SetElementText("version", "Current Version: " + BUtil::GetLocalVersion());
}

void DlgUpgrade::DoDataExchange(bool saveAndValidate)
{
    DHtmlDialog::DoDataExchange(saveAndValidate);
    DDX_DHtml_CheckBox(saveAndValidate, "remindLater", m_RemindLater);
}

long DlgUpgrade::OnButtonOK()
{
    // This pulls the page's check box into m_RemindLater through DoDataExchange before the value
    // is tested.
    UpdateData(true);
    if (m_RemindLater != 0) {
        const std::string serverVersion = BUtil::GetServiceVersion(BUtil::GetLocalVersion());
        BConfig config;
        config.LastSetting(kLastServerVersionKey); // creates the setting on first use
        config.LastSetting(kLastServerVersionKey, serverVersion);
        config.Save();
    }
    done(1);
    return 0;
}
