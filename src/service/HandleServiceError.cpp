// The service-error handlers of BException live with the service client,
// whose proxy they read.
#include "foundation/BException.h"

#include "foundation/HRException.h"
#include "service/CZizuzuzuZavurirT.h"

#include <fmt/format.h>

namespace {

void Handle(HRESULT hr, const std::string& message, const std::string& file, int line,
            const std::optional<std::string>& fault, const CZizuzuzuZavurirT& proxy, bool anyTextIsAnError)
{
    const std::string& faultText = fault ? *fault : std::string();
    std::string description;
    if (hr == hresult::E_Fail) {
        description = fmt::format("Unable to connect to the Server.\nSOAP Error: {}",
                                  BException::GetSOAPError(proxy.ClientError()));
        // The proxy's own words say what went wrong (refused, timed out,
        // certificate not trusted ...), which the code's name alone does not.
        if (!proxy.ErrorText().empty())
            description += "\n" + proxy.ErrorText();
    } else if (hresult::Failed(hr)) {
        description = BException::GetError(hr) + "\n";
    } else if (anyTextIsAnError ? !faultText.empty() : faultText.find("ServiceException") != std::string::npos) {
        hr = hresult::E_Abort;
    }
    if (description.empty() && !hresult::Failed(hr))
        return;
    HRException error(message, file, line, description, hr);
    if (hresult::Failed(hr))
        error.InnerXml(faultText);
    error.Throw();
}

} // namespace

void BException::HandleServiceError(HRESULT hr, const std::string& message, const std::string& file, int line,
                                    const std::optional<std::string>& fault, const CZizuzuzuZavurirT& proxy)
{
    Handle(hr, message, file, line, fault, proxy, true);
}

void BException::HandleServiceError_(HRESULT hr, const std::string& message, const std::string& file, int line,
                                     const std::optional<std::string>& fault, const CZizuzuzuZavurirT& proxy)
{
    Handle(hr, message, file, line, fault, proxy, false);
}
