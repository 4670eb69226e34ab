#include "server/XmlWriter.h"

#include "server/XmlInput.h"

#include <libxml/xmlwriter.h>

#include <stdexcept>

namespace server {
namespace {

const xmlChar* Chars(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

} // namespace

void XmlWriter::BufferDeleter::operator()(_xmlBuffer* b) const { xmlBufferFree(b); }
void XmlWriter::WriterDeleter::operator()(_xmlTextWriter* w) const { xmlFreeTextWriter(w); }

XmlWriter::XmlWriter(bool declaration)
{
    XmlInput::EnsureInitialised();
    m_Buffer.reset(xmlBufferCreate());
    if (!m_Buffer)
        throw std::bad_alloc();
    // The default scheme grows the buffer to the exact size of every write,
    // which turns a large tree into quadratic copying.
    xmlBufferSetAllocationScheme(m_Buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    m_Writer.reset(xmlNewTextWriterMemory(m_Buffer.get(), 0));
    if (!m_Writer)
        throw std::bad_alloc();
    if (declaration)
        Check(xmlTextWriterStartDocument(m_Writer.get(), "1.0", "utf-8", nullptr), "declaration");
}

XmlWriter::~XmlWriter() = default;

void XmlWriter::Check(int result, const char* what) const
{
    if (result < 0)
        throw std::runtime_error(std::string("cannot write XML ") + what);
}

XmlWriter& XmlWriter::Start(std::string_view name)
{
    Check(xmlTextWriterStartElement(m_Writer.get(), Chars(std::string(name))), "element");
    return *this;
}

XmlWriter& XmlWriter::Attribute(std::string_view name, std::string_view value)
{
    Check(xmlTextWriterWriteAttribute(m_Writer.get(), Chars(std::string(name)), Chars(std::string(value))), "attribute");
    return *this;
}

XmlWriter& XmlWriter::Text(std::string_view text)
{
    // An empty string still closes the start tag, so Element("a", "") gives <a></a>.
    Check(xmlTextWriterWriteString(m_Writer.get(), Chars(std::string(text))), "text");
    return *this;
}

XmlWriter& XmlWriter::End()
{
    Check(xmlTextWriterEndElement(m_Writer.get()), "end tag");
    return *this;
}

XmlWriter& XmlWriter::Element(std::string_view name, std::string_view text)
{
    Start(name);
    Text(text);
    Check(xmlTextWriterFullEndElement(m_Writer.get()), "end tag");
    return *this;
}

std::string XmlWriter::Finish()
{
    Check(xmlTextWriterEndDocument(m_Writer.get()), "document end");
    m_Writer.reset();
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(m_Buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(m_Buffer.get())));
    // The writer ends a document with a line feed; the wire form has none.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace server
