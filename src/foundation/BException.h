#pragma once

#include "foundation/BExceptionBase.h"
#include "foundation/HResult.h"

#include <optional>
#include <string>

namespace xml {
class Document;
class Node;
} // namespace xml

class CZizuzuzuZavurirT;

// A failure with its message, raising site and detail. Throw() appends it to
// the error log Error.xml in the data folder before throwing it.
class BException : public BExceptionBase
{
public:
    // `file` is the raising unit's name (for example "BTree"), `line` its line.
    BException(std::string message, std::string file, int line, std::string description);

    // Appends this exception to Error.xml, then throws it as its own dynamic
    // type. If the log entry cannot be written, that failure (ExException or
    // xml::Error) is thrown instead and this exception is not.
    [[noreturn]] void Throw();

    // Appends one entry for this exception to Error.xml (again on every call).
    // Throws ExException when the entry cannot be built, xml::Error when the
    // file cannot be written.
    void SaveLog() const;

    // Shows the error (ShowError) and returns 0.
    int ReportError(unsigned style = 0, unsigned messageId = 0) const override;
    std::string ErrorMessage() const override { return m_Message; }

    const std::string& Message() const { return m_Message; }
    const std::string& File() const { return m_File; }
    int Line() const { return m_Line; }
    const std::string& Description() const { return m_Description; }
    // The message and, after ": ", the description, on one line (line breaks
    // become blanks): for a status line or a log line.
    std::string OneLine() const;
    const std::string& Time() const { return m_Time; }
    // XML text of a service fault, logged under InnerException when not empty.
    const std::string& InnerXml() const { return m_InnerXml; }
    void InnerXml(std::string xml) { m_InnerXml = std::move(xml); }

    // Always 0: there is nothing to flush.
    static int LogError();
    // "0x%X: text" for a result code.
    static std::string GetError(HRESULT hr);
    // The name of a service client error code (0 to 10).
    static std::string GetSOAPError(int code);

    // Turns the outcome of a service call into a logged HRException: throws
    // when `hr` failed or `fault` (the operation's result string) is not
    // empty, with `fault` logged as InnerException when `hr` is negative.
    // Returns normally otherwise. Defined with the service client.
    static void HandleServiceError(HRESULT hr, const std::string& message, const std::string& file, int line,
                                   const std::optional<std::string>& fault, const CZizuzuzuZavurirT& proxy);
    // As HandleServiceError, except that a successful call fails only when
    // `fault` contains "ServiceException": other text is the payload.
    static void HandleServiceError_(HRESULT hr, const std::string& message, const std::string& file, int line,
                                    const std::optional<std::string>& fault, const CZizuzuzuZavurirT& proxy);

protected:
    // Shows "message\n\ndescription\n\nLocation: file, Line n" with an error icon.
    void ShowError() const;
    // Adds subclass elements to a log entry after Description; nothing here.
    virtual void AddOtherElements(xml::Document& log, xml::Node& entry) const;
    // Appends <name>value</name> under `parent`; an empty value leaves no text.
    xml::Node AddXmlElement(xml::Document& log, xml::Node& parent, const std::string& name,
                            const std::string& value) const;
    // Throws *this by value as the most derived type.
    [[noreturn]] virtual void ThrowSelf() const { throw *this; }

private:
    void CreateXml(xml::Document& log) const;

    std::string m_InnerXml;
    std::string m_Message;
    std::string m_File;
    int m_Line;
    std::string m_Description;
    std::string m_Time;
};
