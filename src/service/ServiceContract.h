#pragma once

#include "service/OperationDescription.h"

#include <span>
#include <string_view>

// The read-only contract of the ZizuzuzuZavurir service: one row per
// operation, document/literal with the parameters wrapped in one element
// named after the operation. Parameter places are their index in the row.
namespace ZizuzuzuZavurir {

extern const OperationDescription kGetAdByCategory;
extern const OperationDescription kDownloadTree;
extern const OperationDescription kGetAdByFolder;
extern const OperationDescription kGetLastUpdateData;
extern const OperationDescription kUploadSetup;
extern const OperationDescription kGetUserInfo;
extern const OperationDescription kUploadAd;
extern const OperationDescription kLogin;
extern const OperationDescription kGetUser;
extern const OperationDescription kUploadTree;
extern const OperationDescription kCreateUser;
extern const OperationDescription kUnregisterUser;
extern const OperationDescription kUpdateUserVersion;
extern const OperationDescription kGetAdByLink;

// All fourteen rows, in the service's order.
std::span<const OperationDescription* const> Operations();

// The row whose request element is `name`, or null.
const OperationDescription* FindOperation(std::string_view name);

} // namespace ZizuzuzuZavurir
