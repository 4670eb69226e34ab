/*
 * Writes a libxml2 document or subtree to a UTF-8 string without an XML declaration, through a
 * save context whose output callback appends to that string.
 */
#include "xml/detail/Serialise.h"

#include "xml/XmlError.h"

#include <libxml/xmlsave.h>

namespace xml::detail {
namespace {

int AppendBytes(void* sink, const char* bytes, int length)
{
    static_cast<std::string*>(sink)->append(bytes, static_cast<std::size_t>(length));
    // Returning the full length tells libxml2 that every byte was taken.
    return length;
}

template <typename Write>
std::string SaveWith(Write write)
{
    std::string text;
    xmlSaveCtxt* save = xmlSaveToIO(AppendBytes, nullptr, &text, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save == nullptr)
        throw Error("cannot create an XML serialiser");
    long written = write(save);
    // The context is closed before the result is checked, so it is freed on failure too and
    // buffered output reaches text first.
    xmlSaveClose(save);
    if (written < 0)
        throw Error("cannot serialise the document");
    return text;
}

} // namespace

std::string Serialise(_xmlDoc* doc)
{
    if (doc == nullptr || doc->children == nullptr)
        return {};
    return SaveWith([doc](xmlSaveCtxt* save) { return xmlSaveDoc(save, doc); });
}

std::string Serialise(_xmlNode* node)
{
    return SaveWith([node](xmlSaveCtxt* save) { return xmlSaveTree(save, node); });
}

} // namespace xml::detail
