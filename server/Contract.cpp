/*
 * Holds the service's operation table and looks entries up by name. Operation() wraps each row's
 * own parameters: `token` is put first as an In string and the result element last as an Out
 * string. Build() creates the table once, lazily, in a function-local static whose initialization
 * C++ makes thread-safe. Nothing modifies the table afterwards, so pointers returned by either
 * Find stay valid for the rest of the program.
 */
#include "server/Contract.h"

namespace server {
namespace {

using enum ParameterType;
using enum Direction;

OperationSpec Operation(std::string_view name, std::string_view response, std::string_view result,
                        std::vector<ParameterSpec> parameters)
{
    // For example, Login ends up as token (In), succeed (InOut), LoginResult (Out).
    parameters.insert(parameters.begin(), ParameterSpec{ "token", String, In });
    parameters.push_back(ParameterSpec{ result, String, Out });
    return OperationSpec{ name, response, result, std::move(parameters) };
}

// Every name here is a string literal, so the string_views in the specs refer to static storage.
std::vector<OperationSpec> Build()
{
    return {
        Operation("GetAdByCategory", "GetAdByCategoryResponse", "GetAdByCategoryResult",
                  { { "categoryID", Int, In }, { "xmlAd", String, InOut } }),
        Operation("DownloadTree", "DownloadTreeResponse", "DownloadTreeResult", { { "xmlTree", String, InOut } }),
        Operation("GetAdByFolder", "GetAdByFolderResponse", "GetAdByFolderResult", { { "folderID", String, In } }),
        Operation("GetLastUpdateData", "GetLastUpdateDataResponse", "GetLastUpdateDataResult",
                  { { "lastDate", String, InOut } }),
        Operation("UploadSetup", "UploadSetupResponse", "UploadSetupResult",
                  { { "name", String, In }, { "eMail", String, In }, { "inUSA", Int, In } }),
        Operation("GetUserInfo", "GetUserInfoResponse", "GetUserInfoResult",
                  { { "name", String, InOut }, { "eMail", String, InOut }, { "inUSA", Int, InOut } }),
        Operation("UploadAd", "UploadAdResponse", "UploadAdResult",
                  { { "data", String, In }, { "link", String, In }, { "description", String, In }, { "id", Int, InOut } }),
        Operation("Login", "LoginResponse", "LoginResult", { { "succeed", Int, InOut } }),
        Operation("GetUser", "GetUserResponse", "GetUserResult", {}),
        Operation("UploadTree", "UploadTreeResponse", "UploadTreeResult", { { "xmlTree", String, In } }),
        Operation("CreateUser", "CreateUserResponse", "CreateUserResult", {}),
        Operation("UnregisterUser", "UnregisterUserResponse", "UnregisterUserResult", {}),
        Operation("UpdateUserVersion", "UpdateUserVersionResponse", "UpdateUserVersionResult",
                  { { "userVersion", String, In } }),
        Operation("GetAdByLink", "GetAdByLinkResponse", "GetAdByLinkResult",
                  { { "bookmarkID", String, In }, { "xmlAd", String, InOut } }),
    };
}

} // namespace

// Linear search where the first parameter with a matching name wins. "token" therefore resolves to
// the parameter inserted first.
const ParameterSpec* OperationSpec::Find(std::string_view parameter) const
{
    for (const ParameterSpec& spec : parameters)
        if (spec.name == parameter)
            return &spec;
    return nullptr;
}

const std::vector<OperationSpec>& Contract::Operations()
{
    static const std::vector<OperationSpec> operations = Build();
    return operations;
}

// Linear scan comparing names exactly, case included. nullptr lets the caller report an unknown
// operation.
const OperationSpec* Contract::Find(std::string_view name)
{
    for (const OperationSpec& operation : Operations())
        if (operation.name == name)
            return &operation;
    return nullptr;
}

} // namespace server
