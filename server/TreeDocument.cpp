/*
 * Turns the uploaded tree text into a TreeUpload, and writes stored items back out as a tree
 * document. Parse loads the text through XmlInput and checks the BookmarkTree root and its Folders
 * and Bookmarks containers. It gathers every item element into an Entry, with any Action attribute
 * split off. Whether any entry carries an Action then decides the form of the whole upload: a list
 * of TreeItem values or a list of ItemChange values. Write emits folders, then bookmarks, through
 * XmlWriter, and every rejection goes through Fail as a TreeFormatError.
 */
#include "server/TreeDocument.h"

#include "server/XmlInput.h"
#include "server/XmlWriter.h"

#include <libxml/tree.h>

namespace server {
namespace {

// Marked noreturn so that callers such as ParseAction need no return statement after it.
[[noreturn]] void Fail(const std::string& message)
{
    throw TreeFormatError(message);
}

Attributes ReadAttributes(const xmlNode* element)
{
    Attributes attributes;
    // Keeps the element's attribute order. Each value is the joined text of the attribute's child
    // nodes, and a missing value becomes an empty string.
    for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        // Namespaced attributes are not part of the item; plain ones all are.
        if (attribute->ns != nullptr)
            continue;
        xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
        attributes.emplace_back(reinterpret_cast<const char*>(attribute->name),
                                value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value)));
        xmlFree(value);
    }
    return attributes;
}

ChangeAction ParseAction(const std::string& text, std::string_view id)
{
    if (text == "Insert")
        return ChangeAction::Insert;
    if (text == "Update")
        return ChangeAction::Update;
    if (text == "Delete")
        return ChangeAction::Delete;
    // Matching is exact and case-sensitive, so 'insert' fails here, with the entry's ID in the
    // message.
    Fail("Receipt entry '" + std::string(id) + "' has the unknown Action '" + text + "'");
}

struct Entry
{
    ItemKind kind;
    Attributes attributes;
    // The Action text when the element had one; it is taken out of attributes so that it is never
    // stored with the item.
    std::optional<std::string> action;
};

void ReadContainer(const xmlNode* container, ItemKind kind, std::vector<Entry>& entries)
{
    if (XmlInput::HasText(container))
        Fail("Text is not allowed inside '" + std::string(XmlInput::LocalName(container)) + "'");
    std::string_view expected = ElementName(kind);
    for (xmlNode* element : XmlInput::Elements(container)) {
        // Each child must be the unqualified element for this container, so a Bookmark inside
        // Folders, or a Folder in any namespace, is refused.
        if (XmlInput::LocalName(element) != expected || !XmlInput::NamespaceUri(element).empty())
            Fail("Unexpected element '" + std::string(XmlInput::LocalName(element)) + "' in '" +
                 std::string(XmlInput::LocalName(container)) + "'");
        Entry entry{ kind, ReadAttributes(element), std::nullopt };
        // Lifting Action out here means that both receipt attributes and whole-tree items hold
        // only what gets stored.
        for (auto it = entry.attributes.begin(); it != entry.attributes.end(); ++it) {
            if (it->first == "Action") {
                entry.action = it->second;
                entry.attributes.erase(it);
                break;
            }
        }
        entries.push_back(std::move(entry));
    }
}

void WriteItems(XmlWriter& out, ItemKind kind, const std::vector<TreeItem>& items)
{
    // The container is written even when no item has this kind, so an empty tree still has a
    // Folders and a Bookmarks element.
    out.Start(kind == ItemKind::Folder ? "Folders" : "Bookmarks");
    for (const TreeItem& item : items) {
        if (item.kind != kind)
            continue;
        out.Start(ElementName(kind));
        for (const auto& [name, value] : item.attributes)
            out.Attribute(name, value);
        out.End();
    }
    out.End();
}

} // namespace

TreeUpload TreeDocument::Parse(std::string_view xml)
{
    std::unique_ptr<XmlInput> input;
    try {
        input = std::make_unique<XmlInput>(xml);
    } catch (const XmlInputError& error) {
        // Fail throws, so input is never null past this block.
        Fail(std::string("The tree is not an XML document: ") + error.what());
    }
    const xmlNode* root = input->Root();
    if (XmlInput::LocalName(root) != "BookmarkTree" || !XmlInput::NamespaceUri(root).empty())
        Fail("The document element must be 'BookmarkTree'");
    if (XmlInput::HasText(root))
        Fail("Text is not allowed inside 'BookmarkTree'");

    TreeUpload upload;
    std::string lastUpdate;
    if (XmlInput::Attribute(root, "LastUpdate", nullptr, lastUpdate))
        upload.lastUpdate = lastUpdate;

    std::vector<Entry> entries;
    bool folders = false;
    bool bookmarks = false;
    for (xmlNode* container : XmlInput::Elements(root)) {
        std::string_view name = XmlInput::LocalName(container);
        // The flags refuse a second Folders or Bookmarks element. The two containers may come in
        // either order, and entries follow that order.
        if (name == "Folders" && !folders && XmlInput::NamespaceUri(container).empty()) {
            folders = true;
            ReadContainer(container, ItemKind::Folder, entries);
        } else if (name == "Bookmarks" && !bookmarks && XmlInput::NamespaceUri(container).empty()) {
            bookmarks = true;
            ReadContainer(container, ItemKind::Bookmark, entries);
        } else {
            Fail("Unexpected element '" + std::string(name) + "' in 'BookmarkTree'");
        }
    }

    bool anyAction = false;
    for (const Entry& entry : entries)
        anyAction = anyAction || entry.action.has_value();
    // One Action anywhere makes the whole upload a receipt, and no entries at all also counts as a
    // receipt, an empty one. Example: two Folder entries where only the first has Action="Insert"
    // give isReceipt true, and the second then fails below because it has no Action.
    upload.isReceipt = anyAction || entries.empty();

    for (Entry& entry : entries) {
        TreeItem item{ entry.kind, std::move(entry.attributes) };
        if (!upload.isReceipt) {
            upload.items.push_back(std::move(item));
            continue;
        }
        // An entry with no ID attribute gets an empty id here.
        std::string id = item.Id();
        if (!entry.action)
            Fail("Receipt entry '" + id + "' has no Action");
        upload.changes.push_back(ItemChange{ entry.kind, ParseAction(*entry.action, id), id, std::move(item.attributes) });
    }
    return upload;
}

std::string TreeDocument::Write(std::string_view lastUpdate, const std::vector<TreeItem>& items)
{
    XmlWriter out;
    // LastUpdate is written even when it is empty. Folders always precede bookmarks, whatever
    // order the items vector has.
    out.Start("BookmarkTree").Attribute("LastUpdate", lastUpdate);
    WriteItems(out, ItemKind::Folder, items);
    WriteItems(out, ItemKind::Bookmark, items);
    return out.Finish();
}

} // namespace server
