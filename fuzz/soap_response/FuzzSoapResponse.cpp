// Reads arbitrary bytes as the response of one operation: the first byte
// picks the contract-table row, the rest is the body.
#include "service/ParameterRecord.h"
#include "service/ServiceContract.h"
#include "service/SoapResponseReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto operations = ZizuzuzuZavurir::Operations();
    const OperationDescription& operation = *operations[data[0] % operations.size()];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    ParameterRecord record(operation);
    SoapResponseReader reader;
    const HRESULT hr = reader.Parse(body, operation, record);
    if (hresult::Succeeded(hr)) {
        volatile std::size_t sum = 0;
        for (std::size_t i = 0; i < record.Size(); ++i)
            if (const auto* text = std::get_if<std::optional<std::string>>(&record[i]); text && *text)
                sum = sum + (*text)->size();
    }
    return 0;
}
