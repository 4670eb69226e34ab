#pragma once

#include "foundation/BConfig.h"
#include "foundation/HResult.h"
#include "service/HttpClient.h"
#include "service/OperationDescription.h"
#include "service/ParameterRecord.h"
#include "service/SoapClientError.h"
#include "service/SoapFault.h"
#include "service/SoapFaultReader.h"
#include "service/SoapResponseReader.h"
#include "service/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Client proxy of the ZizuzuzuZavurir SOAP service: one method per
// operation. Each call writes the request envelope, posts it over HTTP,
// decodes the answer and fills the out-parameters, which change only when
// the call succeeds. Methods return an HRESULT and never throw; ClientError
// tells which step failed. Meant for one call on the caller's stack, used by
// one thread.
//
// Strings are UTF-8; a null string (std::nullopt) is sent and received as
// SOAP nil. In-parameters are taken by value so a caller can move a large
// tree text in.
class CZizuzuzuZavurirT
{
public:
    using String = std::optional<std::string>;

    static constexpr std::string_view kServicePath = "/WEBService/ZizuzuzuZavurir.asmx";
    static constexpr std::string_view kDefaultUrl = "http://localhost/WEBService/ZizuzuzuZavurir.asmx";
    static constexpr std::string_view kDefaultNamespace = "http://tempuri.org/";

    // Bound on a whole call (connect, send, every read), unless set otherwise.
    static constexpr int kDefaultDeadlineMs = 300000;

    // The endpoint URL and the service namespace URI are deployment settings.
    explicit CZizuzuzuZavurirT(std::string_view url = kDefaultUrl, std::string_view namespaceUri = kDefaultNamespace);
    // A proxy set up from the deployment settings (BConfig::Service()).
    explicit CZizuzuzuZavurirT(const BConfig::ServiceOptions& options);

    // The endpoint URL; a URL that does not parse makes every call fail with
    // SOAPCLIENT_SEND_ERROR.
    const std::string& Url() const { return m_UrlText; }
    void Url(std::string_view url);
    const std::string& NamespaceUri() const { return m_Namespace; }
    void NamespaceUri(std::string_view uri) { m_Namespace = std::string(uri); }
    // Bound in milliseconds for each send and receive wait; 0 keeps the
    // transport's default of 10000.
    int Timeout() const { return m_Timeout; }
    void Timeout(int milliseconds) { m_Timeout = milliseconds; }
    // Bound on the whole call in milliseconds; 0 restores kDefaultDeadlineMs.
    int Deadline() const { return m_DeadlineMs; }
    void Deadline(int milliseconds) { m_DeadlineMs = milliseconds > 0 ? milliseconds : kDefaultDeadlineMs; }
    // For https endpoints: PEM file of the authorities the service's
    // certificate is checked against; empty for the system's trust store.
    const std::string& CaFile() const { return m_CaFile; }
    void CaFile(std::string_view path) { m_CaFile = std::string(path); }
    // Largest answer body taken, in bytes; 0 restores the transport's default.
    std::size_t MaxAnswerBytes() const { return m_Limits.MaxBodyBytes; }
    void MaxAnswerBytes(std::size_t bytes)
    {
        m_Limits.MaxBodyBytes = bytes > 0 ? bytes : HttpResponse::kDefaultMaxBodyBytes;
    }

    // The client error code of the last call, SOAPCLIENT_SUCCESS after a success.
    SOAPCLIENT_ERROR ClientError() const { return m_ClientError; }
    // The fault of the last call that failed with HTTP status 500 (or a
    // header that had to be understood); cleared by every call.
    const SoapFault& Fault() const { return m_Fault; }
    // HTTP status of the last response, -1 when none was read.
    int StatusCode() const { return m_Http.StatusCode(); }
    // Why the last call failed, for diagnosis; empty after a success.
    const std::string& ErrorText() const { return m_ErrorText; }

    // The operations the library calls.
    HRESULT UploadTree(String token, String xmlTree, String& UploadTreeResult);
    HRESULT GetLastUpdateData(String token, String& lastDate, String& GetLastUpdateDataResult);
    HRESULT GetAdByFolder(String token, String folderID, String& GetAdByFolderResult);
    HRESULT DownloadTree(String token, String& xmlTree, String& DownloadTreeResult);
    HRESULT GetUser(String token, String& GetUserResult);
    HRESULT UpdateUserVersion(String token, String userVersion, String& UpdateUserVersionResult);

    // The rest of the contract.
    HRESULT GetAdByCategory(String token, std::int32_t categoryID, String& xmlAd, String& GetAdByCategoryResult);
    HRESULT UploadSetup(String token, String name, String eMail, std::int32_t inUSA, String& UploadSetupResult);
    HRESULT GetUserInfo(String token, String& name, String& eMail, std::int32_t& inUSA, String& GetUserInfoResult);
    HRESULT UploadAd(String token, String data, String link, String description, std::int32_t& id,
                     String& UploadAdResult);
    HRESULT Login(String token, std::int32_t& succeed, String& LoginResult);
    HRESULT CreateUser(String token, String& CreateUserResult);
    HRESULT UnregisterUser(String token, String& UnregisterUserResult);
    HRESULT GetAdByLink(String token, String bookmarkID, String& xmlAd, String& GetAdByLinkResult);

private:
    // Fills a fresh record with `fill`, runs the call and, on success, hands
    // the values back with `deliver`; turns a failed allocation into
    // E_OutOfMemory.
    template <typename Fill, typename Deliver>
    HRESULT Call(const OperationDescription& operation, Fill&& fill, Deliver&& deliver) noexcept;
    HRESULT Invoke(const OperationDescription& operation, ParameterRecord& record);
    // Posts the request buffer; sets the client error code on failure.
    HRESULT Post(const OperationDescription& operation);
    HRESULT Fail(SOAPCLIENT_ERROR code, HRESULT hr, std::string reason);

    std::string m_UrlText;
    std::optional<::Url> m_Url;
    std::string m_Namespace;
    int m_Timeout = 0;
    int m_DeadlineMs = kDefaultDeadlineMs;
    HttpResponse::Limits m_Limits;
    std::string m_CaFile;
    SOAPCLIENT_ERROR m_ClientError = SOAPCLIENT_SUCCESS;
    SoapFault m_Fault;
    std::string m_ErrorText;
    std::string m_Request;
    HttpClient m_Http;
    SoapResponseReader m_Reader;
    SoapFaultReader m_FaultReader;
};
