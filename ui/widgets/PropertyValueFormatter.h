#pragma once

#include "utils/text/String.h"

namespace zeq
{

class Element;

// Turns an element property's text into the text a label shows; the base shows it unchanged.
class PropertyValueFormatter
{
public:
    virtual String format(Element* /*element*/, const String& text) const { return text; }
    virtual ~PropertyValueFormatter() = default;
};

} // namespace zeq
