/*
 * Implements the library's exception family: each BException stamps the local time when built, and
 * Throw appends an entry to the XML error log before throwing. CreateXml builds that entry and
 * calls the virtual AddOtherElements hook, which HRException fills with its result code. GetError
 * turns result codes into text from a local table, the C library or a fallback format, and the
 * message-box reporting of BException and ExException lives here too.
 */
#include "foundation/BException.h"

#include "foundation/ErrorLog.h"
#include "foundation/ExException.h"
#include "foundation/HRException.h"
#include "platform/MessageBox.h"
#include "xml/Document.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

std::string LocalTimeStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    // Month-day-year then 24-hour time, 19 characters, well inside the 32-byte buffer.
    std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
    return text;
}

struct KnownResult
{
    std::uint32_t code;
    const char* text;
};

// Our own wording for the result codes the library produces or meets.
constexpr std::array kKnownResults {
    KnownResult { 0x00000000u, "The operation completed successfully." },
    KnownResult { 0x00000001u, "The operation completed with nothing to do." },
    KnownResult { 0x80004001u, "Not implemented." },
    KnownResult { 0x80004002u, "No such interface supported." },
    KnownResult { 0x80004003u, "Invalid pointer." },
    KnownResult { 0x80004004u, "Operation aborted." },
    KnownResult { 0x80004005u, "Unspecified error." },
    KnownResult { 0x8000FFFFu, "Catastrophic failure." },
    KnownResult { 0x80070005u, "Access is denied." },
    KnownResult { 0x80070006u, "The handle is invalid." },
    KnownResult { 0x8007000Eu, "Not enough memory is available to complete this operation." },
    KnownResult { 0x80070057u, "The parameter is incorrect." },
};

std::string SystemText(HRESULT hr)
{
    const auto code = static_cast<std::uint32_t>(hr);
    for (const auto& known : kKnownResults)
        if (known.code == code)
            return known.text;
    // Wrapped errno values (facility 7) read as the C library words them.
    if ((code & 0xFFFF0000u) == 0x80070000u && (code & 0xFFFFu) != 0) {
        char buffer[256];
        const char* text = strerror_r(static_cast<int>(code & 0xFFFFu), buffer, sizeof buffer);
        return text != nullptr ? std::string(text) + "." : std::string();
    }
    return {};
}

} // namespace

BException::BException(std::string message, std::string file, int line, std::string description)
    : m_Message(std::move(message))
    , m_File(std::move(file))
    , m_Line(line)
    , m_Description(std::move(description))
    , m_Time(LocalTimeStamp())
{
}

void BException::Throw()
{
    // Logging comes first, so the entry is written even if the thrown exception is later caught
    // silently.
    SaveLog();
    ThrowSelf();
    std::abort(); // ThrowSelf never returns; this keeps the compiler's promise checked.
}

void BException::SaveLog() const
{
    detail::AppendToErrorLog([this](xml::Document& log) { CreateXml(log); });
}

int BException::ReportError(unsigned, unsigned) const
{
    ShowError();
    return 0;
}

int BException::LogError()
{
    return 0;
}

std::string BException::OneLine() const
{
    std::string line = m_Message;
    // Message "A" with description "B\nC" gives "A: B C"; an empty description adds no colon.
    if (!m_Description.empty())
        line += ": " + m_Description;
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

std::string BException::GetError(HRESULT hr)
{
    const auto code = static_cast<std::uint32_t>(hr);
    // Checked before the table, so this code always gets this wording.
    if (code == 0x800401F0u)
        return "0x800401F0: CoInitialize has not been called";
    std::string text = SystemText(hr);
    if (text.empty()) {
        // For codes 0x80040200 to 0x8004FFFF the offset from 0x200 is the error number: 0x80040205
        // gives "0x80040205: IDispatch error #5", while 0x80040200, with w 0, falls to "Unknown
        // error".
        std::uint32_t w = (code - 0x200u) & 0xFFFFu;
        if (code >= 0x80040200u && code <= 0x8004FFFFu && w != 0)
            text = fmt::format("IDispatch error #{}", w);
        else
            text = fmt::format("Unknown error 0x{:X}", code);
    }
    // Every result starts with the code in hex, such as "0x1234: Unknown error 0x1234".
    return fmt::format("0x{:X}: {}", code, text);
}

std::string BException::GetSOAPError(int code)
{
    static constexpr std::array<const char*, 11> kNames {
        "SOAPCLIENT_SUCCESS", "SOAPCLIENT_INITIALIZE_ERROR", "SOAPCLIENT_OUTOFMEMORY",
        "SOAPCLIENT_GENERATE_ERROR", "SOAPCLIENT_CONNECT_ERROR", "SOAPCLIENT_SEND_ERROR",
        "SOAPCLIENT_SERVER_ERROR", "SOAPCLIENT_SOAPFAULT", "SOAPCLIENT_PARSEFAULT_ERROR",
        "SOAPCLIENT_READ_ERROR", "SOAPCLIENT_PARSE_ERROR",
    };
    // Codes 0 to 10 index the names; anything else, such as 11, reads "Unspecified error: 11".
    if (code >= 0 && code < static_cast<int>(kNames.size()))
        return kNames[static_cast<std::size_t>(code)];
    return fmt::format("Unspecified error: {}", code);
}

void BException::ShowError() const
{
    platform::ShowMessageBox(fmt::format("{}\n\n{}\n\nLocation: {}, Line {}", m_Message, m_Description, m_File, m_Line),
                             platform::MessageIcon::Error);
}

void BException::AddOtherElements(xml::Document&, xml::Node&) const
{
}

xml::Node BException::AddXmlElement(xml::Document& log, xml::Node& parent, const std::string& name,
                                    const std::string& value) const
{
    xml::Node element = parent.AppendChild(log.CreateElement(name));
    // Failures while building the entry throw ExException directly instead of going through Throw
    // and SaveLog.
    if (!element)
        throw ExException("Failed to append element 'Message'");
    // An empty value leaves the element without text, as with Location, which only holds children.
    if (!value.empty())
        element.SetText(value);
    return element;
}

void BException::CreateXml(xml::Document& log) const
{
    xml::Node root = log.SelectSingleNode("//Log");
    // The log document must already have a Log element; the entry is appended under it.
    if (!root)
        throw ExException("Failed to get element 'Log'");
    xml::Node entry = root.AppendChild(log.CreateElement("AppException"));
    if (!entry)
        throw ExException("Failed to append element 'AppException'");
    entry.SetAttribute("Time", m_Time);
    AddXmlElement(log, entry, "Message", m_Message);
    AddXmlElement(log, entry, "Description", m_Description);
    // Subclass elements go after Description and before Location; HRException adds Code here.
    AddOtherElements(log, entry);
    xml::Node location = AddXmlElement(log, entry, "Location", "");
    AddXmlElement(log, location, "File", m_File);
    AddXmlElement(log, location, "Line", fmt::format("{}", m_Line));

    // Inner exception XML is parsed into its own document, and its root is appended under
    // InnerException.
    if (!m_InnerXml.empty()) {
        xml::Document inner;
        if (!inner.LoadXml(m_InnerXml))
            throw ExException("Failed to load inner XML into DOM");
        xml::Node holder = AddXmlElement(log, entry, "InnerException", "");
        holder.AppendChild(inner.Root());
    }
}

void HRException::AddOtherElements(xml::Document& log, xml::Node& entry) const
{
    AddXmlElement(log, entry, "Code", fmt::format("0x{:X}", static_cast<std::uint32_t>(m_HResult)));
}

int ExException::ReportError(unsigned, unsigned) const
{
    platform::ShowMessageBox("BException: " + m_Message, platform::MessageIcon::Error);
    return 0;
}
