/*
 * Checks a parsed XML document against the bookmark tree's fixed layout and returns the first
 * fault found as a message, or an empty string. The checks run in a fixed order: the declaration,
 * the root, the root's two containers, then each container's items. Only the earliest failing
 * check is reported.
 */
#include "tree/TreeShape.h"

#include "xml/Document.h"

#include <libxml/tree.h>

#include <string_view>

namespace tree {
namespace {

std::string_view NameOf(const xmlNode* node)
{
    return reinterpret_cast<const char*>(node->name);
}

// The fault of one container, or "".
std::string ContainerFault(const xmlNode* container, std::string_view itemName)
{
    // Only element, text, CDATA and entity-reference children are judged; comments, processing
    // instructions and other node kinds pass. The first offending child ends the scan.
    for (const xmlNode* child = container->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            if (child->ns != nullptr || NameOf(child) != itemName)
                return "'" + std::string(NameOf(child)) + "' in '" + std::string(NameOf(container)) + "'";
        } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            // Whitespace between items, such as indentation, is allowed; any other character data
            // is a fault.
            if (!xmlIsBlankNode(const_cast<xmlNode*>(child)))
                return "text in '" + std::string(NameOf(container)) + "'";
        } else if (child->type == XML_ENTITY_REF_NODE) {
            return "an entity reference in '" + std::string(NameOf(container)) + "'";
        }
    }
    return {};
}

} // namespace

std::string TreeShapeFault(const xml::Document& document)
{
    const xmlDoc* doc = document.Raw();
    if (doc == nullptr)
        return "the document is empty";
    if (doc->intSubset != nullptr || doc->extSubset != nullptr)
        return "the document has a document type declaration";
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr)
        return "the document has no root element";
    if (root->ns != nullptr || NameOf(root) != "BookmarkTree")
        return "the root element is '" + std::string(NameOf(root)) + "', not 'BookmarkTree'";

    const xmlNode* folders = nullptr;
    const xmlNode* bookmarks = nullptr;
    // Non-element children of the root, including text, are skipped here.
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string_view name = NameOf(child);
        // Binds to the pointer this name fills. Any name other than 'Folders' binds to bookmarks,
        // but the check below returns before such a slot is used. Writing through slot records the
        // first match, so a second match is caught as a duplicate.
        const xmlNode*& slot = name == "Folders" ? folders : bookmarks;
        if (child->ns != nullptr || (name != "Folders" && name != "Bookmarks"))
            return "unexpected element '" + std::string(name) + "' in 'BookmarkTree'";
        if (slot != nullptr)
            return "more than one '" + std::string(name) + "' element";
        slot = child;
    }
    if (folders == nullptr)
        return "no 'Folders' element";
    if (bookmarks == nullptr)
        return "no 'Bookmarks' element";
    if (std::string fault = ContainerFault(folders, "Folder"); !fault.empty())
        return "unexpected " + fault;
    if (std::string fault = ContainerFault(bookmarks, "Bookmark"); !fault.empty())
        return "unexpected " + fault;
    return {};
}

} // namespace tree
