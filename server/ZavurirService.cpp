/*
 * Carries out each SOAP call of the service against the shared Storage. Handle parses the body,
 * Call authenticates the token, and Dispatch runs the named operation. CallInfo is filled along
 * the way with the operation, the user's numeric ID and an outcome text. Expected failures
 * (ServiceException, TreeFormatError, StorageError) become a normal reply whose result holds a
 * ServiceException document and whose out ints are zero. SoapFault and any other exception end as
 * a SOAP fault with status 500. CreateUser is handled apart from the rest because its token may
 * name a user who is not yet stored.
 */
#include "server/ZavurirService.h"

#include "server/AdXml.h"
#include "platform/Base64.h"
#include "server/PasswordHash.h"
#include "server/SoapFault.h"
#include "server/SoapResponse.h"
#include "server/TextRules.h"
#include "server/TreeDocument.h"
#include "server/XmlWriter.h"

#include <ctime>

#ifndef ZAVURIR_VERSION_TEXT
// The service version reported when the store has no setting under kServiceVersionKey.
#define ZAVURIR_VERSION_TEXT "1.0.0"
#endif

namespace server {
namespace {

// A failure that the result string reports to the caller.
class ServiceException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Compared with std::string::size, so the limit counts bytes, not characters.
constexpr std::size_t kMaxFieldLength = 4096;

void CheckField(std::string_view what, const std::string& text)
{
    if (text.size() > kMaxFieldLength)
        throw ServiceException(std::string(what) + " is too long");
}

// The reply of a failed call: the result carries the reason, in/out strings
// are null and ints 0, so that no value of the failed call goes back.
SoapValues Failure(const OperationSpec& operation, const std::string& message)
{
    // String out parameters are left unset; only the result string and the int outs get values.
    SoapValues values;
    for (const ParameterSpec& parameter : operation.parameters)
        if (parameter.FlowsOut() && parameter.type == ParameterType::Int)
            values.SetInt(parameter.name, 0);
    values.SetString(operation.resultName, ServiceExceptionText(message));
    return values;
}

std::string AdText(const std::optional<AdRecord>& ad)
{
    // No ad gives an empty string rather than an empty ad document.
    return ad ? AdXml::AdDocument(*ad) : std::string();
}

} // namespace

std::string ServiceExceptionText(std::string_view message)
{
    XmlWriter out;
    // Element writes an explicit end tag, so an empty message still gives
    // <ServiceException></ServiceException>. The writer escapes the message text.
    out.Element("ServiceException", message);
    return out.Finish();
}

std::string NowText()
{
    // Local time in the form year-month-day hour:minute:second; its 19 characters fit the 32-byte
    // buffer. This is the stamp used for an upload whose document has no LastUpdate.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

ZavurirService::ZavurirService(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher, Options options)
    : m_Storage(storage), m_Auth(storage, std::move(cipher), options.signIn), m_Options(std::move(options))
{
}

std::string ZavurirService::ServiceVersion()
{
    return m_Storage->Setting(kServiceVersionKey).value_or(ZAVURIR_VERSION_TEXT);
}

ZavurirService::Reply ZavurirService::Handle(std::string_view body, CallInfo& info, std::string_view peer)
{
    try {
        SoapRequest request = SoapRequest::Parse(body, m_Options.serviceNamespace);
        // Recorded before the call runs, so that a fault raised later still has its operation in
        // info.
        info.operation = request.Operation().name;
        SoapValues values = Call(request, info, peer);
        return Reply{ 200, SoapResponse::Build(request.Operation(), m_Options.serviceNamespace, values) };
    } catch (const SoapFault& fault) {
        info.outcome = "fault: " + std::string(fault.what());
        // A SoapFault keeps its own code and message.
        return Reply{ 500, SoapResponse::Fault(fault.FaultCode(), fault.what()) };
    } catch (const std::exception& error) {
        info.outcome = "fault: " + std::string(error.what());
        // Any other exception sends only a generic text to the caller; its own message stays in
        // info.outcome.
        return Reply{ 500, SoapResponse::Fault(SoapFault::Code::Server, "The service failed to process the request") };
    }
}

SoapValues ZavurirService::Call(const SoapRequest& request, CallInfo& info, std::string_view peer)
{
    const OperationSpec& operation = request.Operation();
    info.operation = operation.name;
    try {
        // CreateUser is the one call whose token may name a user who does not exist yet.
        if (operation.name == "CreateUser") {
            std::optional<Credentials> credentials;
            if (const auto& token = request.Values().String("token"))
                credentials = m_Auth.Open(*token, peer);
            if (!credentials)
                throw ServiceException("Unknown or malformed token");
            // A taken name and closed registration get the same answer after
            // the same work, so the call cannot tell which names exist.
            if (std::optional<UserRecord> existing = m_Storage->FindUser(credentials->name)) {
                // A known name with the right password succeeds again and reports the existing ID.
                // A wrong password gets the same answer as closed registration.
                if (!m_Auth.CheckPassword(*existing, credentials->password, peer))
                    throw ServiceException(std::string(kCannotCreate));
                info.user = std::to_string(existing->id);
            } else {
                if (!m_Options.openRegistration) {
                    // Built once, on first use. Verifying against it costs the same hashing as the
                    // password check on an existing user, which keeps the two refusals alike in
                    // the work done.
                    static const std::string unused = PasswordHash::Create("no account has this password");
                    PasswordHash::Verify(credentials->password, unused);
                    throw ServiceException(std::string(kCannotCreate));
                }
                UserRecord user;
                user.name = credentials->name;
                user.passwordHash = PasswordHash::Create(credentials->password);
                info.user = std::to_string(m_Storage->AddUser(user));
            }
            SoapValues values;
            values.SetString(operation.resultName, std::string());
            info.outcome = "ok";
            return values;
        }

        // Every other operation needs a token for which Authenticate returns a stored user.
        std::optional<UserRecord> user = m_Auth.Authenticate(request.Values().String("token"), peer);
        if (!user)
            throw ServiceException("Unknown or malformed token");
        info.user = std::to_string(user->id);
        SoapValues values = Dispatch(request, *user, info);
        // Dispatch sets an outcome only for receipts, so every other success is recorded as ok.
        if (info.outcome.empty())
            info.outcome = "ok";
        return values;
    } catch (const ServiceException& error) {
        info.outcome = "ServiceException: " + std::string(error.what());
        return Failure(operation, error.what());
    } catch (const TreeFormatError& error) {
        info.outcome = "ServiceException: " + std::string(error.what());
        return Failure(operation, error.what());
    } catch (const StorageError& error) {
        info.outcome = "ServiceException: storage: " + std::string(error.what());
        // The caller sees a fixed text for each kind, while the store's own message goes only into
        // info.outcome.
        switch (error.ErrorKind()) {
        case StorageError::Kind::Conflict: return Failure(operation, "The change conflicts with stored data");
        case StorageError::Kind::NotFound: return Failure(operation, "A referenced record does not exist");
        case StorageError::Kind::Failure: break;
        }
        return Failure(operation, "The service could not reach its store");
    }
}

SoapValues ZavurirService::Dispatch(const SoapRequest& request, const UserRecord& user, CallInfo& info)
{
    const OperationSpec& operation = request.Operation();
    const SoapValues& in = request.Values();
    const std::string_view name = operation.name;
    SoapValues out;
    // Every successful reply carries an empty result unless the operation overwrites it below.
    out.SetString(operation.resultName, std::string());

    if (name == "GetLastUpdateData") {
        out.SetString("lastDate", m_Storage->LastUpdate(user.id).value_or(std::string()));
    } else if (name == "DownloadTree") {
        StoredTree tree = m_Storage->LoadTree(user.id);
        out.SetString("xmlTree", TreeDocument::Write(tree.lastUpdate.value_or(std::string()), tree.items));
    } else if (name == "UploadTree") {
        const std::optional<std::string>& text = in.String("xmlTree");
        // An absent or empty tree is refused before parsing, whereas a document with no items
        // parses as a receipt of zero changes.
        if (!text || text->empty())
            throw ServiceException("No tree was sent");
        TreeUpload upload = TreeDocument::Parse(*text);
        // The document's LastUpdate is kept as given; the current local time is used only when it
        // is absent.
        const std::string stamp = upload.lastUpdate.value_or(NowText());
        if (upload.isReceipt) {
            m_Storage->ApplyChanges(user.id, stamp, upload.changes);
            info.outcome = "receipt of " + std::to_string(upload.changes.size());
        } else {
            m_Storage->ReplaceTree(user.id, stamp, upload.items);
        }
    } else if (name == "GetUser") {
        std::optional<AdRecord> ad;
        if (user.defaultAd)
            ad = m_Storage->FindAd(*user.defaultAd);
        out.SetString(operation.resultName, AdXml::UserDataSet(user, ad));
    } else if (name == "GetAdByFolder") {
        std::optional<AdRecord> ad;
        // An empty or missing folderID skips the folder lookup. When no folder ad is found, the
        // user's default ad, if any, is used instead.
        if (const auto& folder = in.String("folderID"); folder && !folder->empty())
            ad = m_Storage->FindFolderAd(*folder);
        if (!ad && user.defaultAd)
            ad = m_Storage->FindAd(*user.defaultAd);
        out.SetString(operation.resultName, AdText(ad));
    } else if (name == "GetAdByCategory") {
        out.SetString("xmlAd", AdText(m_Storage->FindCategoryAd(in.Int("categoryID"), user.id)));
    } else if (name == "GetAdByLink") {
        std::optional<AdRecord> ad;
        // Each step must succeed in turn: the bookmark must be in this user's tree and carry a
        // non-empty Link. Any gap leaves xmlAd empty.
        if (const auto& bookmark = in.String("bookmarkID"))
            if (std::optional<TreeItem> item = m_Storage->FindItem(user.id, ItemKind::Bookmark, *bookmark))
                if (std::optional<std::string> link = item->Find("Link"); link && !link->empty())
                    ad = m_Storage->FindLinkAd(*link, user.id);
        out.SetString("xmlAd", AdText(ad));
    } else if (name == "UpdateUserVersion") {
        std::string version = in.Text("userVersion");
        if (version.size() > 64)
            throw ServiceException("The version text is too long");
        // Storage is written only when the version text has actually changed.
        if (version != user.clientVersion) {
            UserRecord changed = user;
            changed.clientVersion = version;
            m_Storage->UpdateUser(changed);
        }
        out.SetString(operation.resultName, ServiceVersion());
    } else if (name == "UploadSetup") {
        // The copy keeps every other field of the user, and both lengths are checked before
        // anything is stored.
        UserRecord changed = user;
        changed.displayName = in.Text("name");
        changed.email = in.Text("eMail");
        changed.inUSA = in.Int("inUSA");
        CheckField("The name", changed.displayName);
        CheckField("The e-mail address", changed.email);
        m_Storage->UpdateUser(changed);
    } else if (name == "GetUserInfo") {
        out.SetString("name", user.displayName);
        out.SetString("eMail", user.email);
        out.SetInt("inUSA", user.inUSA);
    } else if (name == "UploadAd") {
        // DecodeStrict gives nullopt for text that is not base64, and empty decoded data is
        // refused as well.
        std::optional<std::string> picture = base64::DecodeStrict(in.Text("data"));
        if (!picture || picture->empty())
            throw ServiceException("The picture is not base64 data");
        AdRecord ad;
        ad.picture = std::move(*picture);
        ad.link = in.Text("link");
        ad.description = in.Text("description");
        CheckField("The link", ad.link);
        CheckField("The description", ad.description);
        ad.ownerId = user.id;
        out.SetInt("id", static_cast<int>(m_Storage->AddAd(ad)));
    } else if (name == "Login") {
        // Reaching this point means Authenticate returned a user for the token.
        out.SetInt("succeed", 1);
    } else if (name == "UnregisterUser") {
        m_Storage->RemoveUser(user.id);
    } else {
        // SoapFault is not among the exceptions Call catches, so it ends in Handle as a 500 fault.
        throw SoapFault(SoapFault::Code::Server, "Operation '" + std::string(name) + "' is not implemented");
    }
    return out;
}

} // namespace server
