/*
 * Implements the advertisement record. Apply parses Ad XML into a new document it keeps, then
 * reads each field out of that document, decoding the picture from base64 into a buffer the record
 * owns. The copy constructor shares the document but duplicates the picture bytes. Assignment
 * builds such a copy first and then moves its parts in, so an allocation failure during the copy
 * leaves the target unchanged.
 */
#include "ads/BAd.h"

#include "foundation/BException.h"
#include "platform/Base64.h"
#include "xml/Document.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kUnit = "BAd";

// Leading white space, an optional sign and decimal digits, like _wtoi: 0
// without digits, clamped to the int range on overflow.
std::uint32_t LeadingInt(const std::string& text)
{
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    // Negative values wrap into the unsigned result: "-1" gives 4294967295, while "99999999999" is
    // first clamped and gives 2147483647.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

} // namespace

BAd::BAd()
{
    Init();
}

BAd::BAd(const BAd& other)
    : m_ID(other.m_ID)
    , m_Link(other.m_Link)
    , m_Description(other.m_Description)
    , m_PictureSize(other.m_PictureSize)
    , m_XMLAd(other.m_XMLAd)
{
    if (other.m_Picture) {
        m_Picture = std::make_unique<std::uint8_t[]>(other.m_PictureSize);
        if (other.m_PictureSize != 0)
            std::memcpy(m_Picture.get(), other.m_Picture.get(), other.m_PictureSize);
    }
}

BAd& BAd::operator=(const BAd& other)
{
    if (this != &other) {
        BAd copy(other);
        m_ID = copy.m_ID;
        m_Link = std::move(copy.m_Link);
        m_Description = std::move(copy.m_Description);
        m_Picture = std::move(copy.m_Picture);
        m_PictureSize = copy.m_PictureSize;
        m_XMLAd = std::move(copy.m_XMLAd);
    }
    return *this;
}

BAd::~BAd() = default;

void BAd::Init()
{
    m_ID = 0;
    m_Link.clear();
    m_Description.clear();
    m_Picture.reset();
    m_PictureSize = 0;
}

void BAd::Apply(const std::string& xml)
{
    auto document = std::make_shared<xml::Document>();
    // The text is parsed into a fresh document before anything is assigned, so a failed parse
    // throws while every field still holds its old value.
    if (!document->LoadXml(xml))
        BException("Failed to apply Ad XML", kUnit, __LINE__, "").Throw();
    m_XMLAd = std::move(document);

    // The "//" paths match Ad elements at any depth, and each field takes the first match it
    // finds.
    if (xml::Node id = m_XMLAd->SelectSingleNode("//Ad/ID"))
        m_ID = LeadingInt(id.Text());
    if (xml::Node link = m_XMLAd->SelectSingleNode("//Ad/Link"))
        m_Link = link.Text();
    if (xml::Node description = m_XMLAd->SelectSingleNode("//Ad/Description"))
        m_Description = description.Text();
    if (xml::Node picture = m_XMLAd->SelectSingleNode("//Ad/Picture")) {
        std::vector<std::uint8_t> bytes = base64::DecodeLenient(picture.Text());
        // Even an empty picture gets a buffer: the record counts as having one.
        m_Picture = std::make_unique<std::uint8_t[]>(bytes.size());
        if (!bytes.empty())
            std::memcpy(m_Picture.get(), bytes.data(), bytes.size());
        // The size comes from the decoded bytes and not from the base64 text's length.
        m_PictureSize = static_cast<std::uint32_t>(bytes.size());
    }
}

xml::Node BAd::GetXMLElement() const
{
    return m_XMLAd ? m_XMLAd->Root() : xml::Node();
}
