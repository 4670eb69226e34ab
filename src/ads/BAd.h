#pragma once

#include "xml/Node.h"

#include <cstdint>
#include <memory>
#include <string>

namespace xml {
class Document;
}

// One advertisement: identifier, link, description and banner picture bytes,
// filled from Ad XML:
//
//   <Ad><ID>7</ID><Link>...</Link><Description>...</Description><Picture>base64</Picture></Ad>
//
// The record keeps the document it was filled from, so the cache can store it
// again. Copies share that document but each has a picture buffer of its own.
class BAd
{
public:
    // An empty record: no picture, size 0, identifier 0, no document.
    BAd();
    BAd(const BAd& other);
    BAd& operator=(const BAd& other);
    ~BAd();

    // Parses `xml` into a new document and fills the fields whose elements
    // (//Ad/ID, Link, Description, Picture) it finds; the others keep their
    // values. Throws BException "Failed to apply Ad XML" when the text is not
    // well-formed; the record, document included, is then unchanged.
    void Apply(const std::string& xml);

    std::uint32_t GetID() const { return m_ID; }
    std::string GetLink() const { return m_Link; }
    std::string GetDescription() const { return m_Description; }
    // The decoded picture bytes, owned by the record and valid until the next
    // Apply or assignment; null when there is no picture. A present but empty
    // picture gives a non-null pointer and size 0.
    const std::uint8_t* GetPicture() const { return m_Picture.get(); }
    std::uint32_t GetPictureSize() const { return m_PictureSize; }
    // The root element of the document the record was filled from; an empty
    // node before Apply or when the element has been moved elsewhere.
    xml::Node GetXMLElement() const;
    // True when there is a picture buffer and the link is not empty.
    bool IsLoaded() const { return m_Picture != nullptr && !m_Link.empty(); }

private:
    void Init();

    std::uint32_t m_ID;
    std::string m_Link;
    std::string m_Description;
    std::unique_ptr<std::uint8_t[]> m_Picture;
    std::uint32_t m_PictureSize;
    std::shared_ptr<xml::Document> m_XMLAd;
};
