#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string>

class BAd;
namespace xml {
class Document;
}

// The advertisement cache shared by every tree in the process: which
// advertisement each folder shows, and each advertisement's XML once, kept
// encrypted in the file "Cache" of the data folder:
//
//   <Cache Version="n"><FolderAds><FolderAd ForlderID="..." AdID="7"/>...</FolderAds>
//          <Ads><DataSet><Ad><ID>7</ID>...</Ad></DataSet>...</Ads></Cache>
//
// Every public operation takes the cache's own lock, so threads may use it
// at the same time. Failures are logged BExceptions with the file "BCache".
class BCache
{
public:
    BCache() = delete;

    // Keeps the cache file when its version is `version`, else deletes it and
    // forgets the loaded cache. Throws BException "Unable to delete the cache file".
    static void KeepOrClear(int version);
    // The advertisement cached for `folderID`, as a new record, or null when
    // there is none. Throws the reason the cache could not be loaded (for
    // example "The cache file is damaged") and the exceptions of BAd::Apply.
    static std::shared_ptr<BAd> ReadAd(const std::string& folderID);
    // Records that `folderID` shows `ad` and stores a copy of the ad's XML,
    // replacing an earlier copy with the same ID; rewrites the file.
    static void UpdateAd(const std::string& folderID, const BAd& ad);
    // The decrypted text of the cache file. Throws BException "Unable to
    // open<path>" or "The cache file is damaged".
    static std::string ReadCacheFile();
    // Encrypts `text` and writes it to the cache file atomically.
    static void SaveCacheFile(const std::string& text);

    // The version in force: set by KeepOrClear, -1 before.
    static int VersionInForce();
    // Forgets the loaded cache and the version in force, as when the library
    // is unloaded; the file stays.
    static void Unload();

private:
    static int CacheVersion();
    static bool DoesCacheFileExist();
    static void ReadCach();
    static std::string CachePath();

    static std::mutex s_Lock;
    static std::shared_ptr<xml::Document> m_XMLCache;
    static int m_CacheVersion;
    // Why the last ReadCach left no cache loaded; rethrown by the operations
    // that need the cache.
    static std::exception_ptr s_LoadFailure;
};
