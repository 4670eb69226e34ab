#include "tree/BTree.h"

#include "ads/BAd.h"
#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "foundation/HRException.h"
#include "platform/FileSystem.h"
#include "tree/ShippedStylesheet.h"
#include "tree/TreeIndex.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <libxml/tree.h>

#include <map>
#include <system_error>

namespace {

constexpr const char* kUnit = "BTree";
// What every client must be able to load back: libxml2 without
// XML_PARSE_HUGE refuses a start tag over 10,000,000 bytes as written (all
// attributes, escaped), so one element stays well below that.
constexpr std::size_t kMaxElementBytes = 9000000;

// The bytes `text` takes as an attribute value in a saved file.
std::size_t EscapedSize(const std::string& text)
{
    std::size_t size = 0;
    for (char c : text) {
        switch (c) {
        case '&': case '<': case '>': case '"': case '\n': case '\r': case '\t':
            size += 6;
            break;
        default:
            ++size;
        }
    }
    return size;
}

[[noreturn]] void RaiseSaveFailure(const std::string& message, const xml::Error& error, int line)
{
    HRException(message, kUnit, line, BException::GetError(error.HResult()), error.HResult()).Throw();
}

// Parses a LastUpdate text; `what` names it in the failure.
OleDateTime ParseLastUpdate(const std::string& text, int line)
{
    if (text.empty())
        return BTree::GetEmptyDate();
    auto parsed = OleDateTime::Parse(text);
    if (!parsed)
        BException("Unable to parse date: " + text, kUnit, line, "").Throw();
    return *parsed;
}

using tree::ItemKind;

// Code that must tell a folder from a bookmark compares IAm() with "Folder";
// everything else counts as a bookmark.
ItemKind KindOf(const BItem& item)
{
    return item.IAm() == "Folder" ? ItemKind::Folder : ItemKind::Bookmark;
}

// The receipt's text for an action, or null for one that has none.
const char* ActionText(BAction action)
{
    switch (action) {
    case BAction::Insert:
        return "Insert";
    case BAction::Update:
        return "Update";
    case BAction::Delete:
        return "Delete";
    default:
        return nullptr;
    }
}

[[noreturn]] void RaiseHResult(const std::string& message, const xml::Error& error, int line)
{
    HRException(message, kUnit, line, BException::GetError(error.HResult()), error.HResult()).Throw();
}

void SetOrRaise(tree::TreeIndex& index, xml::Node element, const std::string& name, const std::string& text, int line)
{
    try {
        index.SetAttribute(element, name, text);
    } catch (const xml::Error& error) {
        RaiseHResult("Unable to set attribute " + name + " : " + text, error, line);
    }
}

xml::Node CreateOrRaise(xml::Document& document, const std::string& name, int line)
{
    try {
        return document.CreateElement(name);
    } catch (const xml::Error&) {
        BException("Unable to create element " + name, kUnit, line, "").Throw();
    }
}

xml::Node AppendOrRaise(tree::TreeIndex& index, xml::Node container, xml::Node element, const std::string& name,
                        int line)
{
    try {
        return index.Append(container, element);
    } catch (const xml::Error&) {
        BException("Unable to append child element" + name, kUnit, line, "").Throw();
    }
}

// Whether `item` equals the stored element by its kind's comparison. An item
// of the bookmark kind that is no BBookmark compares with empty bookmark fields.
bool EqualsStored(const BItem& item, ItemKind kind, const xml::Node& element)
{
    if (kind == ItemKind::Folder) {
        BFolder stored(element);
        if (const auto* folder = dynamic_cast<const BFolder*>(&item))
            return *folder == stored;
        return item.ID() == stored.ID() && item.Name() == stored.Name() && item.UIOrder() == stored.UIOrder()
               && item.ParentID() == stored.ParentID();
    }
    BBookmark stored(element);
    if (const auto* bookmark = dynamic_cast<const BBookmark*>(&item))
        return *bookmark == stored;
    return item.ID() == stored.ID() && item.Name() == stored.Name() && item.UIOrder() == stored.UIOrder()
           && item.ParentID() == stored.ParentID() && stored.Link().empty() && stored.Description().empty()
           && stored.CategoryID() == 0;
}

// Whether the identity transformation we ship, applied to the parsed file
// `source`, would give `source` again once its output went through its text
// form. It copies elements, attributes, texts, comments and processing
// instructions as they are; it drops a document type, turns CDATA sections
// into text, and may move namespace declarations, so a document with any of
// these takes the transformation. Without a declaration no attribute can be in
// a namespace other than xml:, which it copies as it is, so attributes are
// not looked at.
bool IdentityCopyIsExact(const xml::Document& source)
{
    const xmlDoc* doc = source.Raw();
    if (doc->intSubset != nullptr || doc->extSubset != nullptr)
        return false;
    const xmlNode* top = reinterpret_cast<const xmlNode*>(doc);
    const xmlNode* node = doc->children;
    while (node != nullptr) {
        if (node->type == XML_CDATA_SECTION_NODE)
            return false;
        if (node->type == XML_ELEMENT_NODE) {
            if (node->ns != nullptr || node->nsDef != nullptr)
                return false;
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != top && node->next == nullptr)
            node = node->parent;
        node = node == top ? nullptr : node->next;
    }
    return true;
}

} // namespace

BTree::BTree(platform::Window* parent)
    : m_Parent(parent)
    , m_User(BUser::FixedAccount())
{
    Setup();
    m_TreeIndex = std::make_unique<tree::TreeIndex>(m_Tree);
    m_ReceiptIndex = std::make_unique<tree::TreeIndex>();
}

BTree::~BTree()
{
    ClearControlItemArray();
}

void BTree::Setup()
{
    try {
        m_Tree = std::make_shared<xml::Document>();
    } catch (const xml::Error&) {
        BException("Failed to instantiate an XML DOM", kUnit, __LINE__, "").Throw();
    }
    m_Ad = std::make_shared<BAd>();
}

std::string BTree::TreeFilePath() { return BUtil::GetWrenfoldPath() + "BookmarkTree.xml"; }
std::string BTree::StylesheetPath() { return BUtil::GetWrenfoldPath() + "BookmarkTree.xsl"; }
std::string BTree::ReceiptFilePath() { return BUtil::GetWrenfoldPath() + "ReceiptTree.xml"; }

std::vector<xml::Node> BTree::ChildFolders(const std::string& parentID) const
{
    return m_TreeIndex->Children(tree::ItemKind::Folder, parentID.empty() ? nullptr : &parentID);
}

std::vector<xml::Node> BTree::ChildBookmarks(const std::string& parentID) const
{
    return m_TreeIndex->Children(tree::ItemKind::Bookmark, parentID.empty() ? nullptr : &parentID);
}

void BTree::GetXml(std::string& xml) const
{
    xml = m_Tree->Xml();
}

void BTree::ApplyXml(const std::string& xml)
{
    if (!m_Tree->LoadXml(xml))
        BException("Failed to load XML" + StylesheetPath(), kUnit, __LINE__, m_Tree->ParseErrorReason()).Throw();
}

void BTree::LoadFromFile(const std::string& path)
{
    auto source = std::make_unique<xml::Document>();
    if (!source->Load(path))
        BException("Failed to load " + path, kUnit, __LINE__, source->ParseErrorReason()).Throw();

    const std::string stylesheetPath = StylesheetPath();
    std::string stylesheetText;
    try {
        stylesheetText = platform::ReadWholeFile(stylesheetPath);
    } catch (const std::system_error& error) {
        BException("Failed to load " + stylesheetPath, kUnit, __LINE__, error.code().message()).Throw();
    }
    // The stylesheet we ship copies every node; where that copy is known to be
    // exact, the parsed file is already its output.
    if (stylesheetText == tree::kShippedStylesheet && IdentityCopyIsExact(*source)) {
        m_Tree->TakeContentOf(*source);
        return;
    }

    std::unique_ptr<xml::Document> output;
    {
        xml::Document stylesheet;
        if (!stylesheet.LoadXml(stylesheetText))
            BException("Failed to load " + stylesheetPath, kUnit, __LINE__, stylesheet.ParseErrorReason()).Throw();
        try {
            output = source->Transform(stylesheet);
        } catch (const xml::Error& error) {
            BException("Failed to apply XSL to the tree", kUnit, __LINE__, error.what()).Throw();
        }
    }
    source.reset();
    if (output->ReadsBackAsItself()) {
        m_Tree->TakeContentOf(*output);
        return;
    }
    // An output that its text form would change (or that has no single root)
    // goes through that text, which decides as before, failures included.
    const std::string text = output->Xml();
    output.reset();
    ApplyXml(text);
}

void BTree::Save(const std::string& path) const
{
    try {
        m_Tree->Save(path);
    } catch (const xml::Error& error) {
        RaiseSaveFailure("Unable to save " + path, error, __LINE__);
    }
}

OleDateTime BTree::GetDateFromFile() const
{
    OleDateTime date = GetEmptyDate();
    const std::string path = TreeFilePath();
    if (!platform::FileExists(path))
        return date;
    try {
        xml::Document file;
        if (!file.Load(path)) {
            BException("Failed to load " + path, kUnit, __LINE__, file.ParseErrorReason()).SaveLog();
            return date;
        }
        xml::Node attribute = file.SelectSingleNode("//BookmarkTree/@LastUpdate");
        if (!attribute) {
            BException("Unable to get LastUpdate attribute", kUnit, __LINE__, file.ParseErrorReason()).SaveLog();
            return date;
        }
        std::string text = attribute.Text();
        if (text.empty())
            return date;
        for (char& c : text)
            if (c == 'T')
                c = ' ';
        auto parsed = OleDateTime::Parse(text);
        if (!parsed) {
            BException("Unable to parse date: " + text, kUnit, __LINE__, "").SaveLog();
            return OleDateTime::Invalid();
        }
        return *parsed;
    } catch (const BExceptionBase&) {
        // The log itself could not be written; the date is still the answer.
        return date;
    } catch (const xml::Error&) {
        return date;
    }
}

OleDateTime BTree::GetDateFromTree() const
{
    xml::Node attribute = m_Tree->SelectSingleNode("//BookmarkTree/@LastUpdate");
    if (!attribute)
        BException("Unable to get LastUpdate attribute", kUnit, __LINE__, m_Tree->ParseErrorReason()).Throw();
    return ParseLastUpdate(attribute.Text(), __LINE__);
}

OleDateTime BTree::GetEmptyDate()
{
    return OleDateTime(100, 1, 1, 0, 0, 0);
}

bool BTree::IsDateEmpty(const OleDateTime& date)
{
    return date == GetEmptyDate();
}

bool BTree::operator==(const BTree& other) const
{
    try {
        m_Tree->Save("_treeTest1.xml");
    } catch (const xml::Error& error) {
        RaiseSaveFailure("Unable to save test file 1", error, __LINE__);
    }
    try {
        other.m_Tree->Save("_treeTest2.xml");
    } catch (const xml::Error& error) {
        RaiseSaveFailure("Unable to save test file 2", error, __LINE__);
    }
    return true;
}

// ---- Edits ----------------------------------------------------------------

void BTree::Insert(const std::shared_ptr<BItem>& item)
{
    item->Action(BAction::Insert);
    ApplyItem(item);
}

void BTree::Update(const std::shared_ptr<BItem>& item)
{
    if (!item->IsChanged())
        return;
    item->Action(BAction::Update);
    ApplyItem(item);
}

void BTree::Delete(const std::shared_ptr<BItem>& item)
{
    item->Action(BAction::Delete);
    try {
        ApplyItem(item);
    } catch (const BExceptionBase&) {
        // The tree gives the item up; the caller's reference decides its end.
        m_ControlItems.erase(item.get());
        throw;
    }
}

void BTree::ApplyItem(const std::shared_ptr<BItem>& item)
{
    if (!item->IsChanged())
        return;
    CheckReadBack(*item);
    ApplyToReceipt(*item);
    ApplyToTree(item);
    item->ResetChangeFag();
}

void BTree::ApplyToTree(const std::shared_ptr<BItem>& item)
{
    const ItemKind kind = KindOf(*item);
    const std::string id = item->ID();
    const BAction action = item->Action();
    xml::Node element = m_TreeIndex->Find(kind, id);
    if (element && action != BAction::Delete && EqualsStored(*item, kind, element))
        return;

    switch (action) {
    case BAction::Insert: {
        xml::Node container = m_TreeIndex->Container(kind);
        if (!container)
            BException("Unable to select node '" + tree::ContainerPath(kind) + "'", kUnit, __LINE__, "").Throw();
        const std::string name = item->IAm();
        xml::Node created = CreateOrRaise(*m_Tree, name, __LINE__);
        for (const auto& [attribute, text] : item->PendingChanges())
            SetOrRaise(*m_TreeIndex, created, attribute, text, __LINE__);
        AppendOrRaise(*m_TreeIndex, container, created, name, __LINE__);
        m_ControlItems.emplace(item.get(), item);
        break;
    }
    case BAction::Delete: {
        if (!element)
            BException("Unable to select node '" + tree::ElementPath(kind, id) + "'", kUnit, __LINE__, "").Throw();
        xml::Node container = m_TreeIndex->Container(kind);
        if (!container)
            BException("Unable to select node '" + tree::ContainerPath(kind) + "'", kUnit, __LINE__, "").Throw();
        try {
            m_TreeIndex->Remove(container, element);
        } catch (const xml::Error&) {
            BException("Unable to delete node from the tree:" + id, kUnit, __LINE__, "").Throw();
        }
        break;
    }
    case BAction::Update: {
        if (!element)
            BException("Unable to select element '" + tree::ElementPath(kind, id) + "'", kUnit, __LINE__, "").Throw();
        for (const auto& [attribute, text] : item->PendingChanges()) {
            if (attribute == "ParentID" && text.empty()) {
                // The item moves to the root, where elements carry no ParentID.
                try {
                    m_TreeIndex->RemoveAttribute(element, attribute);
                } catch (const xml::Error& error) {
                    RaiseHResult("Unable to remove attribute " + attribute + " : " + text, error, __LINE__);
                }
            } else {
                SetOrRaise(*m_TreeIndex, element, attribute, text, __LINE__);
            }
        }
        break;
    }
    default:
        break;
    }
}

void BTree::AddControlItem(std::shared_ptr<BItem> item)
{
    const BItem* key = item.get();
    m_ControlItems.emplace(key, std::move(item));
}

bool BTree::IsControlItem(const BItem& item) const
{
    return m_ControlItems.count(&item) != 0;
}

void BTree::ClearControlItemArray()
{
    m_ControlItems.clear();
}

// ---- Change receipt -------------------------------------------------------

void BTree::SetAction(BAction action, xml::Node element)
{
    const char* text = ActionText(action);
    // An empty Action would make every later merge of the entry fail.
    if (text == nullptr)
        return;
    try {
        m_ReceiptIndex->SetAttribute(element, "Action", text);
    } catch (const xml::Error& error) {
        RaiseHResult(std::string("Unable to set attribute Action : ") + text, error, __LINE__);
    }
}

void BTree::ReadReceipt()
{
    if (m_Receipt)
        return;
    std::shared_ptr<xml::Document> receipt;
    try {
        receipt = std::make_shared<xml::Document>();
    } catch (const xml::Error& error) {
        RaiseHResult("Failed to instantiate an XML DOM Receipt", error, __LINE__);
    }

    const std::string path = ReceiptFilePath();
    const bool fromFile = platform::FileExists(path);
    if (fromFile) {
        // On failure the receipt stays absent and the file untouched: it holds
        // edits the service has not seen, and the next edit tries it again.
        if (!receipt->Load(path))
            BException("Failed to load " + path, kUnit, __LINE__, receipt->ParseErrorReason()).Throw();
    } else {
        xml::Node root;
        try {
            root = receipt->AppendChild(receipt->CreateElement("BookmarkTree"));
        } catch (const xml::Error&) {
            BException("Failed to append element 'BookmarkTree'", kUnit, __LINE__, receipt->ParseErrorReason()).Throw();
        }
        try {
            root.AppendChild(receipt->CreateElement("Folders"));
        } catch (const xml::Error&) {
            BException("Failed to append 'Folders' element", kUnit, __LINE__, receipt->ParseErrorReason()).Throw();
        }
        try {
            root.AppendChild(receipt->CreateElement("Bookmarks"));
        } catch (const xml::Error&) {
            BException("Failed to create 'Bookmarks' element", kUnit, __LINE__, receipt->ParseErrorReason()).Throw();
        }
    }
    m_Receipt = std::move(receipt);
    m_ReceiptIndex->Bind(m_Receipt);
    // Entries from a file may have gone out with an earlier attempt.
    m_NeverSent.clear();
    if (fromFile)
        ReplayReceipt();
}

void BTree::ForgetReceipt()
{
    m_Receipt.reset();
    m_ReceiptIndex->Bind(nullptr);
    m_NeverSent.clear();
}

void BTree::ApplyToReceipt(BItem& item)
{
    const BAction action = item.Action();
    // An item without an action changes nothing in the tree either, so there
    // is nothing for the service to hear; recording it would write an empty
    // Action that blocks every later edit of its ID.
    if (ActionText(action) == nullptr)
        return;
    ReadReceipt();

    const ItemKind kind = KindOf(item);
    const std::string id = item.ID();
    auto key = [&] { return std::make_pair(kind, id); };
    xml::Node entry = m_ReceiptIndex->Find(kind, id);
    if (entry) {
        const std::optional<std::string> stored = entry.Attribute("Action");
        if (!stored || stored->empty())
            BException("Unable to get attribute Action", kUnit, __LINE__, "").Throw();
        if (*stored == "Insert") {
            if (action == BAction::Delete) {
                if (m_NeverSent.count(key()) == 0) {
                    // The insert may have reached the service: only a delete undoes it there.
                    SetAction(action, entry);
                } else if (m_TreeIndex->Count(kind, id) <= 1) {
                    // The service never saw the item and no element of that ID
                    // stays behind: there is nothing left to tell it.
                    m_NeverSent.erase(key());
                    m_ReceiptIndex->Remove(entry.Parent(), entry);
                    return;
                }
                // Otherwise a twin element of that ID stays and still needs its insert.
            }
        } else {
            SetAction(action, entry);
        }
        for (const auto& [attribute, text] : item.PendingChanges())
            SetOrRaise(*m_ReceiptIndex, entry, attribute, text, __LINE__);
        return;
    }

    const std::string name = item.IAm();
    xml::Node created = CreateOrRaise(*m_Receipt, name, __LINE__);
    SetAction(action, created);
    try {
        m_ReceiptIndex->SetAttribute(created, "ID", id);
    } catch (const xml::Error& error) {
        RaiseHResult("Unable to set attribute ID : " + id, error, __LINE__);
    }
    for (const auto& [attribute, text] : item.PendingChanges())
        if (attribute != "ID" || text != id)  // already written just above
            SetOrRaise(*m_ReceiptIndex, created, attribute, text, __LINE__);
    xml::Node container = m_ReceiptIndex->Container(kind);
    if (!container)
        BException("Unable to select node '" + tree::ContainerPath(kind) + "'", kUnit, __LINE__, "").Throw();
    AppendOrRaise(*m_ReceiptIndex, container, created, name, __LINE__);
    // The receipt runs before the tree, so the tree still shows what was there.
    if (action == BAction::Insert && m_TreeIndex->Count(kind, id) == 0)
        m_NeverSent.insert(key());
    else if (!m_NeverSent.empty())
        m_NeverSent.erase(key());
}

void BTree::ReplayReceipt()
{
    if (!m_Receipt || !m_Tree->Root())
        return;
    // Only a save stamps a receipt; one without a stamp was never journalled.
    // Entries the tree already shows are applied again unchanged.
    if (!m_Receipt->SelectSingleNode("/BookmarkTree/@LastUpdate"))
        return;
    for (const ItemKind kind : { ItemKind::Folder, ItemKind::Bookmark }) {
        if (!m_TreeIndex->Container(kind))
            continue;
        const char* path = kind == ItemKind::Folder ? "/BookmarkTree/Folders/Folder" : "/BookmarkTree/Bookmarks/Bookmark";
        for (const xml::Node& entry : m_Receipt->SelectNodes(path)) {
            const std::string action = entry.AttributeText("Action");
            const std::string id = entry.AttributeText("ID");
            const bool stored = static_cast<bool>(m_TreeIndex->Find(kind, id));
            std::shared_ptr<BItem> item;
            if (kind == ItemKind::Folder)
                item = std::make_shared<BFolder>();
            else
                item = std::make_shared<BBookmark>();
            item->ID(id);
            for (const xml::Node& attribute : entry.SelectNodes("@*"))
                if (attribute.Name() != "Action" && attribute.Name() != "ID")
                    item->SetAttribute(attribute.Name(), attribute.Text());
            if (action == "Delete" && stored)
                item->Action(BAction::Delete);
            else if ((action == "Insert" || action == "Update") && stored)
                item->Action(BAction::Update);
            else if (action == "Insert")
                item->Action(BAction::Insert);
            else
                continue;
            ApplyToTree(item);
        }
    }
}

void BTree::CheckReadBack(const BItem& item)
{
    // The attributes the element will carry once the edit is in.
    std::map<std::string, std::string> attributes;
    if (xml::Node element = m_TreeIndex->Find(KindOf(item), item.ID()))
        for (const xml::Node& attribute : element.SelectNodes("@*"))
            attributes[attribute.Name()] = attribute.Text();
    for (const auto& [name, text] : item.PendingChanges())
        attributes[name] = text;
    std::size_t bytes = item.IAm().size() + sizeof " Action=\"Insert\"";
    for (const auto& [name, text] : attributes)
        bytes += name.size() + EscapedSize(text) + 4;

    for (const auto& [name, text] : item.PendingChanges()) {
        std::string reason;
        // A prefixed name or xmlns is a namespace matter to every reader: the
        // service drops such attributes or refuses the whole receipt.
        if (name.find(':') != std::string::npos || name == "xmlns")
            reason = "attribute names with a prefix or xmlns are not item attributes";
        else if (bytes > kMaxElementBytes)
            reason = "the item would take more than a reader takes (" + std::to_string(kMaxElementBytes) + " bytes)";
        if (!reason.empty())
            BException("Unable to set attribute " + name.substr(0, 200), kUnit, __LINE__, reason).Throw();
    }
}
