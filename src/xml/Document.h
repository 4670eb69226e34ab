#pragma once

#include "platform/FileSystem.h"
#include "xml/Node.h"
#include "xml/Variables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct _xmlDoc;

namespace xml {

// An XML document over libxml2. Owns its nodes, including nodes created but
// not yet appended and nodes removed from the tree. Not copyable or movable:
// nodes point back to their Document, so keep one in a smart pointer.
class Document
{
public:
    // An empty document (no root element).
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Replaces the content by the file at `path`. On failure returns false, keeps
    // the old content and sets ParseErrorReason(); no xml::Error is thrown.
    bool Load(const std::string& path);
    // Replaces the content by the document parsed from `text`, like Load.
    bool LoadXml(std::string_view text);
    // Moves the whole content of `other` into this document, whose old content
    // ends; `other` is left empty. Nodes of `other` stay valid and now belong
    // to this document.
    void TakeContentOf(Document& other);
    // Why the last Load/LoadXml failed ("" after a success).
    const std::string& ParseErrorReason() const { return m_ParseErrorReason; }

    // Writes the document to `path` through a temporary file in the same folder
    // and a rename, so a crash never leaves a half-written file. Throws xml::Error
    // whose HResult wraps the failing errno. `access` says who may read the
    // file when it is new (see platform::WriteFileAtomically).
    void Save(const std::string& path, platform::FileAccess access = platform::FileAccess::Shared) const;
    // The whole document as UTF-8 text, without an XML declaration; "" when empty.
    std::string Xml() const;

    // The root element, or an empty Node.
    Node Root() const;
    // Appends a top-level node (the root element or a processing instruction).
    Node AppendChild(Node child);
    // Removes every node; the document is then empty.
    void Clear();

    // New unlinked nodes owned by this document.
    Node CreateElement(std::string_view name);
    Node CreateProcessingInstruction(std::string_view target, std::string_view data);

    // XPath over the whole document; see Node::SelectSingleNode.
    Node SelectSingleNode(std::string_view xpath, const Variables& variables = {}) const;
    std::vector<Node> SelectNodes(std::string_view xpath, const Variables& variables = {}) const;

    // The output of the XSLT `stylesheet` applied to this document. Throws
    // xml::Error when the stylesheet does not compile or the transformation fails.
    std::unique_ptr<Document> Transform(const Document& stylesheet) const;

    // Whether LoadXml(Xml()) would give this document again, node for node:
    // one root element, and nothing that the text form cannot carry or that a
    // parse would read differently (adjacent or empty texts, text outside the
    // root, unescaped output, a document type, namespaces out of scope...).
    // A document that passes can be taken over as it is instead of going
    // through its text.
    bool ReadsBackAsItself() const;

    // Grows with every change made through this layer, so that a cache built
    // over the document can tell that it is stale.
    std::uint64_t Revision() const { return m_Revision; }

    _xmlDoc* Raw() const { return m_Doc; }

    // Bookkeeping used by Node; not for callers.
    void MarkChanged() { ++m_Revision; }
    void AdoptOrphan(Node node);
    void ForgetOrphan(Node node);
    static Document* Of(Node node);

private:
    // Parses the input that `read` pulls from `input`; on success replaces the content.
    bool Parse(int (*read)(void*, char*, int), void* input);
    void Replace(_xmlDoc* fresh);
    void FreeOrphans();

    _xmlDoc* m_Doc = nullptr;
    std::unordered_set<_xmlNode*> m_Orphans;
    std::string m_ParseErrorReason;
    std::uint64_t m_Revision = 0;
};

} // namespace xml
