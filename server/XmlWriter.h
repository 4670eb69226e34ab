#pragma once

#include <memory>
#include <string>
#include <string_view>

struct _xmlBuffer;
struct _xmlTextWriter;

namespace server {

// Builds an XML text in memory through libxml2's writer, so every text and
// attribute value is escaped by the library, never by hand. Output is UTF-8
// without line breaks or indentation between tags.
class XmlWriter
{
public:
    // With `declaration` set the text starts with <?xml version="1.0" encoding="utf-8"?>.
    explicit XmlWriter(bool declaration = false);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Opens an element (a qualified name such as "soap:Body" is written as given).
    XmlWriter& Start(std::string_view name);
    // Adds an attribute to the element just opened.
    XmlWriter& Attribute(std::string_view name, std::string_view value);
    // Writes escaped character data.
    XmlWriter& Text(std::string_view text);
    // Closes the innermost open element; an element without content is written as <a/>.
    XmlWriter& End();
    // Start(name), Text(text), End(), with an explicit end tag even for an empty text.
    XmlWriter& Element(std::string_view name, std::string_view text);

    // Closes every open element and returns the text. The writer cannot be used afterwards.
    std::string Finish();

private:
    void Check(int result, const char* what) const;

    struct BufferDeleter { void operator()(_xmlBuffer* b) const; };
    struct WriterDeleter { void operator()(_xmlTextWriter* w) const; };
    std::unique_ptr<_xmlBuffer, BufferDeleter> m_Buffer;
    std::unique_ptr<_xmlTextWriter, WriterDeleter> m_Writer;
};

} // namespace server
