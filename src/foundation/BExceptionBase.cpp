/*
 * Default reporting and what() for the library's exceptions, both built on ErrorMessage() with
 * fixed fallback text.
 */
#include "foundation/BExceptionBase.h"

#include "platform/MessageBox.h"

int BExceptionBase::ReportError(unsigned, unsigned) const
{
    std::string text = ErrorMessage();
    platform::ShowMessageBox(text.empty() ? std::string("No error message is available.") : text,
                             platform::MessageIcon::Error);
    return 0;
}

const char* BExceptionBase::what() const noexcept
{
    try {
        // Stored in a member so the returned pointer outlives this call.
        m_What = ErrorMessage();
    } catch (...) {
        return "Larkspur exception";
    }
    return m_What.empty() ? "Larkspur exception" : m_What.c_str();
}
