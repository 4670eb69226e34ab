// Synchronisation of the tree with the service: choosing between the local
// file and the service's copy at start, and saving and sending the receipt.
#include "tree/BTree.h"

#include "foundation/BConfig.h"
#include "foundation/BException.h"
#include "foundation/HRException.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"
#include "service/BUser.h"
#include "service/CZizuzuzuZavurirT.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <system_error>

namespace {

constexpr const char* kUnit = "BTree";
constexpr const char* kStampFormat = "%Y-%m-%d %H:%M:%S";

CZizuzuzuZavurirT MakeProxy()
{
    return CZizuzuzuZavurirT(BConfig::ServiceUrl(), BConfig::ServiceNamespace());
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

} // namespace

void BTree::RetriveTree()
{
    const std::string path = TreeFilePath();
    const OleDateTime local = GetDateFromFile();
    if (IsDateEmpty(local)) {
        DownloadTree();
        Save(path);
        return;
    }
    const OleDateTime remote = GetDateFromDB();
    if (IsDateEmpty(remote)) {
        LoadFromFile(path);
        return;
    }
    if (local.IsValid() && remote.IsValid() && local < remote) {
        DownloadTree();
        Save(path);
        return;
    }
    LoadFromFile(path);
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
        auto parsed = OleDateTime::Parse(text);
        if (!parsed)
            BException("Unable to parse date: " + text, kUnit, __LINE__, "").Throw();
        return *parsed;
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
    ApplyXml(xmlTree.value_or(""));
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
    // A tree without LastUpdate (a service copy may lack it) gets one, so that
    // its edits can still be saved.
    if (!Stamp(*m_Tree, stamp))
        BException("Unable to get the file's LastUpdate date", kUnit, __LINE__, "").Throw();
    try {
        m_Tree->Save(TreeFilePath());
    } catch (const xml::Error& error) {
        RaiseSaveFailure("Unable to save Tree changes", error, __LINE__);
    }

    if (!m_Receipt)
        return;
    if (!Stamp(*m_Receipt, stamp))
        BException("Unable to get BookmarkTree element from the receipt", kUnit, __LINE__, "").Throw();
    const std::string receiptPath = ReceiptFilePath();
    try {
        m_Receipt->Save(receiptPath);
    } catch (const xml::Error& error) {
        RaiseSaveFailure("Unable to save Receipt file", error, __LINE__);
    }

    const std::string token = BUser::GetToken();
    CZizuzuzuZavurirT proxy = MakeProxy();
    CZizuzuzuZavurirT::String result;
    HRESULT hr = proxy.UploadTree(token, m_Receipt->Xml(), result);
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
