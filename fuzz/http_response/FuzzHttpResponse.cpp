// Feeds arbitrary bytes to the HTTP response parser through an in-memory
// stream. The first byte picks the size of the pieces the stream hands out,
// so boundaries fall everywhere; the second picks the body read size.
#include "service/ByteStream.h"
#include "service/HttpResponse.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class PieceStream : public ByteStream
{
public:
    PieceStream(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : m_Data(data), m_Size(size), m_Piece(piece) {}

    ssize_t Read(char* data, std::size_t size) override
    {
        const std::size_t count = std::min({ size, m_Piece, m_Size - m_Offset });
        if (count > 0)
            std::memcpy(data, m_Data + m_Offset, count);
        m_Offset += count;
        return static_cast<ssize_t>(count);
    }

    bool Write(std::string_view) override { return true; }

private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::size_t m_Piece;
    std::size_t m_Offset = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = static_cast<std::size_t>(data[0] % 64) + 1;
    const std::size_t bodyReadSize = static_cast<std::size_t>(data[1]) * 16 + 1;
    PieceStream stream(data + 2, size - 2, piece);
    HttpResponse response;
    const HttpResponse::Result result = response.ReadFrom(stream, bodyReadSize);
    if (result == HttpResponse::Result::Success) {
        // Touch what a caller reads, so a bad offset shows up under ASan.
        volatile std::size_t sum = 0;
        for (char c : response.Body())
            sum = sum + static_cast<unsigned char>(c);
        (void)response.Headers().Find("Connection");
        (void)response.HeaderBlock().size();
    }
    return 0;
}
