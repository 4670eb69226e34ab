#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace server {

// Raised when outside text is not an acceptable XML document; the message
// carries the parser's reason.
class XmlInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A parsed XML document from outside: no network access, no external entities,
// no document type declaration at all (so no entity expansion can blow up).
class XmlInput
{
public:
    // Bounds on what makes the parser's work grow faster than its input,
    // counted in one cheap pass before it runs.
    struct Limits
    {
        std::size_t maxAttributes = 64;
        std::size_t maxNamespaceDeclarations = 64;
        std::size_t maxElements = 2000000;
    };

    // Parses `text`; throws XmlInputError with the parser's reason, or when
    // `text` goes beyond `limits`.
    explicit XmlInput(std::string_view text);
    XmlInput(std::string_view text, const Limits& limits);
    ~XmlInput();
    XmlInput(const XmlInput&) = delete;
    XmlInput& operator=(const XmlInput&) = delete;

    // The document element; never null after construction.
    _xmlNode* Root() const;

    // Initialises libxml2 once per process; safe from any thread.
    static void EnsureInitialised();

    // Helpers over libxml2 nodes.
    static std::string_view LocalName(const _xmlNode* node);
    // The namespace URI, empty when the element has none.
    static std::string_view NamespaceUri(const _xmlNode* node);
    // The element children in document order.
    static std::vector<_xmlNode*> Elements(const _xmlNode* node);
    // True when the node has child nodes other than elements, comments,
    // processing instructions and white-space text.
    static bool HasText(const _xmlNode* node);
    // The concatenated text content of the node and its descendants.
    static std::string Text(const _xmlNode* node);
    // Sets `value` to the attribute `name` in namespace `uri` (nullptr for none);
    // false when the element has no such attribute.
    static bool Attribute(const _xmlNode* node, const char* name, const char* uri, std::string& value);

private:
    struct DocDeleter { void operator()(_xmlDoc* d) const; };
    std::unique_ptr<_xmlDoc, DocDeleter> m_Doc;
};

} // namespace server
