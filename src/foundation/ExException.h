#pragma once

#include "foundation/BExceptionBase.h"

#include <string>

// A failure of the error logger itself; never logged.
class ExException : public BExceptionBase
{
public:
    explicit ExException(std::string message) : m_Message(std::move(message)) {}

    // Shows "BException: " + message with an error icon; returns 0.
    int ReportError(unsigned style = 0, unsigned messageId = 0) const override;
    std::string ErrorMessage() const override { return m_Message; }
    const std::string& Message() const { return m_Message; }

private:
    std::string m_Message;
};
