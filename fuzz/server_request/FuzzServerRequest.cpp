// Reads arbitrary bytes as a SOAP request body, and the tree text of a decoded
// UploadTree (or the bytes themselves) as a tree or receipt.
#include "server/SoapFault.h"
#include "server/SoapRequest.h"
#include "server/TreeDocument.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void ReadTree(std::string_view text)
{
    try {
        server::TreeUpload upload = server::TreeDocument::Parse(text);
        volatile std::size_t count = upload.items.size() + upload.changes.size();
        (void)count;
        if (!upload.isReceipt)
            (void)server::TreeDocument::Write(upload.lastUpdate.value_or(""), upload.items);
    } catch (const server::TreeFormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        server::SoapRequest request = server::SoapRequest::Parse(bytes, "http://tempuri.org/");
        if (const auto& tree = request.Values().String("xmlTree"))
            ReadTree(*tree);
    } catch (const server::SoapFault&) {
    }
    ReadTree(bytes);
    return 0;
}
