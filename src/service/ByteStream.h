#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

// A two-way byte connection as the HTTP layer sees it: the socket in use, an
// in-memory twin in tests and fuzzing.
class ByteStream
{
public:
    virtual ~ByteStream() = default;

    // Reads up to `size` bytes into `data`. Returns the count read, 0 when the
    // peer closed the connection, or -1 on failure or time-out.
    virtual ssize_t Read(char* data, std::size_t size) = 0;

    // Writes all of `data`; false on failure or time-out.
    virtual bool Write(std::string_view data) = 0;
};
