/*
 * Implements the SOAP proxy's operations. Each public method hands Call two lambdas: one copies
 * the arguments into a ParameterRecord by slot index, the other copies the answer slots back out.
 * Call resets the state of the previous call and then runs Invoke. Invoke checks the namespace,
 * has SoapRequestWriter write the envelope into m_Request, lets Post send it and sort the HTTP
 * status, and has the response reader decode the body into the record. Every failure goes through
 * Fail or sets m_ClientError directly, and Call catches every exception.
 */
#include "service/CZizuzuzuZavurirT.h"

#include "service/ServiceContract.h"
#include "service/SoapRequestWriter.h"

#include <cstdint>
#include <new>
#include <utility>

using namespace ZizuzuzuZavurir;

// The URL is parsed here, not per call. A URL that does not parse leaves m_Url empty, and the
// failure shows only when Post runs.
CZizuzuzuZavurirT::CZizuzuzuZavurirT(std::string_view url, std::string_view namespaceUri)
    : m_Namespace(namespaceUri)
{
    Url(url);
}

CZizuzuzuZavurirT::CZizuzuzuZavurirT(const BConfig::ServiceOptions& options)
    : m_Namespace(options.Namespace)
{
    Url(options.Url);
    CaFile(options.CaFile);
    MaxAnswerBytes(options.MaxAnswerBytes);
    // Seconds become milliseconds only when the product fits in 32 bits. For example, 30 gives
    // 30000. Zero, a negative value or 3000000 pass 0, and Deadline turns 0 into
    // kDefaultDeadlineMs.
    Deadline(options.CallDeadlineSeconds > 0 && options.CallDeadlineSeconds <= INT32_MAX / 1000
                 ? options.CallDeadlineSeconds * 1000
                 : 0);
}

void CZizuzuzuZavurirT::Url(std::string_view url)
{
    // The raw text is kept even when parsing fails, so Post can quote it in its error text.
    m_UrlText = std::string(url);
    m_Url = ::Url::Parse(url);
}

HRESULT CZizuzuzuZavurirT::Fail(SOAPCLIENT_ERROR code, HRESULT hr, std::string reason)
{
    m_ClientError = code;
    m_ErrorText = std::move(reason);
    return hr;
}

template <typename Fill, typename Deliver>
HRESULT CZizuzuzuZavurirT::Call(const OperationDescription& operation, Fill&& fill, Deliver&& deliver) noexcept
{
    try {
        // Clear the previous call.
        m_Request.clear();
        m_Fault.Clear();
        m_ErrorText.clear();
        m_ClientError = SOAPCLIENT_SUCCESS;
        ParameterRecord record(operation);
        // Copying argument strings can throw bad_alloc here; the catch below turns it into an
        // HRESULT.
        fill(record);
        const HRESULT hr = Invoke(operation, record);
        // Out-parameters are written only from this step. A failed call therefore leaves the
        // caller's variables as they were.
        if (hresult::Succeeded(hr))
            deliver(record);
        return hr;
    } catch (const std::bad_alloc&) {
        // A code already set by Fail before the allocation failed is kept, since it names the step
        // more precisely.
        if (m_ClientError == SOAPCLIENT_SUCCESS)
            m_ClientError = SOAPCLIENT_OUTOFMEMORY;
        return hresult::E_OutOfMemory;
    } catch (...) {
        if (m_ClientError == SOAPCLIENT_SUCCESS)
            m_ClientError = SOAPCLIENT_INITIALIZE_ERROR;
        return hresult::E_Unexpected;
    }
}

HRESULT CZizuzuzuZavurirT::Invoke(const OperationDescription& operation, ParameterRecord& record)
{
    // The namespace goes into a header line: it must not be able to end it.
    for (char c : m_Namespace)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == 0x7F)
            return Fail(SOAPCLIENT_GENERATE_ERROR, hresult::E_InvalidArg, "the service namespace URI holds a control character or quote");

    if (const HRESULT hr = SoapRequestWriter::WriteRequest(operation, record, m_Namespace, m_Request); hresult::Failed(hr))
        return Fail(SOAPCLIENT_GENERATE_ERROR, hr, "the request envelope could not be written");

    // Post has already set the client error and its text, so its HRESULT is passed on unchanged.
    if (const HRESULT hr = Post(operation); hresult::Failed(hr))
        return hr;

    // A 202 leaves nothing to read, whatever it carries: the reader meets an
    // empty document and refuses it.
    const std::string_view body = m_Http.StatusCode() == 202 ? std::string_view() : m_Http.Body();
    const HRESULT hr = m_Reader.Parse(body, operation, record);
    if (hresult::Failed(hr)) {
        // A nonzero fault code from the reader is copied into m_Fault, so Fault() reports it even
        // without status 500.
        if (m_Reader.FaultCode() != 0)
            m_Fault.FaultCode = m_Reader.FaultCode();
        return Fail(SOAPCLIENT_PARSE_ERROR, hr,
                    m_Http.StatusCode() == 202 ? std::string("HTTP status 202 leaves no answer to read")
                                               : "response: " + m_Reader.ErrorText());
    }
    return hresult::S_Ok;
}

HRESULT CZizuzuzuZavurirT::Post(const OperationDescription& operation)
{
    // An unparsed URL fails before any connection is made, and the message carries the text as
    // given.
    if (!m_Url)
        return Fail(SOAPCLIENT_SEND_ERROR, hresult::E_Fail, "the service URL does not parse: " + m_UrlText);

    HttpClient::Settings settings;
    settings.Method = "POST";
    settings.ContentType = "text/xml";
    // The 64 bytes cover the fixed header text around the namespace and the operation name.
    settings.ExtraHeaders.reserve(64 + m_Namespace.size() + operation.Name.size());
    settings.ExtraHeaders += "SOAPAction: \"";
    settings.ExtraHeaders += m_Namespace;
    settings.ExtraHeaders += operation.Name;
    settings.ExtraHeaders += "\"\r\nAccept: text/xml\r\n";
    settings.Body = m_Request;
    // A zero timeout leaves TimeoutMs at the value the settings start with.
    if (m_Timeout > 0)
        settings.TimeoutMs = m_Timeout;
    settings.DeadlineMs = m_DeadlineMs;
    settings.Limits = m_Limits;
    settings.CaFile = m_CaFile;

    const bool navigated = m_Http.Navigate(*m_Url, settings);
    // One proxy, one exchange: a kept-alive connection is never reused later.
    m_Http.Close();
    const int status = m_Http.StatusCode();
    if (navigated) {
        // Status 200 must carry a body, while 202 is accepted without one. Any other status after
        // a completed exchange, such as 204, fails with "unexpected HTTP status 204".
        if (status == 200) {
            if (m_Http.Body().empty())
                return Fail(SOAPCLIENT_READ_ERROR, hresult::E_Fail, "status 200 with an empty body");
            return hresult::S_Ok;
        }
        if (status == 202)
            return hresult::S_Ok;
        return Fail(SOAPCLIENT_SERVER_ERROR, hresult::E_Fail, "unexpected HTTP status " + std::to_string(status));
    }
    // Only a failed exchange with status 500 is treated as a SOAP fault. With an empty body the
    // code stays SOAPCLIENT_SOAPFAULT and the text stays "HTTP status 500".
    if (status == 500) {
        m_ClientError = SOAPCLIENT_SOAPFAULT;
        m_ErrorText = "HTTP status 500";
        if (!m_Http.Body().empty()) {
            const HRESULT hr = m_FaultReader.Parse(m_Http.Body(), m_Fault);
            if (hresult::Failed(hr))
                return Fail(SOAPCLIENT_PARSEFAULT_ERROR, hresult::E_Fail, "fault: " + m_FaultReader.ErrorText());
            m_ErrorText = "SOAP fault: " + m_Fault.CodeText + ": " + m_Fault.String;
        }
        return hresult::E_Fail;
    }
    // Every other failed exchange, whatever its status, becomes a send error carrying the
    // transport's own text.
    return Fail(SOAPCLIENT_SEND_ERROR, hresult::E_Fail, m_Http.ErrorText());
}

HRESULT CZizuzuzuZavurirT::UploadTree(String token, String xmlTree, String& UploadTreeResult)
{
    // In-parameters take the first slots and the result takes the last. For UploadTree that is 0
    // for the token, 1 for the tree and 2 for the result.
    return Call(
        kUploadTree,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = std::move(xmlTree);
        },
        [&](ParameterRecord& r) { UploadTreeResult = std::move(r.Text(2)); });
}

HRESULT CZizuzuzuZavurirT::GetLastUpdateData(String token, String& lastDate, String& GetLastUpdateDataResult)
{
    return Call(
        kGetLastUpdateData,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            // An in/out value is copied, not moved. If the call fails, the caller still holds it.
            r.Text(1) = lastDate;
        },
        [&](ParameterRecord& r) {
            lastDate = std::move(r.Text(1));
            GetLastUpdateDataResult = std::move(r.Text(2));
        });
}

HRESULT CZizuzuzuZavurirT::GetAdByFolder(String token, String folderID, String& GetAdByFolderResult)
{
    return Call(
        kGetAdByFolder,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = std::move(folderID);
        },
        [&](ParameterRecord& r) { GetAdByFolderResult = std::move(r.Text(2)); });
}

HRESULT CZizuzuzuZavurirT::DownloadTree(String token, String& xmlTree, String& DownloadTreeResult)
{
    return Call(
        kDownloadTree,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = xmlTree;
        },
        [&](ParameterRecord& r) {
            xmlTree = std::move(r.Text(1));
            DownloadTreeResult = std::move(r.Text(2));
        });
}

HRESULT CZizuzuzuZavurirT::GetUser(String token, String& GetUserResult)
{
    return Call(
        kGetUser, [&](ParameterRecord& r) { r.Text(0) = std::move(token); },
        [&](ParameterRecord& r) { GetUserResult = std::move(r.Text(1)); });
}

HRESULT CZizuzuzuZavurirT::UpdateUserVersion(String token, String userVersion, String& UpdateUserVersionResult)
{
    return Call(
        kUpdateUserVersion,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = std::move(userVersion);
        },
        [&](ParameterRecord& r) { UpdateUserVersionResult = std::move(r.Text(2)); });
}

HRESULT CZizuzuzuZavurirT::GetAdByCategory(String token, std::int32_t categoryID, String& xmlAd,
                                           String& GetAdByCategoryResult)
{
    return Call(
        kGetAdByCategory,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            // A number goes into an Int slot; text goes into a Text slot at the same kind of
            // index.
            r.Int(1) = categoryID;
            r.Text(2) = xmlAd;
        },
        [&](ParameterRecord& r) {
            xmlAd = std::move(r.Text(2));
            GetAdByCategoryResult = std::move(r.Text(3));
        });
}

HRESULT CZizuzuzuZavurirT::UploadSetup(String token, String name, String eMail, std::int32_t inUSA,
                                       String& UploadSetupResult)
{
    return Call(
        kUploadSetup,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = std::move(name);
            r.Text(2) = std::move(eMail);
            r.Int(3) = inUSA;
        },
        [&](ParameterRecord& r) { UploadSetupResult = std::move(r.Text(4)); });
}

HRESULT CZizuzuzuZavurirT::GetUserInfo(String token, String& name, String& eMail, std::int32_t& inUSA,
                                       String& GetUserInfoResult)
{
    return Call(
        kGetUserInfo,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = name;
            r.Text(2) = eMail;
            r.Int(3) = inUSA;
        },
        [&](ParameterRecord& r) {
            name = std::move(r.Text(1));
            eMail = std::move(r.Text(2));
            inUSA = r.Int(3);
            GetUserInfoResult = std::move(r.Text(4));
        });
}

HRESULT CZizuzuzuZavurirT::UploadAd(String token, String data, String link, String description, std::int32_t& id,
                                    String& UploadAdResult)
{
    return Call(
        kUploadAd,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = std::move(data);
            r.Text(2) = std::move(link);
            r.Text(3) = std::move(description);
            r.Int(4) = id;
        },
        [&](ParameterRecord& r) {
            id = r.Int(4);
            UploadAdResult = std::move(r.Text(5));
        });
}

HRESULT CZizuzuzuZavurirT::Login(String token, std::int32_t& succeed, String& LoginResult)
{
    return Call(
        kLogin,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Int(1) = succeed;
        },
        [&](ParameterRecord& r) {
            // Login sends succeed in slot 1 and reads the service's value back from that slot.
            succeed = r.Int(1);
            LoginResult = std::move(r.Text(2));
        });
}

HRESULT CZizuzuzuZavurirT::CreateUser(String token, String& CreateUserResult)
{
    return Call(
        kCreateUser, [&](ParameterRecord& r) { r.Text(0) = std::move(token); },
        [&](ParameterRecord& r) { CreateUserResult = std::move(r.Text(1)); });
}

HRESULT CZizuzuzuZavurirT::UnregisterUser(String token, String& UnregisterUserResult)
{
    return Call(
        kUnregisterUser, [&](ParameterRecord& r) { r.Text(0) = std::move(token); },
        [&](ParameterRecord& r) { UnregisterUserResult = std::move(r.Text(1)); });
}

HRESULT CZizuzuzuZavurirT::GetAdByLink(String token, String bookmarkID, String& xmlAd, String& GetAdByLinkResult)
{
    return Call(
        kGetAdByLink,
        [&](ParameterRecord& r) {
            r.Text(0) = std::move(token);
            r.Text(1) = std::move(bookmarkID);
            r.Text(2) = xmlAd;
        },
        [&](ParameterRecord& r) {
            xmlAd = std::move(r.Text(2));
            GetAdByLinkResult = std::move(r.Text(3));
        });
}
