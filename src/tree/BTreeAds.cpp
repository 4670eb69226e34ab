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

void BTree::SetAd(std::shared_ptr<BAd> ad)
{
    if (ad && ad != m_Ad)
        m_Ad = std::move(ad);
}

std::shared_ptr<BAd> BTree::DownloadFolderAd(const std::string& folderID)
{
    CZizuzuzuZavurirT proxy(BConfig::Service());
    const std::string token = BUser::GetToken();
    CZizuzuzuZavurirT::String result;
    HRESULT hr = proxy.GetAdByFolder(token, folderID, result);
    BException::HandleServiceError_(hr, "Unable to download ad", kUnit, __LINE__, result, proxy);
    if (result && !result->empty())
        m_Ad->Apply(*result);
    return m_Ad;
}

void BTree::DownloadAd(int)
{
}

void BTree::DownloadAd(const std::string&)
{
}
