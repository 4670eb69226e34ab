// Synchronisation of the tree with the service: choosing between the local
// file and the service's copy at start, and saving and sending the receipt.
#include "tree/BTree.h"

#include "foundation/BConfig.h"
#include "foundation/BException.h"
#include "foundation/HRException.h"
#include "foundation/BUtil.h"
#include "platform/FileSystem.h"
#include "platform/MoveAside.h"
#include "platform/Window.h"
#include "service/BUser.h"
#include "service/CZizuzuzuZavurirT.h"
#include "service/SoapFault.h"
#include "tree/TreeShape.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

constexpr const char* kUnit = "BTree";
constexpr const char* kStampFormat = "%Y-%m-%d %H:%M:%S";

CZizuzuzuZavurirT MakeProxy()
{
    return CZizuzuzuZavurirT(BConfig::Service());
}

[[noreturn]] void RaiseSaveFailure(const std::string& message, const xml::Error& error, int line)
{
    HRException(message, kUnit, line, BException::GetError(error.HResult()), error.HResult()).Throw();
}

// Sets LastUpdate on the BookmarkTree element of `doc`, creating the attribute
// when it is missing. Returns false when there is no such element.
bool Stamp(xml::Document& doc, const std::string& stamp)
{
    if (xml::Node attribute = doc.SelectSingleNode("//BookmarkTree/@LastUpdate")) {
        attribute.SetText(stamp);
        return true;
    }
    xml::Node root = doc.SelectSingleNode("//BookmarkTree");
    if (!root)
        return false;
    root.SetAttribute("LastUpdate", stamp);
    return true;
}

// Why the service refused a receipt for what it holds, or nothing when the
// send failed for any other reason (network, credentials, the service's own
// store), after which the same receipt may well go through later.
std::optional<std::string> RefusalReason(HRESULT hr, const CZizuzuzuZavurirT::String& result,
                                         const CZizuzuzuZavurirT& proxy)
{
    if (hresult::Failed(hr)) {
        if (proxy.ClientError() == SOAPCLIENT_SOAPFAULT && proxy.Fault().FaultCode == SoapFault::Client)
            return proxy.Fault().String;
        return std::nullopt;
    }
    const std::string text = result.value_or("");
    if (text.empty())
        return std::nullopt;
    std::string reason = text;
    xml::Document answer;
    if (answer.LoadXml(text) && answer.Root().Name() == "ServiceException")
        reason = answer.Root().Text();
    // The reference service's answers that say nothing about the receipt.
    if (reason == "Unknown or malformed token" || reason == "The service could not reach its store")
        return std::nullopt;
    return reason;
}

// The service's LastUpdate, or nothing when it has none or cannot say.
std::optional<OleDateTime> QuietServiceDate(const std::string& token)
{
    CZizuzuzuZavurirT proxy = MakeProxy();
    CZizuzuzuZavurirT::String lastDate;
    CZizuzuzuZavurirT::String result;
    if (hresult::Failed(proxy.GetLastUpdateData(token, lastDate, result)) || !result.value_or("").empty())
        return std::nullopt;
    std::string text = lastDate.value_or("");
    for (char& c : text)
        if (c == 'T')
            c = ' ';
    return text.empty() ? std::nullopt : OleDateTime::Parse(text);
}

// Whether `path` holds a document that loads as a bookmark tree.
bool UsableTreeFile(const std::string& path)
{
    if (!platform::FileExists(path))
        return false;
    xml::Document file;
    return file.Load(path) && tree::TreeShapeFault(file).empty();
}

// A local tree file that exists but does not load is renamed aside before a
// download replaces it, as the error log keeps its damaged copies.
void KeepDamagedTreeAside(const std::string& path)
{
    if (!platform::FileExists(path) || UsableTreeFile(path))
        return;
    try {
        platform::MoveAside(path, "damaged");
    } catch (const std::system_error& error) {
        BException("Unable to keep the damaged tree file aside", kUnit, __LINE__, error.what()).Throw();
    }
}

} // namespace

void BTree::RetriveTree()
{
    const std::string path = TreeFilePath();
    const OleDateTime local = GetDateFromFile();
    if (IsDateEmpty(local)) {
        if (!SendPendingReceipt() && UsableTreeFile(path)) {
            LoadLocalTree(path);
            return;
        }
        DownloadTree();
        KeepDamagedTreeAside(path);
        Save(path);
        ReplayReceipt();
        return;
    }
    const OleDateTime remote = GetDateFromDB();
    // Edits journalled by an earlier run go to the service before its copy
    // replaces the local tree, so that this device always sees its own edits;
    // while they cannot be sent, the local tree wins.
    if (!IsDateEmpty(remote) && local.IsValid() && remote.IsValid() && local < remote && SendPendingReceipt()) {
        DownloadTree();
        Save(path);
        return;
    }
    LoadLocalTree(path);
}

bool BTree::SendPendingReceipt()
{
    try {
        if (!LoadPendingReceipt())
            return true;
        // Stamped now, so the service's date moves past every copy that the
        // other devices already hold and they fetch these edits too.
        Stamp(*m_Receipt, OleDateTime::Now().Format(kStampFormat));
        SendReceipt();
        return true;
    } catch (const BException&) {
        ReportError(std::current_exception());
        // A refused receipt is set aside and forgotten; anything else still waits.
        return !m_Receipt && !platform::FileExists(ReceiptFilePath());
    }
}

void BTree::LoadLocalTree(const std::string& path)
{
    LoadFromFile(path);
    try {
        if (m_Receipt)
            ReplayReceipt();
        else
            LoadPendingReceipt();
    } catch (const BException&) {
        ReportError(std::current_exception());
    }
}

OleDateTime BTree::GetDateFromDB()
{
    OleDateTime date = GetEmptyDate();
    try {
        const std::string token = BUser::GetToken();
        CZizuzuzuZavurirT proxy = MakeProxy();
        CZizuzuzuZavurirT::String lastDate;
        CZizuzuzuZavurirT::String result;
        HRESULT hr = proxy.GetLastUpdateData(token, lastDate, result);
        BException::HandleServiceError(hr, "Unable to get Last Update Date", kUnit, __LINE__, result, proxy);
        std::string text = lastDate.value_or("");
        if (text.empty())
            return date;
        // The service writes its dates as xsd:dateTime, with a "T" between the
        // date and the time, as in tree files saved from its copy.
        for (char& c : text)
            if (c == 'T')
                c = ' ';
        // A text that does not parse is an answer too: the invalid date, which
        // lets the local file win.
        return OleDateTime::Parse(text).value_or(OleDateTime::Invalid());
    } catch (const BException&) {
        ReportError(std::current_exception());
        return date;
    }
}

void BTree::DownloadTree()
{
    const std::string token = BUser::GetToken();
    CZizuzuzuZavurirT proxy = MakeProxy();
    CZizuzuzuZavurirT::String xmlTree;
    CZizuzuzuZavurirT::String result;
    HRESULT hr = proxy.DownloadTree(token, xmlTree, result);
    BException::HandleServiceError(hr, "Unable to download tree", kUnit, __LINE__, result, proxy);
    const std::string text = std::move(xmlTree).value_or("");
    // Checked before anything is replaced: a document of another shape would
    // leave the host unable to show or edit the tree.
    xml::Document fresh;
    if (!fresh.LoadXml(text))
        BException("Failed to load XML" + StylesheetPath(), kUnit, __LINE__, fresh.ParseErrorReason()).Throw();
    if (std::string fault = tree::TreeShapeFault(fresh); !fault.empty())
        BException("The service's tree is not a bookmark tree", kUnit, __LINE__, fault).Throw();
    m_Tree->TakeContentOf(fresh);
}

void BTree::UploadTree()
{
    std::string xml;
    GetXml(xml);
    const std::string token = BUser::GetToken();
    CZizuzuzuZavurirT proxy = MakeProxy();
    CZizuzuzuZavurirT::String result;
    HRESULT hr = proxy.UploadTree(token, std::move(xml), result);
    BException::HandleServiceError(hr, "Unable to upload the tree", kUnit, __LINE__, result, proxy);
}

void BTree::SaveTreeChanges()
{
    const std::string stamp = OleDateTime::Now().Format(kStampFormat);
    // Edits that go out in a receipt move the service's date, not the tree
    // file's: the file keeps naming the service copy it follows, so the next
    // RetriveTree fetches the service's copy, which holds these edits and
    // whatever other devices sent meanwhile. Stamping the file with the
    // receipt's time would make it look as new as a service copy it never saw.
    const xml::Node base = m_Tree->SelectSingleNode("//BookmarkTree/@LastUpdate");
    const bool keepBase = m_Receipt && base && !base.Text().empty();
    // A tree without LastUpdate (a service copy may lack it) gets one, so that
    // its edits can still be saved.
    if (!keepBase && !Stamp(*m_Tree, stamp))
        BException("Unable to get the file's LastUpdate date", kUnit, __LINE__, "").Throw();

    // The receipt is the journal: it is on disk before the tree file shows its
    // edits, so a crash or a full disk at any point leaves every edit the tree
    // file holds in a receipt that the next run sends.
    if (m_Receipt) {
        if (!Stamp(*m_Receipt, stamp))
            BException("Unable to get BookmarkTree element from the receipt", kUnit, __LINE__, "").Throw();
        try {
            m_Receipt->Save(ReceiptFilePath());
        } catch (const xml::Error& error) {
            RaiseSaveFailure("Unable to save Receipt file", error, __LINE__);
        }
    }
    try {
        m_Tree->Save(TreeFilePath());
    } catch (const xml::Error& error) {
        RaiseSaveFailure("Unable to save Tree changes", error, __LINE__);
    }
    if (m_Receipt && m_SendReceipts)
        SendReceipt();
}

void BTree::SendReceipt()
{
    // From here on every entry may reach the service, even if no answer comes back.
    m_NeverSent.clear();
    const std::string receiptPath = ReceiptFilePath();
    const std::string token = BUser::GetToken();
    // Devices tell copies apart by the service's date, in whole seconds: it
    // must move with every receipt, also with two saves within one second.
    if (std::optional<OleDateTime> current = QuietServiceDate(token)) {
        const xml::Node stamp = m_Receipt->SelectSingleNode("//BookmarkTree/@LastUpdate");
        std::optional<OleDateTime> own = stamp ? OleDateTime::Parse(stamp.Text()) : std::nullopt;
        if (!own || !(*current < *own))
            Stamp(*m_Receipt, OleDateTime::FromValue(current->Value() + 1.5 / 86400).Format(kStampFormat));
    }
    CZizuzuzuZavurirT proxy = MakeProxy();
    CZizuzuzuZavurirT::String result;
    HRESULT hr = proxy.UploadTree(token, m_Receipt->Xml(), result);
    if (std::optional<std::string> reason = RefusalReason(hr, result, proxy)) {
        // Sending it again would fail again and hold back every later edit;
        // the file is kept for the user, never deleted.
        std::string kept;
        try {
            kept = platform::MoveAside(receiptPath, "refused");
        } catch (const std::system_error& error) {
            BException("Unable to keep the refused receipt aside", kUnit, __LINE__, error.what()).Throw();
        }
        ForgetReceipt();
        BException(kRefusedReceipt, kUnit, __LINE__, *reason + "\nKept as " + kept).Throw();
    }
    BException::HandleServiceError(hr, "Unable to send the receipt", kUnit, __LINE__, result, proxy);

    // The service has every entry now; sending them again with the next edit
    // would repeat work it already did.
    ForgetReceipt();
    try {
        platform::RemoveFile(receiptPath);
    } catch (const std::system_error& error) {
        std::string reason = error.code().message();
        if (reason.size() > 255)
            reason.resize(255);
        BException("Unable to delete receipt file", kUnit, __LINE__, reason).Throw();
    }
}

std::vector<std::string> BTree::RefusedReceipts()
{
    std::vector<std::string> kept;
    const std::string prefix = "ReceiptTree.xml.refused-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(BUtil::GetWrenfoldPath(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            kept.push_back(entry.path().string());
    }
    // The names carry the time in a sortable form.
    std::sort(kept.begin(), kept.end());
    return kept;
}

bool BTree::LoadPendingReceipt()
{
    if (!m_Receipt && platform::FileExists(ReceiptFilePath()))
        ReadReceipt();
    return m_Receipt != nullptr;
}

void BTree::ReportError(std::exception_ptr failure)
{
    if (m_Parent != nullptr)
        m_Parent->Post(platform::message::ReportException, failure);
}
