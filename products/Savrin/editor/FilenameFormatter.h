#pragma once

#include "ui/widgets/ParamValueFormatter.h"

namespace zeq
{

// Shows a file path parameter as the file's name without extension; "None" for no file.
class FilenameFormatter : public ParamValueFormatter
{
public:
    String formatString(const Element* element, const String& value) override;
};

} // namespace zeq
