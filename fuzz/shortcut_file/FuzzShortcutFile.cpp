// Reads arbitrary bytes as an Internet shortcut file. Whatever it finds must
// be a "URL=" line in valid UTF-8 without a line break.
#include "import/ShortcutFile.h"
#include "import/detail/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto line = ShortcutFile::FindUrlLine(bytes);
    if (line) {
        if (!line->starts_with("URL=") || !import::detail::IsValidUtf8(*line) || line->find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
