#pragma once

#include "service/AccountSetup.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace ui {

// The account setup a user goes through before the first sync: the service
// URL, a user name and password (or a token), "Test connection" and Save.
// The SetupUtil program shows it on its own; a host may show it in-process
// (show() or exec()).
//
// The connection test runs on a worker thread, with a busy indication, and
// shows its outcome in the window. Save writes Config.xml in the data folder
// through AccountSetup (atomically, readable by the user only) and closes the
// window with Accepted; a failed test does not stop it, since the user may be
// setting up while the service is out of reach. Secrets never show: the
// password and token fields echo as dots, a stored token shows as set or not
// set, and no message holds one; a password itself is never stored, only the
// token made from it.
class SetupWindow : public QDialog
{
    Q_OBJECT
public:
    // Filled from the current settings: the stored URL (else the built-in
    // default) and whether a token is stored.
    explicit SetupWindow(QWidget* parent = nullptr);
    // Waits for a running test, whose call is bounded by kTestDeadlineMs.
    ~SetupWindow() override;

    // Longest a connection test may take, unless the settings bound service
    // calls tighter.
    static constexpr int kTestDeadlineMs = 30000;

    // Checks the entries, then signs in to the service on a worker thread.
    // The outcome shows in the window and comes with ConnectionTested. Does
    // nothing while a test runs.
    void TestConnection();
    // Writes the entries to the settings; closes with Accepted on success,
    // else shows why and stays open.
    void Save();

    bool IsTesting() const { return m_Worker.joinable() && !m_TestDone; }
    // The outcome of the last finished test, if any.
    std::optional<AccountSetup::Outcome> LastOutcome() const { return m_LastOutcome; }
    // The text the window shows under the buttons.
    QString StatusText() const;

signals:
    // A test finished; `connected` when the service accepted the sign-in.
    void ConnectionTested(bool connected);
    // The settings were written.
    void Saved();

private:
    enum class Tone { Neutral, Good, Bad };

    // The token the entries give, or "" to keep the stored one; sets `problem`
    // when the entries are incomplete.
    struct Credentials
    {
        std::string UserName;
        std::string Password;
        std::string Token;
        bool KeepStored = false;
    };
    std::optional<Credentials> ReadCredentials(QString& problem) const;

    void OnModeChanged();
    void OnTestFinished(const AccountSetup::Check& check);
    void ShowStatus(const QString& text, Tone tone);
    void ShowStoredToken();
    void SetBusy(bool busy);
    void JoinWorker();

    QLineEdit* m_Url;
    QRadioButton* m_UsePassword;
    QRadioButton* m_UseToken;
    QLineEdit* m_UserName;
    QLineEdit* m_Password;
    QLineEdit* m_Token;
    QLabel* m_StoredToken;
    QPushButton* m_Test;
    QProgressBar* m_Busy;
    QLabel* m_Status;
    QPushButton* m_Save;

    QPointer<QWidget> m_FocusBeforeTest;
    bool m_HasStoredToken = false;
    std::thread m_Worker;
    bool m_TestDone = true;
    std::optional<AccountSetup::Outcome> m_LastOutcome;
};

} // namespace ui
