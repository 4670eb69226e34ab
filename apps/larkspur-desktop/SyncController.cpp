/*
 * Runs the host's exchanges with the service. RequestSync posts a probe to the worker that asks
 * only for the service's date. Probed decides whether a real exchange is needed, and Lend hands
 * the tree to the worker to send the receipt, download a newer copy or fetch the account's
 * settings. Returned takes the tree back on the controller's thread. m_Busy allows one exchange at
 * a time; a request arriving meanwhile sets m_SyncAgain or m_SendAgain to run afterwards. While
 * Hold objects live, a probe answer or job is parked and Released replays it.
 */
#include "SyncController.h"

#include "SyncWorker.h"

#include "ads/BAd.h"
#include "foundation/BConfig.h"
#include "foundation/BConfigException.h"
#include "foundation/BException.h"
#include "foundation/OleDateTime.h"
#include "platform/FileSystem.h"
#include "platform/HandOver.h"
#include "platform/Window.h"
#include "service/BUser.h"
#include "service/CZizuzuzuZavurirT.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <QPointer>

#include <mutex>
#include <vector>

namespace desktop {

// Where the tree's own reports (message 0x401: a failed date query or send
// inside RetriveTree) go: kept for the job that caused them, never a message
// box, since the status bar tells the user and the host retries.
class ReportSink : public platform::Window
{
public:
    // Reports arise on the worker thread while the tree is lent, hence the mutex. Any other
    // message, or a payload that is not an exception_ptr, is dropped.
    void Post(unsigned message, std::any payload) override
    {
        const auto* failure = std::any_cast<std::exception_ptr>(&payload);
        if (message != platform::message::ReportException || failure == nullptr)
            return;
        std::lock_guard lock(m_Lock);
        m_Failures.push_back(*failure);
    }
    std::vector<std::exception_ptr> Drain()
    {
        std::lock_guard lock(m_Lock);
        // Exchanging with an empty vector empties the list, so each report reaches only the job
        // that drains it.
        return std::exchange(m_Failures, {});
    }

private:
    std::mutex m_Lock;
    std::vector<std::exception_ptr> m_Failures;
};

namespace {

// The tree together with the sink it reports to, so the sink lives as long as
// any holder of the tree (menus and banner threads share it).
struct TreeWithSink
{
    // Members initialize in declaration order, so the sink exists before the tree is given its
    // pointer.
    explicit TreeWithSink(std::shared_ptr<ReportSink> reports)
        : sink(std::move(reports))
        , tree(sink.get())
    {
    }
    std::shared_ptr<ReportSink> sink;
    BTree tree;
};

constexpr const char* kStampFormat = "%Y-%m-%d %H:%M:%S";

bool HasDocument(const BTree& tree)
{
    return static_cast<bool>(tree.GetDOM()->SelectSingleNode("/BookmarkTree"));
}

// LastUpdate of the tree document, read quietly (no document is no error here).
std::optional<OleDateTime> TreeDate(const BTree& tree)
{
    const xml::Node stamp = tree.GetDOM()->SelectSingleNode("/BookmarkTree/@LastUpdate");
    if (!stamp)
        return std::nullopt;
    return OleDateTime::Parse(stamp.Text());
}

// Restores the tree's sending switch when a job ends, also by exception.
class SendingOn
{
public:
    explicit SendingOn(BTree& tree) : m_Tree(tree) { m_Tree.SendReceipts(true); }
    ~SendingOn() { m_Tree.SendReceipts(false); }
    SendingOn(const SendingOn&) = delete;
    SendingOn& operator=(const SendingOn&) = delete;

private:
    BTree& m_Tree;
};

} // namespace

bool SyncController::HasAccount()
{
    try {
        // Any exception reading the settings counts as no account.
        return !BUser::GetToken().empty();
    } catch (...) {
        return false;
    }
}

struct SyncController::Outcome
{
    std::exception_ptr failure;
    std::vector<std::exception_ptr> reported;
    bool replaced = false;
    bool contacted = false;
    int showAd = 0;
    std::shared_ptr<BAd> ad;
};

SyncController::SyncController(QObject* parent)
    : QObject(parent)
    , m_Sink(std::make_shared<ReportSink>())
    , m_Backoff(std::chrono::seconds(2), std::chrono::seconds(60))
    , m_Worker(std::make_unique<SyncWorker>())
{
    auto holder = std::make_shared<TreeWithSink>(m_Sink);
    // Aliasing constructor: m_Tree points at holder->tree but owns the whole holder. The sink
    // therefore lives as long as any copy of m_Tree, including the copies captured by worker jobs.
    m_Tree = std::shared_ptr<BTree>(holder, &holder->tree);
    // The tree's sending switch stays off on this thread; only SendingOn inside a worker job turns
    // it on.
    m_Tree->SendReceipts(false);
    m_Retry.setSingleShot(true);
    connect(&m_Retry, &QTimer::timeout, this, &SyncController::RequestSync);
}

SyncController::~SyncController()
{
    // Explicitly destroyed first, before the tree, sink and timer go. Jobs capture a QPointer, so
    // results they queue afterwards reach no object.
    m_Worker.reset();
}

void SyncController::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_Backoff = Backoff(first, longest);
}

void SyncController::Start()
{
    const std::string path = BTree::TreeFilePath();
    if (platform::FileExists(path)) {
        try {
            m_Tree->LoadFromFile(path);
            m_Loaded = true;
            // Edits an earlier run could not send are shown and sent.
            m_Tree->LoadPendingReceipt();
        } catch (...) {
            // A file that does not load is left to RetriveTree, which keeps it aside.
            m_Loaded = HasDocument(*m_Tree);
            Refresh(SyncStatus::State::Error, "the local bookmark file could not be read");
        }
    }
    if (!HasAccount()) {
        Refresh(SyncStatus::State::NotSetUp);
        return;
    }
    Refresh(SyncStatus::State::Starting);
    RequestSync();
}

void SyncController::AwaitAccount()
{
    Refresh(SyncStatus::State::NotSetUp);
}

void SyncController::SyncNow()
{
    if (!HasAccount()) {
        Refresh(SyncStatus::State::NotSetUp);
        return;
    }
    // A manual sync cancels the planned retry and starts the delays again from the first.
    m_Retry.stop();
    m_Backoff.Reset();
    RequestSync();
}

void SyncController::Changed()
{
    // With nothing waiting, only the status (count and date) is refreshed.
    if (Waiting() == 0) {
        Refresh(m_Status.state, m_Status.reason);
        return;
    }
    if (m_Status.state == SyncStatus::State::NotSetUp || m_Status.state == SyncStatus::State::Offline) {
        // Sent when the service is back (the retry is already planned).
        Refresh(m_Status.state, m_Status.reason);
        return;
    }
    // A running exchange picks the edits up afterwards in Returned through m_SendAgain.
    if (m_Busy) {
        m_SendAgain = true;
        Refresh(m_Status.state, m_Status.reason);
        return;
    }
    Lend(Job::Send);
}

std::shared_ptr<void> SyncController::Hold()
{
    ++m_Holds;
    // A shared_ptr built from nullptr still calls its deleter when the last copy goes, so each
    // Hold ends in exactly one Released. The QPointer skips that call once the controller is gone.
    return std::shared_ptr<void>(nullptr, [self = QPointer<SyncController>(this)](void*) {
        if (self)
            self->Released();
    });
}

void SyncController::Released()
{
    if (--m_Holds > 0)
        return;
    // A parked probe answer is replayed first; Probed may itself go on to Lend.
    if (std::optional<Probe> probe = std::exchange(m_HeldProbe, std::nullopt)) {
        Probed(*probe);
        return;
    }
    if (m_Waiting == Job::None)
        return;
    const Job job = std::exchange(m_Waiting, Job::None);
    // Cleared only so that Lend, which sets it again, starts from a consistent state.
    m_Busy = false;
    Lend(job);
}

void SyncController::RequestSync()
{
    if (m_Busy) {
        m_SyncAgain = true;
        return;
    }
    m_Busy = true;
    // The state stays as it is while the probe asks (an offline host keeps
    // saying so between its attempts); "Sending..." is for real exchanges.
    // The probe touches no tree: the window stays usable while it waits.
    m_Worker->Post([self = QPointer<SyncController>(this)] {
        Probe probe;
        try {
            const std::string token = BUser::GetToken();
            CZizuzuzuZavurirT proxy(BConfig::Service());
            CZizuzuzuZavurirT::String lastDate;
            CZizuzuzuZavurirT::String result;
            const HRESULT hr = proxy.GetLastUpdateData(token, lastDate, result);
            if (hresult::Failed(hr)) {
                probe.answer = Probe::Answer::Unreachable;
                probe.reason = BException::GetError(hr);
            } else if (!result.value_or("").empty()) {
                probe.answer = Probe::Answer::Refused;
                probe.reason = *result;
            } else {
                probe.answer = Probe::Answer::Date;
                std::string text = lastDate.value_or("");
                // The service's date may separate date and time with 'T'; a blank takes its place
                // before parsing. An empty date leaves remote unset.
                for (char& c : text)
                    if (c == 'T')
                        c = ' ';
                if (!text.empty())
                    probe.remote = OleDateTime::Parse(text);
            }
        } catch (const BConfigException&) {
            probe.answer = Probe::Answer::NoAccount;
        } catch (const std::exception& error) {
            probe.answer = Probe::Answer::Unreachable;
            probe.reason = error.what();
        }
        // The queued call runs Probed on the controller's thread, and only if the controller still
        // exists.
        QMetaObject::invokeMethod(
            self.data(), [self, probe] { if (self) self->Probed(probe); }, Qt::QueuedConnection);
    });
}

void SyncController::Probed(const Probe& probe)
{
    if (m_Holds > 0) {
        // Decided once the dialog that holds the tree is gone.
        m_HeldProbe = probe;
        return;
    }
    // A probe answer ends the busy period unless a job follows below.
    m_Busy = false;
    switch (probe.answer) {
    case Probe::Answer::NoAccount:
        Refresh(SyncStatus::State::NotSetUp);
        return;
    case Probe::Answer::Unreachable:
        Refresh(SyncStatus::State::Offline, probe.reason);
        RetryLater();
        return;
    case Probe::Answer::Refused:
        Refresh(SyncStatus::State::Error, probe.reason);
        RetryLater();
        return;
    case Probe::Answer::Date:
        break;
    }
    m_RemoteDate.reset();
    bool newer = false;
    if (probe.remote && probe.remote->IsValid()) {
        m_RemoteDate = probe.remote->Format(kStampFormat);
        const std::optional<OleDateTime> local = TreeDate(*m_Tree);
        // The service counts as newer when the tree has no date, an invalid or empty one, or an
        // older one.
        newer = !local || !local->IsValid() || BTree::IsDateEmpty(*local) || *local < *probe.remote;
    }
    // A full exchange runs even without a newer copy if nothing is loaded yet, the account's
    // settings were never fetched, or changes wait to be sent.
    if (!m_Loaded || !m_Contacted || newer || Waiting() > 0) {
        m_Newer = newer;
        Lend(Job::Sync);
        return;
    }
    m_Backoff.Reset();
    Refresh(SyncStatus::State::InSync);
    // A sync requested during the probe runs now.
    if (std::exchange(m_SyncAgain, false))
        RequestSync();
}

void SyncController::Lend(Job job)
{
    m_Busy = true;
    // A held tree defers the job; m_Busy stays true, so further requests only set the again-flags.
    if (m_Holds > 0) {
        m_Waiting = job;
        return;
    }
    m_Lent = true;
    Refresh(SyncStatus::State::Sending, m_Status.reason);
    emit TreeAvailable(false);
    // These are copied into the job so that the UI thread may change the members while the worker
    // runs.
    const bool loaded = m_Loaded;
    const bool contacted = m_Contacted;
    const bool newer = m_Newer;
    m_Worker->Post([self = QPointer<SyncController>(this), tree = m_Tree, sink = m_Sink, job, loaded, contacted,
                    newer] {
        Outcome outcome;
        try {
            SendingOn sending(*tree);
            if (job == Job::Send) {
                tree->SaveTreeChanges();
            } else if (!loaded) {
                outcome.replaced = true;
                tree->RetriveTree();
            } else {
                // Sends edits an earlier run left pending before any download could replace the
                // tree.
                if (tree->LoadPendingReceipt())
                    tree->SaveTreeChanges();
                if (newer) {
                    outcome.replaced = true;
                    tree->RetriveTree();
                }
            }
            if (job == Job::Sync && !contacted) {
                // The banner switch and default advertisement of the account.
                tree->User().LoadUserInfo();
                outcome.contacted = true;
                outcome.showAd = tree->User().DoShowAd();
                outcome.ad = tree->User().AdByDefault();
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        // Drained after the job, so reports raised during it travel with its outcome.
        outcome.reported = sink->Drain();
        // Paired with HandOverTo in Returned.
        platform::HandOverFrom(tree.get());
        QMetaObject::invokeMethod(
            self.data(), [self, outcome] { if (self) self->Returned(outcome); }, Qt::QueuedConnection);
    });
}

void SyncController::Returned(const Outcome& outcome)
{
    // The worker's last use of the tree comes before this, through the queued call.
    platform::HandOverTo(m_Tree.get());
    m_Lent = false;
    m_Busy = false;
    m_Newer = false;
    // Read from the tree itself, since the job may have replaced its content or failed partway.
    m_Loaded = HasDocument(*m_Tree);
    if (outcome.contacted) {
        m_Contacted = true;
        m_ShowAd = outcome.showAd;
        m_DefaultAd = outcome.ad;
    }
    emit TreeAvailable(true);
    if (outcome.replaced)
        emit TreeReplaced();
    std::exception_ptr failure = outcome.failure;
    // Reports count as the failure only when the job threw nothing; then the first one is used.
    if (!failure && !outcome.reported.empty())
        failure = outcome.reported.front();
    if (failure) {
        Fail(failure);
    } else {
        m_Backoff.Reset();
        Refresh(SyncStatus::State::InSync);
    }
    // A pending sync wins over a pending send. A send runs only if changes still wait and the
    // service is not known to be offline.
    if (std::exchange(m_SyncAgain, false)) {
        RequestSync();
    } else if (std::exchange(m_SendAgain, false) && Waiting() > 0 && m_Status.state != SyncStatus::State::Offline) {
        Lend(Job::Send);
    }
}

// A config failure means NotSetUp, and a refused receipt means Error; neither retries. Any other
// BException means Offline, and other exceptions mean Error; these two retry.
void SyncController::Fail(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BConfigException&) {
        Refresh(SyncStatus::State::NotSetUp);
        return;
    } catch (const BException& error) {
        std::string reason = error.OneLine();
        if (error.Message() == BTree::kRefusedReceipt) {
            // Kept aside by the tree; later edits flow again.
            Refresh(SyncStatus::State::Error, reason);
            return;
        }
        Refresh(SyncStatus::State::Offline, reason);
    } catch (const std::exception& error) {
        Refresh(SyncStatus::State::Error, error.what());
    } catch (...) {
        Refresh(SyncStatus::State::Error, "unknown failure");
    }
    RetryLater();
}

void SyncController::RetryLater()
{
    // Each call lengthens the next delay, until Reset after a success or SyncNow.
    m_Retry.start(m_Backoff.Next());
}

void SyncController::Refresh(SyncStatus::State state, std::string reason)
{
    SyncStatus status;
    status.state = state;
    status.reason = std::move(reason);
    status.waiting = Waiting();
    status.lastUpdate = m_Status.lastUpdate;
    // The date is read only while the tree is here and unheld; otherwise the previous lastUpdate
    // is kept.
    if (!m_Lent && m_Holds == 0) {
        const std::optional<OleDateTime> date = TreeDate(*m_Tree);
        status.lastUpdate = date && date->IsValid() && !BTree::IsDateEmpty(*date) ? date->Format(kStampFormat) : "";
    }
    // StatusChanged fires only on a real change of any field.
    if (status == m_Status)
        return;
    m_Status = std::move(status);
    emit StatusChanged();
}

std::size_t SyncController::Waiting() const
{
    // While the tree is lent or held, the last count is reused instead of reading the tree.
    if (m_Lent || m_Holds > 0)
        return m_Status.waiting;
    const std::shared_ptr<const xml::Document> receipt = m_Tree->GetReceiptDOM();
    // Counts each element under each section of the receipt's root: two bookmarks and one folder
    // give 3.
    return receipt ? receipt->SelectNodes("/BookmarkTree/*/*").size() : 0;
}

} // namespace desktop
