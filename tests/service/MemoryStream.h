#pragma once

#include "service/ByteStream.h"

#include <algorithm>
#include <string>

// The in-memory twin of a socket: hands out `input` in pieces of at most
// `piece` bytes, then reports the end of the connection; keeps what is written.
class MemoryStream : public ByteStream
{
public:
    explicit MemoryStream(std::string input, std::size_t piece = 1 << 20)
        : m_Input(std::move(input)), m_Piece(piece) {}

    ssize_t Read(char* data, std::size_t size) override
    {
        const std::size_t count = std::min({ size, m_Piece, m_Input.size() - m_Offset });
        std::copy_n(m_Input.data() + m_Offset, count, data);
        m_Offset += count;
        return static_cast<ssize_t>(count);
    }

    bool Write(std::string_view data) override
    {
        m_Written.append(data);
        return true;
    }

    const std::string& Written() const { return m_Written; }

private:
    std::string m_Input;
    std::size_t m_Piece;
    std::size_t m_Offset = 0;
    std::string m_Written;
};
