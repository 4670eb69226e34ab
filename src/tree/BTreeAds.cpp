// The tree's current advertisement and its download from the service.
#include "tree/BTree.h"

#include "ads/BAd.h"
#include "foundation/BConfig.h"
#include "foundation/BException.h"
#include "service/BUser.h"
#include "service/CZizuzuzuZavurirT.h"

namespace {
constexpr const char* kUnit = "BTree";
}

std::shared_ptr<const BAd> BTree::GetAd() const
{
    std::lock_guard lock(m_AdLock);
    return m_Ad;
}

void BTree::SetAd(std::shared_ptr<const BAd> ad)
{
    std::lock_guard lock(m_AdLock);
    if (ad && ad != m_Ad)
        m_Ad = std::move(ad);
}

std::shared_ptr<const BAd> BTree::DownloadFolderAd(const std::string& folderID)
{
    CZizuzuzuZavurirT proxy(BConfig::Service());
    const std::string token = BUser::GetToken();
    CZizuzuzuZavurirT::String result;
    HRESULT hr = proxy.GetAdByFolder(token, folderID, result);
    BException::HandleServiceError_(hr, "Unable to download ad", kUnit, __LINE__, result, proxy);
    if (!result || result->empty())
        return GetAd();
    // Other threads may hold the shown record: fill a copy and swap it in.
    auto next = std::make_shared<BAd>(*GetAd());
    next->Apply(*result);
    SetAd(next);
    return next;
}

void BTree::DownloadAd(int)
{
}

void BTree::DownloadAd(const std::string&)
{
}
