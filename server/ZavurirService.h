#pragma once

#include "server/Authenticator.h"
#include "server/SoapRequest.h"
#include "server/SoapValues.h"
#include "server/Storage.h"
#include "server/TokenCipher.h"

#include <memory>
#include <string>
#include <string_view>

namespace server {

// What the log line of one call tells, besides the HTTP facts.
struct CallInfo
{
    std::string operation;
    // The user's id as text, or empty before (or without) authentication.
    std::string user;
    // "ok", or the ServiceException or fault reason.
    std::string outcome;
};

// The ZizuzuzuZavurir service without HTTP: turns a request body into a
// response body. Every operation first checks the token; a null, unknown or
// malformed token gets a "ServiceException" result and touches nothing.
// Thread-safe; all state lives in the store.
class ZavurirService
{
public:
    struct Options
    {
        std::string serviceNamespace = "http://tempuri.org/";
        // CreateUser makes an account from the token's name and password only when set.
        bool openRegistration = false;
        // How failed sign-ins are slowed down.
        Authenticator::Options signIn;
    };

    struct Reply
    {
        // 200 for a response envelope, 500 for a SOAP fault.
        int status = 200;
        std::string body;
    };

    ZavurirService(std::shared_ptr<Storage> storage, std::shared_ptr<const TokenCipher> cipher, Options options);

    // Decodes, runs and encodes one call. A request that is not a call of the
    // contract gets a Fault (status 500); so does an unexpected failure.
    // `peer` is the client's address, which failed sign-ins are counted under.
    Reply Handle(std::string_view body, CallInfo& info, std::string_view peer = {});

    // Runs a decoded call and returns the reply values.
    SoapValues Call(const SoapRequest& request, CallInfo& info, std::string_view peer = {});

    // CreateUser's one answer when no account is made: the name is taken, or
    // registration is closed; a caller cannot tell which.
    static constexpr std::string_view kCannotCreate = "No account can be made with this token";

    const Options& Settings() const { return m_Options; }
    Authenticator& Auth() { return m_Auth; }

    // The version text UpdateUserVersion answers with: the "service_version"
    // setting, else this build's version.
    std::string ServiceVersion();

    // The setting key of the service version.
    static constexpr std::string_view kServiceVersionKey = "service_version";

private:
    SoapValues Dispatch(const SoapRequest& request, const UserRecord& user, CallInfo& info);

    std::shared_ptr<Storage> m_Storage;
    Authenticator m_Auth;
    Options m_Options;
};

// <ServiceException>message</ServiceException>: well-formed, so the client can
// log it as XML, and it names "ServiceException" for the handlers that look for it.
std::string ServiceExceptionText(std::string_view message);

// The current local time as "%Y-%m-%d %H:%M:%S", the tree's date format.
std::string NowText();

} // namespace server
