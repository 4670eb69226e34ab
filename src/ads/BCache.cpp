/*
 * Keeps one process-wide XML document of folder-to-advertisement links and advertisement XML,
 * loaded lazily from the encrypted cache file and rewritten whole after each update. KeepOrClear,
 * ReadAd and UpdateAd take s_Lock and then call ReadCach, which loads the file or, when there is
 * none, creates and saves an empty cache stamped with the version in force. A failed load leaves
 * m_XMLCache null and keeps the exception in s_LoadFailure, which ReadAd and UpdateAd rethrow.
 * ReadCacheFile and SaveCacheFile handle line breaks and encryption and take no lock themselves.
 */
#include "ads/BCache.h"

#include "ads/BAd.h"
#include "foundation/BCrypto.h"
#include "foundation/BException.h"
#include "foundation/BItem.h"
#include "foundation/BUtil.h"
#include "foundation/HRException.h"
#include "platform/FileSystem.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace {

constexpr const char* kUnit = "BCache";
// Selects a folder's link by its ForlderID attribute, with the folder ID bound as the variable
// $folder rather than written into the query text.
constexpr const char* kFolderAdQuery = "//Cache/FolderAds/FolderAd[@ForlderID=$folder]";
// Finds a stored advertisement by its ID child compared as a number, so "7" matches <ID>7</ID> in
// any DataSet under Ads.
constexpr const char* kAdQuery = "//Cache/Ads/DataSet/Ad[ID=number($ad)]";

// Goes through BException::Throw, which logs before throwing; noreturn lets callers end a path on
// it without a return.
[[noreturn]] void Raise(const std::string& message, const std::string& description, int line)
{
    BException(message, kUnit, line, description).Throw();
}

} // namespace

std::mutex BCache::s_Lock;
std::shared_ptr<xml::Document> BCache::m_XMLCache;
int BCache::m_CacheVersion = -1;
std::exception_ptr BCache::s_LoadFailure;

std::string BCache::CachePath()
{
    return BUtil::GetWrenfoldPath() + "Cache";
}

int BCache::VersionInForce()
{
    std::lock_guard lock(s_Lock);
    return m_CacheVersion;
}

void BCache::Unload()
{
    std::lock_guard lock(s_Lock);
    m_XMLCache.reset();
    m_CacheVersion = -1;
    s_LoadFailure = nullptr;
}

// True when stat succeeds and false only for ENOENT; any other stat failure, such as EACCES, is
// raised with the C library's text.
bool BCache::DoesCacheFileExist()
{
    struct stat info {};
    if (::stat(CachePath().c_str(), &info) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    Raise("Cache file is damaged", std::strerror(errno), __LINE__);
}

std::string BCache::ReadCacheFile()
{
    const std::string path = CachePath();
    std::string bytes;
    try {
        bytes = platform::ReadWholeFile(path);
    } catch (const std::system_error& error) {
        // A missing or unreadable file is reported as "Unable to open" with the path; any other
        // file error keeps the system message.
        if (error.code().value() == ENOENT || error.code().value() == EACCES)
            Raise("Unable to open" + path, "", __LINE__);
        Raise(error.code().message(), "Unable to work on file" + path, __LINE__);
    }
    // The file is read as lines joined without their breaks.
    std::string joined;
    joined.reserve(bytes.size());
    // Dropping every CR and LF lets decryption take a file written across several lines or with
    // Windows line ends.
    for (char c : bytes)
        if (c != '\n' && c != '\r')
            joined += c;
    try {
        // A BExceptionBase from decryption is turned into one message, whether the text was not
        // base64, cut off or sealed under another pass phrase.
        return BCrypto().Decrypt(joined);
    } catch (const BExceptionBase&) {
        Raise("The cache file is damaged", "", __LINE__);
    }
}

void BCache::SaveCacheFile(const std::string& text)
{
    const std::string encrypted = BCrypto().Encrypt(text);
    const std::string path = CachePath();
    try {
        platform::WriteFileAtomically(path, encrypted);
    } catch (const std::system_error& error) {
        Raise("Unable to create" + path, error.code().message(), __LINE__);
    }
}

int BCache::CacheVersion()
{
    // Runs with s_Lock held by the caller; no loaded cache reads as -1, and a Cache element
    // without Version reads as 0.
    if (!m_XMLCache)
        return -1;
    xml::Node cache = m_XMLCache->SelectSingleNode("//Cache");
    if (!cache)
        Raise("Unable to read cache version", "", __LINE__);
    const std::string version = cache.AttributeText("Version");
    return version.empty() ? 0 : detail::DecimalPrefix(version);
}

void BCache::ReadCach()
{
    // A document that is loaded but has no root element is reloaded rather than used.
    if (m_XMLCache && m_XMLCache->Root())
        return;
    // Cleared first so a reason from an earlier attempt is never rethrown after this one succeeds.
    s_LoadFailure = nullptr;
    try {
        auto doc = std::make_shared<xml::Document>();
        // With no file, a new cache is built and saved at once, stamped with m_CacheVersion; after
        // KeepOrClear(3) found no file, the new file has Version="3".
        if (DoesCacheFileExist()) {
            if (!doc->LoadXml(ReadCacheFile()))
                Raise("Failed to load xml string", doc->ParseErrorReason(), __LINE__);
            // Assigned only after a successful parse, so a damaged file never leaves a half-loaded
            // document in place.
            m_XMLCache = doc;
            return;
        }
        doc->AppendChild(doc->CreateProcessingInstruction("xml", "version='1.0' encoding='UTF-8'"));
        xml::Node cache = doc->AppendChild(doc->CreateElement("Cache"));
        cache.SetAttribute("Version", fmt::format("{}", m_CacheVersion));
        cache.AppendChild(doc->CreateElement("FolderAds"));
        cache.AppendChild(doc->CreateElement("Ads"));
        SaveCacheFile(doc->Xml());
        m_XMLCache = doc;
    } catch (const BExceptionBase&) {
        // Already logged; no cache stays loaded and the next call tries again.
        m_XMLCache.reset();
        s_LoadFailure = std::current_exception();
    }
}

void BCache::KeepOrClear(int version)
{
    std::lock_guard lock(s_Lock);
    // With no file there is nothing to compare: the requested version is adopted, and the file
    // ReadCach creates later carries it.
    if (!DoesCacheFileExist()) {
        m_CacheVersion = version;
        return;
    }
    ReadCach();
    // If the load failed, CacheVersion sees no document and gives -1, so for version 3 a damaged
    // file is deleted below and rebuilt on next use.
    m_CacheVersion = CacheVersion();
    if (m_CacheVersion == version)
        return;
    try {
        platform::RemoveFile(CachePath());
    } catch (const std::system_error& error) {
        Raise("Unable to delete the cache file", error.code().message(), __LINE__);
    }
    // Entries of the old version must not come back with the next update.
    m_XMLCache.reset();
    m_CacheVersion = version;
}

std::shared_ptr<BAd> BCache::ReadAd(const std::string& folderID)
{
    // An empty folder ID returns before the lock is taken or the cache is loaded.
    if (folderID.empty())
        return nullptr;
    std::lock_guard lock(s_Lock);
    ReadCach();
    // ReadCach leaves no document only after catching a failure, so s_LoadFailure is set at this
    // point.
    if (!m_XMLCache)
        std::rethrow_exception(s_LoadFailure);
    xml::Node entry = m_XMLCache->SelectSingleNode(kFolderAdQuery, { { "folder", folderID } });
    if (!entry)
        return nullptr;
    const std::string adId = entry.AttributeText("AdID");
    // A link without AdID is an error, whereas a link whose advertisement is absent from Ads just
    // reads as no advertisement.
    if (adId.empty())
        Raise(fmt::format("Unable to get AdID attribute for: '{}'", kFolderAdQuery), "", __LINE__);
    xml::Node cached = m_XMLCache->SelectSingleNode(kAdQuery, { { "ad", adId } });
    if (!cached)
        return nullptr;
    auto ad = std::make_shared<BAd>();
    ad->Apply(cached.Xml());
    return ad;
}

void BCache::UpdateAd(const std::string& folderID, const BAd& ad)
{
    std::lock_guard lock(s_Lock);
    ReadCach();
    if (!m_XMLCache)
        std::rethrow_exception(s_LoadFailure);
    const std::string adId = fmt::format("{}", static_cast<std::int32_t>(ad.GetID()));

    std::string lastQuery = kFolderAdQuery;
    xml::Node entry = m_XMLCache->SelectSingleNode(kFolderAdQuery, { { "folder", folderID } });
    // A folder seen for the first time gets a new FolderAd under FolderAds; an existing one is
    // retargeted by overwriting both attributes.
    if (!entry) {
        lastQuery = "//Cache/FolderAds";
        xml::Node folderAds = m_XMLCache->SelectSingleNode(lastQuery);
        if (!folderAds)
            Raise("Unable to select node: '" + lastQuery + "'", "", __LINE__);
        entry = folderAds.AppendChild(m_XMLCache->CreateElement("FolderAd"));
    }
    entry.SetAttribute("ForlderID", folderID);
    entry.SetAttribute("AdID", adId);

    xml::Node root = ad.GetXMLElement();
    if (!root)
        Raise("Unable to get Ad XML element: '" + lastQuery + "'", "", __LINE__);
    // Store a copy: the record keeps its own document, so the same record can
    // be stored again for another folder. A bare Ad is wrapped the way the
    // advertisement query expects to find it.
    xml::Document copy;
    if (root.Name() == "Ad")
        copy.LoadXml("<DataSet>" + root.Xml() + "</DataSet>");
    else
        copy.LoadXml(root.Xml());
    xml::Node stored = copy.Root();

    // Without an Ads element the advertisement is not stored, but the link changes are still saved
    // below.
    xml::Node ads = m_XMLCache->SelectSingleNode("//Cache/Ads");
    if (ads) {
        // One entry per advertisement: whatever held this ID gives way.
        auto previous = m_XMLCache->SelectNodes(kAdQuery, { { "ad", adId } });
        if (!previous.empty()) {
            // The DataSet holding the first match is swapped for the new copy, keeping its place
            // among the entries.
            xml::Node holder = previous.front().Parent();
            if (!ads.ReplaceChild(stored, holder))
                Raise(fmt::format("Unable to replace Ad node: '{}'", kAdQuery), "", __LINE__);
            // Further matches lose their holders too, except the holder already replaced or one
            // not directly under Ads.
            for (std::size_t i = 1; i < previous.size(); ++i) {
                xml::Node other = previous[i].Parent();
                if (other != holder && other.Parent() == ads)
                    ads.RemoveChild(other);
            }
        } else if (!ads.AppendChild(stored)) {
            Raise("Unable to apply Ad node: '//Cache/Ads'", "", __LINE__);
        }
    }
    // The whole document is encrypted and rewritten after each update, while s_Lock is still held.
    SaveCacheFile(m_XMLCache->Xml());
}
