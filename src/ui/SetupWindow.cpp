/*
 * Builds an account setup dialog that reads a service URL and either a user name with a password
 * or a token, tests the connection and saves the settings. TestConnection and Save run the same
 * checks, the URL first and then ReadCredentials, where empty fields fall back to the stored token
 * when one exists. The test runs on m_Worker and reports back through a queued call to
 * OnTestFinished on the window's thread. Both actions return early while IsTesting() holds, and
 * the destructor joins the worker so the thread never outlives the window.
 */
#include "ui/SetupWindow.h"

#include "foundation/BException.h"
#include "foundation/BExceptionBase.h"
#include "ui/DialogUnits.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui {
namespace {

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ToStd(const QString& text)
{
    return text.toStdString();
}

// A failed save in the user's words: what failed and the reason below it.
QString SaveFailure(const BExceptionBase& failure)
{
    QString text = QStringLiteral("The settings were not saved: %1").arg(FromStd(failure.ErrorMessage()));
    // A BException with a description adds a second line: "The settings were not saved:
    // <message>\n<description>".
    if (const auto* detailed = dynamic_cast<const BException*>(&failure); detailed && !detailed->Description().empty())
        text += QStringLiteral("\n") + FromStd(detailed->Description()).trimmed();
    return text;
}

} // namespace

SetupWindow::SetupWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupWindow"));
    setWindowTitle(QStringLiteral("Wrenfold Account Setup"));
    setFont(DialogUnits::DialogFont());

    auto* intro = new QLabel(QStringLiteral("Sign in to the bookmark service once; every sync then uses the "
                                            "token saved here."),
                             this);
    intro->setWordWrap(true);

    m_Url = new QLineEdit(this);
    m_Url->setObjectName(QStringLiteral("url"));
    // The width comes from dialog units, so the edit scales with the dialog font set just above.
    m_Url->setMinimumWidth(DialogUnits(font()).MapDialogRect(0, 0, 230, 12).width());

    m_UsePassword = new QRadioButton(QStringLiteral("&Name and password"), this);
    m_UsePassword->setObjectName(QStringLiteral("usePassword"));
    m_UseToken = new QRadioButton(QStringLiteral("T&oken"), this);
    m_UseToken->setObjectName(QStringLiteral("useToken"));
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_UsePassword);
    modes->addButton(m_UseToken);
    // Password mode is the default; the OnModeChanged call at the end of the constructor then
    // enables the matching fields.
    m_UsePassword->setChecked(true);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(m_UsePassword);
    modeRow->addWidget(m_UseToken);
    modeRow->addStretch();

    m_UserName = new QLineEdit(this);
    m_UserName->setObjectName(QStringLiteral("userName"));
    m_Password = new QLineEdit(this);
    m_Password->setObjectName(QStringLiteral("password"));
    m_Password->setEchoMode(QLineEdit::Password);
    m_Token = new QLineEdit(this);
    m_Token->setObjectName(QStringLiteral("token"));
    m_Token->setEchoMode(QLineEdit::Password);
    m_Token->setPlaceholderText(QStringLiteral("the token the service's administrator gave you"));
    m_StoredToken = new QLabel(this);
    m_StoredToken->setObjectName(QStringLiteral("storedToken"));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(QStringLiteral("Service &URL:"), m_Url);
    form->addRow(QStringLiteral("Sign in with:"), modeRow);
    form->addRow(QStringLiteral("User na&me:"), m_UserName);
    form->addRow(QStringLiteral("&Password:"), m_Password);
    form->addRow(QStringLiteral("To&ken:"), m_Token);
    form->addRow(QStringLiteral("Stored token:"), m_StoredToken);

    m_Test = new QPushButton(QStringLiteral("&Test connection"), this);
    m_Test->setObjectName(QStringLiteral("test"));
    m_Test->setAutoDefault(false);
    m_Busy = new QProgressBar(this);
    m_Busy->setObjectName(QStringLiteral("busy"));
    m_Busy->setRange(0, 0); // no end known: the bar runs to and fro
    m_Busy->setTextVisible(false);
    m_Busy->setMaximumHeight(m_Test->sizeHint().height() / 2);
    // Keeps its room while hidden, so the window does not jump.
    QSizePolicy keepRoom = m_Busy->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_Busy->setSizePolicy(keepRoom);
    m_Busy->hide();
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_Test);
    testRow->addWidget(m_Busy, 1);

    m_Status = new QLabel(this);
    m_Status->setObjectName(QStringLiteral("status"));
    m_Status->setWordWrap(true);
    m_Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_Status->setMinimumHeight(m_Status->fontMetrics().lineSpacing() * 3);
    m_Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* buttons = new QDialogButtonBox(this);
    m_Save = buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::AcceptRole);
    m_Save->setObjectName(QStringLiteral("save"));
    m_Save->setDefault(true);
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    // Enter saves, wherever the focus went.
    close->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addSpacing(4);
    layout->addLayout(form);
    layout->addLayout(testRow);
    layout->addWidget(m_Status);
    layout->addWidget(buttons);

    // Only the password button's toggled signal is connected; in a two-button exclusive group it
    // fires on every switch, in both directions.
    connect(m_UsePassword, &QRadioButton::toggled, this, &SetupWindow::OnModeChanged);
    connect(m_Test, &QPushButton::clicked, this, &SetupWindow::TestConnection);
    connect(m_Save, &QPushButton::clicked, this, &SetupWindow::Save);
    connect(close, &QPushButton::clicked, this, &SetupWindow::reject);

    // Only the URL is put into a field; of the stored token, the window keeps just whether one
    // exists.
    const AccountSetup::Settings stored = AccountSetup::Stored();
    m_Url->setText(FromStd(stored.Url));
    m_HasStoredToken = !stored.Token.empty();
    ShowStoredToken();
    OnModeChanged();
    m_UserName->setFocus();
}

SetupWindow::~SetupWindow()
{
    JoinWorker();
}

QString SetupWindow::StatusText() const
{
    return m_Status->text();
}

void SetupWindow::OnModeChanged()
{
    const bool password = m_UsePassword->isChecked();
    m_UserName->setEnabled(password);
    m_Password->setEnabled(password);
    m_Token->setEnabled(!password);
}

void SetupWindow::ShowStoredToken()
{
    m_StoredToken->setText(m_HasStoredToken ? QStringLiteral("set") : QStringLiteral("not set"));
}

void SetupWindow::ShowStatus(const QString& text, Tone tone)
{
    // The array is indexed by the tone's numeric value, so its three entries must line up with the
    // Tone values.
    static const QString kColours[] = { QString(), QStringLiteral("color: #1b6e20;"), QStringLiteral("color: #b00020;") };
    m_Status->setStyleSheet(kColours[static_cast<int>(tone)]);
    m_Status->setText(text);
}

void SetupWindow::SetBusy(bool busy)
{
    // Disabling the focused button would push the focus on to another.
    if (busy)
        m_FocusBeforeTest = focusWidget();
    m_Busy->setVisible(busy);
    m_Test->setEnabled(!busy);
    m_Save->setEnabled(!busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        // Focus returns only if that widget is enabled again, which is the case for the Test
        // button once busy ends.
        if (m_FocusBeforeTest && m_FocusBeforeTest->isEnabled())
            m_FocusBeforeTest->setFocus();
    }
}

std::optional<SetupWindow::Credentials> SetupWindow::ReadCredentials(QString& problem) const
{
    Credentials credentials;
    if (m_UsePassword->isChecked()) {
        credentials.UserName = ToStd(m_UserName->text().trimmed());
        credentials.Password = ToStd(m_Password->text());
        // With both fields empty and a token stored, the stored token is kept, and the name and
        // password are not checked at all.
        if (credentials.UserName.empty() && credentials.Password.empty() && m_HasStoredToken) {
            credentials.KeepStored = true;
            return credentials;
        }
        // A non-empty reason means the pair is unusable, and that reason becomes the status text.
        if (std::string why = AccountSetup::CredentialsProblem(credentials.UserName, credentials.Password); !why.empty()) {
            problem = FromStd(why);
            return std::nullopt;
        }
        return credentials;
    }
    // A pasted token may bring line breaks or blanks around it.
    credentials.Token = ToStd(m_Token->text().trimmed());
    if (credentials.Token.empty()) {
        if (m_HasStoredToken) {
            credentials.KeepStored = true;
            return credentials;
        }
        problem = QStringLiteral("Enter the token.");
        return std::nullopt;
    }
    return credentials;
}

void SetupWindow::TestConnection()
{
    // A second click during a test is ignored. Otherwise the finished worker is joined so that
    // m_Worker can take a new thread, because assigning to a joinable std::thread terminates the
    // program.
    if (IsTesting())
        return;
    JoinWorker();
    AccountSetup::Settings settings;
    settings.Url = ToStd(m_Url->text().trimmed());
    if (std::string why = AccountSetup::UrlProblem(settings.Url); !why.empty()) {
        // A bad URL also updates m_LastOutcome and emits ConnectionTested(false), whereas a
        // credentials problem only shows a status.
        m_LastOutcome = AccountSetup::Outcome::BadUrl;
        ShowStatus(FromStd(why), Tone::Bad);
        emit ConnectionTested(false);
        return;
    }
    QString problem;
    std::optional<Credentials> credentials = ReadCredentials(problem);
    if (!credentials) {
        ShowStatus(problem, Tone::Bad);
        return;
    }
    if (credentials->KeepStored)
        settings.Token = AccountSetup::Stored().Token;

    // Cleared before the thread starts and set again in OnTestFinished.
    m_TestDone = false;
    SetBusy(true);
    ShowStatus(QStringLiteral("Testing the connection..."), Tone::Neutral);
    // The token is made on the worker too: deriving the key takes a moment.
    m_Worker = std::thread([this, settings = std::move(settings), credentials = std::move(*credentials)]() mutable {
        AccountSetup::Check check;
        try {
            if (settings.Token.empty())
                settings.Token = credentials.Token.empty()
                                     ? AccountSetup::MakeToken(credentials.UserName, credentials.Password)
                                     : credentials.Token;
            check = AccountSetup::TestConnection(settings, kTestDeadlineMs);
        } catch (const BExceptionBase& failure) {
            // Either exception kind becomes a ServiceFailed check carrying the exception's text,
            // so the result is still queued back to the window.
            check = { AccountSetup::Outcome::ServiceFailed,
                      "The token could not be made: " + failure.ErrorMessage() };
        } catch (const std::exception& failure) {
            check = { AccountSetup::Outcome::ServiceFailed, std::string("The token could not be made: ") + failure.what() };
        }
        // The destructor joins this thread before the window goes, and a
        // window that goes drops the events still queued for it.
        QMetaObject::invokeMethod(this, [this, check] { OnTestFinished(check); }, Qt::QueuedConnection);
    });
}

void SetupWindow::OnTestFinished(const AccountSetup::Check& check)
{
    // The worker has reached its last statement when this queued call runs, so the join returns
    // promptly and frees m_Worker for the next test.
    JoinWorker();
    m_TestDone = true;
    SetBusy(false);
    m_LastOutcome = check.Result;
    const bool connected = check.Result == AccountSetup::Outcome::Connected;
    // The check's reason becomes the status text, shown in the good tone only when the outcome is
    // Connected.
    ShowStatus(FromStd(check.Reason), connected ? Tone::Good : Tone::Bad);
    emit ConnectionTested(connected);
}

void SetupWindow::Save()
{
    if (IsTesting())
        return;
    AccountSetup::Settings settings;
    settings.Url = ToStd(m_Url->text().trimmed());
    if (std::string why = AccountSetup::UrlProblem(settings.Url); !why.empty()) {
        ShowStatus(FromStd(why), Tone::Bad);
        return;
    }
    QString problem;
    std::optional<Credentials> credentials = ReadCredentials(problem);
    if (!credentials) {
        // Without a stored token, the problem is followed by a note that no token is saved yet.
        ShowStatus(m_HasStoredToken ? problem : problem + QStringLiteral(" No token is stored yet."), Tone::Bad);
        return;
    }
    try {
        // Unlike the test, saving makes the token on the window's thread, so the window waits
        // while the key is derived.
        if (!credentials->KeepStored)
            settings.Token = credentials->Token.empty()
                                 ? AccountSetup::MakeToken(credentials->UserName, credentials->Password)
                                 : credentials->Token;
        AccountSetup::Save(settings, AccountSetup::Write::Update);
    } catch (const BExceptionBase& failure) {
        // A failed save leaves the fields and the stored-token flag as they were and keeps the
        // dialog open.
        ShowStatus(SaveFailure(failure), Tone::Bad);
        return;
    }
    // Once stored, the secrets are cleared from the fields, so the next ReadCredentials falls back
    // to the stored token.
    m_Password->clear();
    m_Token->clear();
    m_HasStoredToken = true;
    ShowStoredToken();
    ShowStatus(QStringLiteral("Saved."), Tone::Good);
    emit Saved();
    accept();
}

void SetupWindow::JoinWorker()
{
    // joinable is false before the first test and after each join, so calling this more than once
    // does nothing further.
    if (m_Worker.joinable())
        m_Worker.join();
}

} // namespace ui
