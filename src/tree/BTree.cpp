#include "tree/BTree.h"

#include "foundation/BException.h"
#include "foundation/BUtil.h"
#include "foundation/HRException.h"
#include "platform/FileSystem.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

namespace {

constexpr const char* kUnit = "BTree";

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

} // namespace

BTree::BTree(platform::Window* parent)
    : m_Parent(parent)
{
    Setup();
}

BTree::~BTree() = default;

void BTree::Setup()
{
    try {
        m_Tree = std::make_shared<xml::Document>();
    } catch (const xml::Error&) {
        BException("Failed to instantiate an XML DOM", kUnit, __LINE__, "").Throw();
    }
}

std::string BTree::TreeFilePath() { return BUtil::GetWrenfoldPath() + "BookmarkTree.xml"; }
std::string BTree::StylesheetPath() { return BUtil::GetWrenfoldPath() + "BookmarkTree.xsl"; }
std::string BTree::ReceiptFilePath() { return BUtil::GetWrenfoldPath() + "ReceiptTree.xml"; }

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
    xml::Document source;
    if (!source.Load(path))
        BException("Failed to load " + path, kUnit, __LINE__, source.ParseErrorReason()).Throw();

    const std::string stylesheetPath = StylesheetPath();
    xml::Document stylesheet;
    if (!stylesheet.Load(stylesheetPath))
        BException("Failed to load " + stylesheetPath, kUnit, __LINE__, stylesheet.ParseErrorReason()).Throw();

    std::unique_ptr<xml::Document> output;
    try {
        output = source.Transform(stylesheet);
    } catch (const xml::Error& error) {
        BException("Failed to apply XSL to the tree", kUnit, __LINE__, error.what()).Throw();
    }
    ApplyXml(output->Xml());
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
