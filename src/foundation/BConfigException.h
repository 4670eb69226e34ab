#pragma once

#include "foundation/BExceptionBase.h"

// A required setting (for example the security token) is missing. Never logged.
class BConfigException : public BExceptionBase
{
public:
    BConfigException() = default;
};
