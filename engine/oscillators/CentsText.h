#pragma once

#include "utils/text/String.h"

namespace zeq
{

class ParameterOwner;

// A pitch offset in cents as the oscillators show it: "%1 c" with no decimals ("-25 c").
String centsToText(const ParameterOwner* element, float cents);

} // namespace zeq
