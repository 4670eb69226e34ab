/*
 * Builds the fourteen operation rows of the service at compile time from per-operation parameter
 * arrays, then exposes them through a pointer list and a name lookup. The helpers below fill in
 * each name's NameHash, so the stored hashes agree with what FindOperation computes at run time.
 * Each array ends with the out-only result parameter. Its places are checked against the array
 * indices at compile time, since ParameterRecord is indexed by place.
 */
#include "service/ServiceContract.h"

#include <array>

namespace ZizuzuzuZavurir {
namespace {

using namespace parameter_flags;

// String parameters are nullable, so a null slot is written as an xsi:nil element. The in/out ones
// are also counted as received from the response.
constexpr std::uint32_t kStringIn = In | Nullable;
constexpr std::uint32_t kStringInOut = In | Out | Nullable;
// Out-only: IsSent is false, so the writer skips it, and IsReceived is true, so it counts in
// OutputCount.
constexpr std::uint32_t kStringOut = Out | Nullable;
// Int parameters carry no Nullable flag; their slots hold int32 values, which cannot be null.
constexpr std::uint32_t kIntIn = In;
constexpr std::uint32_t kIntInOut = In | Out;

// Document and Literal make IsRpcEncoded false, which WriteRequest requires. Wrapped puts the
// parameters inside one element named after the operation.
constexpr std::uint32_t kStyle = operation_flags::Document | operation_flags::Literal | operation_flags::Wrapped;

// NameHash is constexpr, so it runs during compilation here and each row stores its hash with no
// start-up work.
constexpr ParameterDescription Param(std::string_view name, XsdType type, std::uint32_t flags, std::size_t place)
{
    return ParameterDescription { name, NameHash(name), type, flags, place };
}

constexpr ParameterDescription Str(std::string_view name, std::uint32_t flags, std::size_t place)
{
    return Param(name, XsdType::String, flags, place);
}

constexpr ParameterDescription Int(std::string_view name, std::uint32_t flags, std::size_t place)
{
    return Param(name, XsdType::Int, flags, place);
}

constexpr OperationDescription Operation(std::string_view name, std::string_view responseName,
                                         std::span<const ParameterDescription> parameters)
{
    // The operation's hash is taken over its request name, the string that FindOperation matches.
    return OperationDescription { name, responseName, NameHash(name), parameters, kStyle };
}

constexpr std::array kGetAdByCategoryParams {
    Str("token", kStringIn, 0), Int("categoryID", kIntIn, 1), Str("xmlAd", kStringInOut, 2),
    Str("GetAdByCategoryResult", kStringOut, 3),
};
constexpr std::array kDownloadTreeParams {
    Str("token", kStringIn, 0), Str("xmlTree", kStringInOut, 1), Str("DownloadTreeResult", kStringOut, 2),
};
constexpr std::array kGetAdByFolderParams {
    Str("token", kStringIn, 0), Str("folderID", kStringIn, 1), Str("GetAdByFolderResult", kStringOut, 2),
};
constexpr std::array kGetLastUpdateDataParams {
    Str("token", kStringIn, 0), Str("lastDate", kStringInOut, 1), Str("GetLastUpdateDataResult", kStringOut, 2),
};
constexpr std::array kUploadSetupParams {
    Str("token", kStringIn, 0), Str("name", kStringIn, 1), Str("eMail", kStringIn, 2), Int("inUSA", kIntIn, 3),
    Str("UploadSetupResult", kStringOut, 4),
};
// Four of the five entries are received (name, eMail, inUSA and the result), so OutputCount is 4;
// token alone is send-only.
constexpr std::array kGetUserInfoParams {
    Str("token", kStringIn, 0), Str("name", kStringInOut, 1), Str("eMail", kStringInOut, 2),
    Int("inUSA", kIntInOut, 3), Str("GetUserInfoResult", kStringOut, 4),
};
constexpr std::array kUploadAdParams {
    Str("token", kStringIn, 0), Str("data", kStringIn, 1), Str("link", kStringIn, 2),
    Str("description", kStringIn, 3), Int("id", kIntInOut, 4), Str("UploadAdResult", kStringOut, 5),
};
// Login sends token and succeed, and reads back succeed and LoginResult.
constexpr std::array kLoginParams {
    Str("token", kStringIn, 0), Int("succeed", kIntInOut, 1), Str("LoginResult", kStringOut, 2),
};
constexpr std::array kGetUserParams {
    Str("token", kStringIn, 0), Str("GetUserResult", kStringOut, 1),
};
constexpr std::array kUploadTreeParams {
    Str("token", kStringIn, 0), Str("xmlTree", kStringIn, 1), Str("UploadTreeResult", kStringOut, 2),
};
constexpr std::array kCreateUserParams {
    Str("token", kStringIn, 0), Str("CreateUserResult", kStringOut, 1),
};
constexpr std::array kUnregisterUserParams {
    Str("token", kStringIn, 0), Str("UnregisterUserResult", kStringOut, 1),
};
constexpr std::array kUpdateUserVersionParams {
    Str("token", kStringIn, 0), Str("userVersion", kStringIn, 1), Str("UpdateUserVersionResult", kStringOut, 2),
};
constexpr std::array kGetAdByLinkParams {
    Str("token", kStringIn, 0), Str("bookmarkID", kStringIn, 1), Str("xmlAd", kStringInOut, 2),
    Str("GetAdByLinkResult", kStringOut, 3),
};

// Every place must be its own index: the record is indexed by place.
template <std::size_t N>
constexpr bool PlacesAreIndices(const std::array<ParameterDescription, N>& parameters)
{
    for (std::size_t i = 0; i < N; ++i)
        if (parameters[i].Place != i)
            return false;
    return true;
}
// A misnumbered place, such as places 0 then 2, stops compilation here rather than indexing the
// wrong slot at run time.
static_assert(PlacesAreIndices(kGetAdByCategoryParams) && PlacesAreIndices(kDownloadTreeParams)
              && PlacesAreIndices(kGetAdByFolderParams) && PlacesAreIndices(kGetLastUpdateDataParams)
              && PlacesAreIndices(kUploadSetupParams) && PlacesAreIndices(kGetUserInfoParams)
              && PlacesAreIndices(kUploadAdParams) && PlacesAreIndices(kLoginParams)
              && PlacesAreIndices(kGetUserParams) && PlacesAreIndices(kUploadTreeParams)
              && PlacesAreIndices(kCreateUserParams) && PlacesAreIndices(kUnregisterUserParams)
              && PlacesAreIndices(kUpdateUserVersionParams) && PlacesAreIndices(kGetAdByLinkParams));

} // namespace

// Each row holds a span into its namespace-scope parameter array, which lives for the whole run of
// the program.
const OperationDescription kGetAdByCategory = Operation("GetAdByCategory", "GetAdByCategoryResponse", kGetAdByCategoryParams);
const OperationDescription kDownloadTree = Operation("DownloadTree", "DownloadTreeResponse", kDownloadTreeParams);
const OperationDescription kGetAdByFolder = Operation("GetAdByFolder", "GetAdByFolderResponse", kGetAdByFolderParams);
const OperationDescription kGetLastUpdateData
    = Operation("GetLastUpdateData", "GetLastUpdateDataResponse", kGetLastUpdateDataParams);
const OperationDescription kUploadSetup = Operation("UploadSetup", "UploadSetupResponse", kUploadSetupParams);
const OperationDescription kGetUserInfo = Operation("GetUserInfo", "GetUserInfoResponse", kGetUserInfoParams);
const OperationDescription kUploadAd = Operation("UploadAd", "UploadAdResponse", kUploadAdParams);
const OperationDescription kLogin = Operation("Login", "LoginResponse", kLoginParams);
const OperationDescription kGetUser = Operation("GetUser", "GetUserResponse", kGetUserParams);
const OperationDescription kUploadTree = Operation("UploadTree", "UploadTreeResponse", kUploadTreeParams);
const OperationDescription kCreateUser = Operation("CreateUser", "CreateUserResponse", kCreateUserParams);
const OperationDescription kUnregisterUser = Operation("UnregisterUser", "UnregisterUserResponse", kUnregisterUserParams);
const OperationDescription kUpdateUserVersion
    = Operation("UpdateUserVersion", "UpdateUserVersionResponse", kUpdateUserVersionParams);
const OperationDescription kGetAdByLink = Operation("GetAdByLink", "GetAdByLinkResponse", kGetAdByLinkParams);

std::span<const OperationDescription* const> Operations()
{
    // Built on the first call; Operations reports the rows in this order.
    static const std::array<const OperationDescription*, 14> kAll {
        &kGetAdByCategory, &kDownloadTree, &kGetAdByFolder, &kGetLastUpdateData, &kUploadSetup,
        &kGetUserInfo,     &kUploadAd,     &kLogin,         &kGetUser,           &kUploadTree,
        &kCreateUser,      &kUnregisterUser, &kUpdateUserVersion, &kGetAdByLink,
    };
    return kAll;
}

const OperationDescription* FindOperation(std::string_view name)
{
    const std::uint32_t hash = NameHash(name);
    // A linear scan over fourteen rows. The hash comparison rejects nearly every non-matching row,
    // and the string comparison settles any two different names that share a hash.
    for (const OperationDescription* operation : Operations())
        if (operation->Hash == hash && operation->Name == name)
            return operation;
    // An unknown or empty name finds nothing. So does a response element name such as
    // LoginResponse, because only Name is compared.
    return nullptr;
}

} // namespace ZizuzuzuZavurir
