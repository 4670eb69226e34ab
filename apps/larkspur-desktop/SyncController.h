#pragma once

#include "SyncStatus.h"

#include "foundation/OleDateTime.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

class BAd;
class BTree;

namespace desktop {

class ReportSink;
class SyncWorker;

// Keeps the host's tree and its exchanges with the service.
//
// Threads: the tree lives on the user-interface thread. Every exchange with
// the service runs on the one SyncWorker thread. A probe (the service's date)
// touches no tree; an exchange that needs the tree (sending the receipt,
// downloading the service's copy, the account's settings) borrows it: while
// it is lent, TreeHere() is false and the host leaves it alone (its commands
// that read or edit the tree are disabled), and the worker hands it back
// with a queued call on this object's thread. The tree is lent only while no
// menu or dialog uses it (see Hold). Edits are saved locally on the
// user-interface thread with the tree's sending switched off; the worker
// sends them. Banner downloads run on threads of the menu and reach only
// the tree's advertisement, which the tree locks itself. While a dialog holds
// the tree (the import dialog fills it from a thread of its own) this object
// does not read it either.
class SyncController : public QObject
{
    Q_OBJECT
public:
    explicit SyncController(QObject* parent = nullptr);
    // Waits for a running exchange (bounded by the transport's deadline).
    ~SyncController() override;

    // Opens BookmarkTree.xml at once when there is one, then asks the service
    // on the worker; without an account the state is NotSetUp and nothing is
    // asked.
    void Start();
    // Before Start on a first run, while the user sets up an account: the
    // state is NotSetUp and nothing is asked.
    void AwaitAccount();
    // Whether the settings name an account (a token) to sync with.
    static bool HasAccount();
    // Asks the service now: sends what waits, takes a newer copy.
    void SyncNow();
    // After edits saved locally: sends them (or counts them while offline).
    void Changed();

    // The tree; read or edit it only while TreeHere().
    const std::shared_ptr<BTree>& Tree() const { return m_Tree; }
    bool TreeHere() const { return !m_Lent; }
    // Whether the tree holds a document (the local file or the service's
    // copy), as of when it was last here. Without one (not set up, never
    // synced) there is nothing to show or edit: an edit would fail.
    bool TreeLoaded() const { return m_Loaded; }
    // Keeps the tree here while the returned object lives (an open menu or
    // dialog); an exchange that needs it waits until the last one goes.
    std::shared_ptr<void> Hold();

    const SyncStatus& Status() const { return m_Status; }
    // The account's banner switch and default advertisement, once known.
    int ShowAd() const { return m_ShowAd; }
    std::shared_ptr<BAd> DefaultAd() const { return m_DefaultAd; }

    // Delays between attempts while offline (default 2 s doubling to 60 s).
    void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // Whether an exchange runs or waits to run.
    bool Busy() const { return m_Busy; }
    // Changes saved here that the service does not have (read afresh while the tree is here and not held).
    std::size_t PendingChanges() const { return Waiting(); }

signals:
    void StatusChanged();
    // The tree was lent (false) or handed back (true).
    void TreeAvailable(bool here);
    // The worker replaced the tree's content (a newer copy from the service).
    void TreeReplaced();

private:
    struct Probe
    {
        enum class Answer
        {
            Date,       // the service answered (remote holds its date, if it has one)
            Unreachable,
            Refused,    // the service answered with a failure
            NoAccount,
        };
        Answer answer = Answer::Unreachable;
        std::string reason;
        std::optional<OleDateTime> remote;
    };
    struct Outcome;
    enum class Job
    {
        None,
        Send,
        Sync,
    };

    void RequestSync();
    void Probed(const Probe& probe);
    void Lend(Job job);
    void Returned(const Outcome& outcome);
    void Released();
    void Fail(std::exception_ptr failure);
    void RetryLater();
    void Refresh(SyncStatus::State state, std::string reason = {});
    std::size_t Waiting() const;

    std::shared_ptr<ReportSink> m_Sink;
    std::shared_ptr<BTree> m_Tree;
    SyncStatus m_Status;
    Backoff m_Backoff;
    QTimer m_Retry;
    bool m_Lent = false;
    bool m_Busy = false;
    bool m_Loaded = false;       // the tree holds a document (local file or download)
    bool m_Contacted = false;    // the account's settings were fetched
    bool m_SyncAgain = false;
    bool m_SendAgain = false;
    int m_Holds = 0;
    Job m_Waiting = Job::None;   // lend this once the holds are gone
    std::optional<Probe> m_HeldProbe; // an answer that came while the tree was held
    std::optional<std::string> m_RemoteDate;
    bool m_Newer = false;        // the service holds a newer copy than the tree
    int m_ShowAd = 0;
    std::shared_ptr<BAd> m_DefaultAd;
    std::unique_ptr<SyncWorker> m_Worker; // last: goes first
};

} // namespace desktop
