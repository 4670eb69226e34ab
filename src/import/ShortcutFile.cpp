/*
 * Finds the line beginning "URL=" in shortcut text, from a buffer in memory or from a file read in
 * 64 KiB pieces. UrlLineScanner is fed pieces in order and holds the first three bytes until it
 * can tell a UTF-8 mark, a UTF-16LE mark or plain text. It then splits lines and keeps a line only
 * while its start still matches the prefix. The first full match is converted to UTF-8 and keeps
 * its "URL=" prefix. Finish must follow the last Feed so that a final line without a line end is
 * still seen.
 */
#include "import/ShortcutFile.h"

#include "import/detail/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Finds the link line in a stream of pieces. It keeps only the start of the
// current line until that start shows the "URL=" prefix, so memory stays
// bounded by the link line whatever else the file holds.
class UrlLineScanner
{
public:
    // Returns true once the link line is complete; later pieces change nothing.
    bool Feed(std::string_view piece)
    {
        if (m_Found)
            return true;
        if (m_Encoding == Encoding::Unknown) {
            // A short first piece is only stored. For example, 2 bytes leave the head one byte
            // short, and the call returns false until the next piece completes it.
            const std::size_t take = std::min(piece.size(), kHeadSize - m_Head.size());
            m_Head.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (m_Head.size() < kHeadSize)
                return false;
            // DecideEncoding also scans the held bytes, so nothing kept back for the decision is
            // lost.
            DecideEncoding();
        }
        Scan(piece);
        return m_Found.has_value();
    }

    // Ends the input: the last line needs no line end.
    std::optional<std::string> Finish()
    {
        // Input shorter than three bytes never decided its encoding, so the decision is made here
        // before the last line is ended.
        if (!m_Found) {
            if (m_Encoding == Encoding::Unknown)
                DecideEncoding();
            EndLine();
        }
        // Empty when no line starts with the prefix.
        return std::move(m_Found);
    }

private:
    enum class Encoding
    {
        Unknown,
        Utf8Bom,
        Utf16Le,
        Plain,
    };
    // Long enough for the longest mark, the 3-byte UTF-8 one.
    static constexpr std::size_t kHeadSize = 3;

    void DecideEncoding()
    {
        std::string_view rest = m_Head;
        // After the 2-byte UTF-16 mark, the one byte left in `rest` goes to ScanUtf16 as half a
        // code unit.
        if (rest.starts_with("\xEF\xBB\xBF")) {
            m_Encoding = Encoding::Utf8Bom;
            rest.remove_prefix(3);
        } else if (rest.starts_with("\xFF\xFE")) {
            m_Encoding = Encoding::Utf16Le;
            rest.remove_prefix(2);
        } else {
            m_Encoding = Encoding::Plain;
        }
        Scan(rest);
        m_Head.clear();
    }

    std::string_view Prefix() const
    {
        using namespace std::string_view_literals;
        // In UTF-16LE each ASCII character is followed by a zero byte, so this prefix is 8 bytes
        // long.
        return m_Encoding == Encoding::Utf16Le ? "U\0R\0L\0=\0"sv : "URL="sv;
    }

    void Scan(std::string_view bytes)
    {
        if (m_Encoding == Encoding::Utf16Le)
            ScanUtf16(bytes);
        else
            ScanBytes(bytes);
    }

    void ScanBytes(std::string_view bytes)
    {
        while (!bytes.empty() && !m_Found) {
            // Splits on '\n' only. The '\r' of a CRLF stays on the line and is trimmed in EndLine.
            const std::size_t end = bytes.find('\n');
            // With no line end in the piece, npos takes the rest, so a line split across pieces
            // keeps growing until its end arrives.
            Keep(bytes.substr(0, end));
            if (end == std::string_view::npos)
                return;
            EndLine();
            bytes.remove_prefix(end + 1);
        }
    }

    void ScanUtf16(std::string_view bytes)
    {
        for (char byte : bytes) {
            if (m_Found)
                return;
            // A code unit can straddle two pieces, so its first byte waits in m_HalfUnit.
            if (!m_HalfUnit) {
                m_HalfUnit = byte;
                continue;
            }
            const char unit[2] = { *m_HalfUnit, byte };
            m_HalfUnit.reset();
            // The newline unit is the bytes 0A 00.
            if (unit[0] == '\n' && unit[1] == '\0')
                EndLine();
            else
                Keep(std::string_view(unit, 2));
        }
    }

    // Adds bytes of the current line, unless its start already rules it out.
    void Keep(std::string_view bytes)
    {
        if (m_Skipping || bytes.empty())
            return;
        const std::string_view prefix = Prefix();
        // Only the first prefix-length bytes are compared. "UR" still matches and is kept, while
        // "URX=" fails and turns skipping on, so memory never holds a rejected line.
        if (m_Line.size() < prefix.size()) {
            const std::size_t take = std::min(bytes.size(), prefix.size() - m_Line.size());
            m_Line.append(bytes.substr(0, take));
            if (!prefix.starts_with(m_Line)) {
                m_Skipping = true;
                m_Line.clear();
                return;
            }
            bytes.remove_prefix(take);
        }
        // Once the prefix has matched, the whole rest of the line is kept.
        m_Line.append(bytes);
    }

    void EndLine()
    {
        std::string_view line = m_Line;
        // The match is case-sensitive, and a line shorter than the prefix (say "UR" at the end of
        // the file) is dropped.
        if (!m_Skipping && line.size() >= Prefix().size()) {
            if (m_Encoding == Encoding::Utf16Le) {
                // In UTF-16LE a CRLF leaves the unit 0D 00 at the end of the line.
                if (line.ends_with(std::string_view("\r\0", 2)))
                    line.remove_suffix(2);
                m_Found = import::detail::Utf16LeToUtf8(line);
            } else {
                if (line.ends_with('\r'))
                    line.remove_suffix(1);
                m_Found = m_Encoding == Encoding::Utf8Bom ? import::detail::Utf8Lossy(line)
                                                          : import::detail::Utf8OrLatin1(line);
            }
        }
        // Resets for the next line, whether or not this one matched.
        m_Line.clear();
        m_Skipping = false;
    }

    Encoding m_Encoding = Encoding::Unknown;
    std::string m_Head;
    std::string m_Line;
    bool m_Skipping = false;
    std::optional<char> m_HalfUnit;
    std::optional<std::string> m_Found;
};

// Closes a descriptor when the read ends, however it ends.
class FileDescriptor
{
public:
    // Takes ownership of the descriptor; a negative value means there is nothing to close.
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    ~FileDescriptor()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_Fd; }

private:
    int m_Fd;
};

} // namespace

std::optional<std::string> ShortcutFile::FindUrlLine(std::string_view bytes)
{
    UrlLineScanner scanner;
    // The whole buffer is one piece. The result of Feed is not needed, because Finish returns the
    // line in either case.
    scanner.Feed(bytes);
    return scanner.Finish();
}

std::optional<std::string> ShortcutFile::ReadUrlLine(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor from passing to programs started with exec.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);

    UrlLineScanner scanner;
    // The scanner copies what it keeps, so the buffer can be reused for each read.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        }
        if (got == 0)
            break;
        // Reading stops as soon as the link line is complete, so the rest of a large file is never
        // read.
        if (scanner.Feed(std::string_view(buffer, static_cast<std::size_t>(got))))
            break;
    }
    return scanner.Finish();
}
