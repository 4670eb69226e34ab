#pragma once

#include <optional>
#include <string>
#include <string_view>

// The reader of Internet shortcut files: INI-style text files whose line that
// begins with "URL=" holds the link. A file with a UTF-8 or UTF-16 LE
// byte-order mark is decoded by it; any other file is read as UTF-8, and a
// line that is not valid UTF-8 as Latin-1. Lines end with LF or CRLF. Only a
// line that begins with "URL=" counts, so "BASEURL=" and "IconFile=" never do.
class ShortcutFile
{
public:
    // The first line of `bytes` that begins with "URL=": the whole line,
    // prefix included, as UTF-8 without its line end; nullopt when there is none.
    static std::optional<std::string> FindUrlLine(std::string_view bytes);

    // FindUrlLine over the file at `path`, read piece by piece and only up to
    // the link line, so that a large file without one costs no memory. Throws
    // std::system_error with the errno when the file cannot be opened or read.
    static std::optional<std::string> ReadUrlLine(const std::string& path);
};
