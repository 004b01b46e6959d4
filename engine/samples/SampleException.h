#pragma once

#include "utils/text/String.h"

#include <stdexcept>

namespace zeq
{

// What sample readers and writers throw; carries the message for the user.
class SampleException : public std::runtime_error
{
public:
    explicit SampleException(const String& text) : std::runtime_error(text.toStdString()), message(text) {}
    const String& getMessage() const noexcept { return message; }

private:
    String message;
};

} // namespace zeq
