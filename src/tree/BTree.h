#pragma once

#include "foundation/BAction.h"
#include "foundation/OleDateTime.h"
#include "service/BUser.h"
#include "xml/Node.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class BAd;
class BItem;

namespace platform {
class Window;
}
namespace xml {
class Document;
}
namespace tree {
class TreeIndex;
enum class ItemKind;
}

// The user's bookmark tree: one XML document in memory, backed by
// BookmarkTree.xml (and the change receipt ReceiptTree.xml) in the data folder.
// Failures are raised as logged BExceptions with the file name "BTree".
class BTree
{
public:
    // `parent` (not owned, may be null) receives error reports. The tree
    // document starts empty. Throws BException when no document can be made.
    explicit BTree(platform::Window* parent = nullptr);
    ~BTree();
    BTree(const BTree&) = delete;
    BTree& operator=(const BTree&) = delete;

    // The tree document, shared with menus and views for reading. Changes go
    // through the tree's edit operations; a change made directly to the
    // document is still seen by the next edit (its lookups are rebuilt).
    std::shared_ptr<xml::Document> GetDOM() const { return m_Tree; }

    // The folders (ChildFolders) or bookmarks (ChildBookmarks) directly inside
    // the folder `parentID`, in document order: the elements whose ParentID is
    // `parentID`, or for "" those without a ParentID (the root level). Answered
    // from the tree's index without a query or a scan; the nodes are valid until
    // the next change of the document.
    std::vector<xml::Node> ChildFolders(const std::string& parentID) const;
    std::vector<xml::Node> ChildBookmarks(const std::string& parentID) const;

    // The whole tree document as XML text.
    void GetXml(std::string& xml) const;
    // Replaces the tree document by `xml`. On a parse failure throws
    // BException "Failed to load XML..." and keeps the previous content.
    void ApplyXml(const std::string& xml);
    // Loads `path`, runs it through BookmarkTree.xsl and makes the output the
    // tree document. On failure throws BException; the tree is left unchanged.
    void LoadFromFile(const std::string& path);
    // Writes the tree document to `path` atomically; throws HRException
    // "Unable to save <path>".
    void Save(const std::string& path) const;

    // LastUpdate of BookmarkTree.xml on disk: the empty date when there is no
    // file or no date, an invalid date when the text does not parse. Never
    // throws a BException; failures are logged.
    OleDateTime GetDateFromFile() const;
    // LastUpdate of the tree document; the empty date for an empty text.
    // Throws BException when the attribute is missing or does not parse.
    OleDateTime GetDateFromTree() const;

    // Edits. Each merges the item's pending changes into the change receipt
    // first, then into the tree document, and empties them on success. Nothing
    // is written to disk. Failures throw BException/HRException (logged); the
    // receipt keeps what was merged before the failure and the item keeps its
    // pending changes. `item` must not be null.

    // Adds `item` (its Action becomes Insert). When an element is appended the
    // tree keeps the item (see IsControlItem); when an equal element is already
    // stored the tree document is left alone and the tree does not keep it.
    void Insert(const std::shared_ptr<BItem>& item);
    // Applies the item's pending changes as an Update; an unchanged item is ignored.
    void Update(const std::shared_ptr<BItem>& item);
    // Removes the element of `item` (its Action becomes Delete). On failure the
    // tree stops keeping the item before the exception travels on.
    void Delete(const std::shared_ptr<BItem>& item);
    // Merges a changed item by its own Action; does nothing when unchanged. An
    // item whose Action is None leaves the receipt and the tree as they are.
    void ApplyItem(const std::shared_ptr<BItem>& item);

    // The control item array: items the tree keeps alive until it is destroyed
    // (those Insert appended, and those made for tree views).
    void AddControlItem(std::shared_ptr<BItem> item);
    bool IsControlItem(const BItem& item) const;
    std::size_t ControlItemCount() const { return m_ControlItems.size(); }

    // The change receipt as merged so far; null until the first edit loaded or
    // built it. Read-only: the receipt changes through the edits.
    std::shared_ptr<const xml::Document> GetReceiptDOM() const { return m_Receipt; }

    // Synchronisation with the service.

    // Fills the tree document from the newer of BookmarkTree.xml and the
    // service's copy; a download is saved to the file. A receipt left by an
    // earlier run is sent before a download, so the service's copy holds this
    // device's edits; when it cannot be sent the local file wins. A waiting
    // receipt is taken up and its edits shown in the tree. A failed date query
    // or send is reported to the parent window (message 0x401). A downloaded
    // document that is not a bookmark tree is refused (BException) and nothing
    // is replaced; a local file that does not load is kept aside before the
    // download replaces it. Throws when the download or the load fails, and
    // BConfigException when no token is stored.
    void RetriveTree();
    // Stamps the receipt (after edits) with the current time and saves it,
    // then saves the tree file (stamped only when there is no receipt or the
    // tree has no LastUpdate: its date names the service copy it follows),
    // sends the receipt with UploadTree and deletes the receipt file once the
    // service accepted it. A failed receipt save leaves the tree file as it
    // was. A receipt that could not be sent stays on disk and in memory and
    // goes out with the next call; one the service refused for its content is
    // renamed aside (see RefusedReceipts) and BException kRefusedReceipt is
    // thrown with the service's reason, so that later edits can flow.
    void SaveTreeChanges();
    // The message of the exception that reports a refused receipt.
    static constexpr const char* kRefusedReceipt = "The service refused the receipt";
    // Receipts the service refused, kept in the data folder, oldest first.
    static std::vector<std::string> RefusedReceipts();
    // Off: SaveTreeChanges saves both files and leaves the receipt waiting, as
    // after a failed send, so that a host can send it later from a thread of
    // its own (the tree must not be used by two threads at once). On by default.
    void SendReceipts(bool send) { m_SendReceipts = send; }
    bool SendsReceipts() const { return m_SendReceipts; }

    // Takes up a receipt that an earlier run could not send (ReceiptTree.xml),
    // so that the next SaveTreeChanges sends it even without a new edit.
    // Returns whether there is a receipt to send. Throws as the first edit
    // would when the file does not load. A receipt file taken up while a tree
    // is loaded also brings its edits into the tree document (see ReadReceipt).
    bool LoadPendingReceipt();

    // Advertisements.

    // The advertisement currently shown for this tree; never null. A shown
    // record never changes: a new one replaces it. Safe from any thread.
    std::shared_ptr<const BAd> GetAd() const;
    // Makes `ad` the current advertisement; null or the current one changes
    // nothing. Safe from any thread.
    void SetAd(std::shared_ptr<const BAd> ad);
    // Makes the current advertisement, updated by the service's answer for
    // `folderID`, a new record that replaces it, and returns it; an empty
    // answer leaves the current one, which is returned. Throws
    // BConfigException without a token, the service error handler's
    // HRException "Unable to download ad", and the exceptions of BAd::Apply.
    std::shared_ptr<const BAd> DownloadFolderAd(const std::string& folderID);
    // Kept for hosts that call them; they do nothing.
    void DownloadAd(int id);
    void DownloadAd(const std::string& id);

    // The account the tree talks to the service with.
    const BUser& User() const { return m_User; }
    BUser& User() { return m_User; }

    // 100-01-01 00:00:00, which stands for "no date".
    static OleDateTime GetEmptyDate();
    // True for a valid date equal to the empty date.
    static bool IsDateEmpty(const OleDateTime& date);

    // Paths of the files in the data folder.
    static std::string TreeFilePath();
    static std::string StylesheetPath();
    static std::string ReceiptFilePath();

private:
    void Setup();

    // The service's LastUpdate date; the empty date when it has none or the
    // call failed (the failure is reported, not thrown).
    OleDateTime GetDateFromDB();
    // Replaces the tree document by the service's copy once it is known to be
    // a bookmark tree; otherwise throws BException and changes nothing.
    void DownloadTree();
    // Sends the whole tree document to the service (unused by the library).
    void UploadTree();
    // Posts `failure` to the parent window as message 0x401; without a window
    // the failure stays in the error log, where Throw already put it.
    void ReportError(std::exception_ptr failure);

    void ApplyToTree(const std::shared_ptr<BItem>& item);
    // Writes "Insert", "Update" or "Delete" into the entry's Action attribute;
    // any other action has no text and writes nothing.
    void SetAction(BAction action, xml::Node element);
    // Makes sure the receipt document exists: loads ReceiptTree.xml, or builds an
    // empty receipt when there is no file. A file that does not load is reported
    // and left alone; the receipt stays absent, so the next edit tries again.
    // A loaded file is replayed into the tree document (ReplayReceipt).
    void ReadReceipt();
    // Brings the edits of a saved (stamped) receipt into the tree document: a
    // save cut off between the receipt and the tree leaves them only in the
    // receipt. Idempotent; does nothing before a tree is loaded.
    void ReplayReceipt();
    // Sends a receipt left by an earlier run, stamped now. Returns false when
    // one waits and could not be sent (the failure is reported), true when
    // none waits, it was sent, or the service refused it (kept aside).
    bool SendPendingReceipt();
    // LoadFromFile, then takes up a waiting receipt and shows its edits in the
    // tree; a receipt that does not load is reported.
    void LoadLocalTree(const std::string& path);
    // Sends the receipt, forgets it and deletes its file once accepted. A
    // receipt refused for its content is renamed aside and forgotten, then
    // BException kRefusedReceipt is thrown; any other failure keeps it.
    void SendReceipt();
    // Refuses an edit whose attribute names or values the tree could write but
    // a reader could not take back; throws BException before anything merges.
    void CheckReadBack(const BItem& item);
    void ApplyToReceipt(BItem& item);
    // Forgets the receipt document (for use once the service accepted it).
    void ForgetReceipt();
    void ClearControlItemArray();

    // Debugging aid: writes both documents to _treeTest1.xml and _treeTest2.xml
    // in the current folder and reports them equal.
    bool operator==(const BTree& other) const;
    bool operator!=(const BTree& other) const { return !(*this == other); }

    platform::Window* m_Parent;
    BUser m_User;
    std::shared_ptr<const BAd> m_Ad;
    mutable std::mutex m_AdLock;
    std::shared_ptr<xml::Document> m_Tree;
    std::shared_ptr<xml::Document> m_Receipt;
    std::unique_ptr<tree::TreeIndex> m_TreeIndex;
    std::unique_ptr<tree::TreeIndex> m_ReceiptIndex;
    // "Insert" entries that this process made for items the service cannot
    // know (the tree did not hold the ID) and that were never part of a send
    // attempt. Only these may be dropped by a delete; every other "Insert"
    // may have reached the service (an answer can be lost), so its delete
    // must be sent.
    std::set<std::pair<tree::ItemKind, std::string>> m_NeverSent;
    std::unordered_map<const BItem*, std::shared_ptr<BItem>> m_ControlItems;
    bool m_SendReceipts = true;
};
