// Reads arbitrary bytes as a SOAP fault body.
#include "service/SoapFault.h"
#include "service/SoapFaultReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Hands the whole input to SoapFaultReader::Parse as one string view. Only when the returned
// HRESULT succeeds does it add up the sizes of the four fault texts into a volatile sum, so bad
// lengths in them get touched.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SoapFault fault;
    SoapFaultReader reader;
    const HRESULT hr = reader.Parse(std::string_view(reinterpret_cast<const char*>(data), size), fault);
    if (hresult::Succeeded(hr)) {
        volatile std::size_t sum = fault.CodeText.size() + fault.String.size() + fault.Actor.size() + fault.Detail.size();
        (void)sum;
    }
    return 0;
}
