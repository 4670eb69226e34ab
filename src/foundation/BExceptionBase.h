#pragma once

#include <exception>
#include <string>

// Common base of the library's exceptions, so one handler catches them all.
// Thrown and caught by value or reference; nothing here is heap-managed.
class BExceptionBase : public std::exception
{
public:
    ~BExceptionBase() override = default;

    // The text a user would read; empty when the exception carries none.
    virtual std::string ErrorMessage() const { return {}; }

    // Shows the error to the user (message box hook, else standard error) and
    // returns the box's result (0). `style` and `messageId` are accepted for
    // compatibility and ignored.
    virtual int ReportError(unsigned style = 0, unsigned messageId = 0) const;

    const char* what() const noexcept override;

protected:
    BExceptionBase() = default;
    BExceptionBase(const BExceptionBase&) = default;
    BExceptionBase& operator=(const BExceptionBase&) = default;

private:
    mutable std::string m_What;
};
