#pragma once

#include "foundation/BException.h"

// A BException that also carries the failing result code, logged as Code.
class HRException : public BException
{
public:
    HRException(std::string message, std::string file, int line, std::string description, HRESULT hr)
        : BException(std::move(message), std::move(file), line, std::move(description)), m_HResult(hr) {}

    HRESULT HResult() const { return m_HResult; }

protected:
    void AddOtherElements(xml::Document& log, xml::Node& entry) const override;
    [[noreturn]] void ThrowSelf() const override { throw *this; }

private:
    HRESULT m_HResult;
};
