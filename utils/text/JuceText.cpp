#include "utils/text/String.h"

#include <juce_core/juce_core.h>

namespace zeq
{

String String::fromJuce(const juce::String& text)
{
    return String(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

juce::String String::toJuce() const
{
    return juce::String::fromUTF8(c_str(), static_cast<int>(view().size()));
}

} // namespace zeq
