#pragma once

#include "utils/text/String.h"

#include <juce_core/juce_core.h>

namespace zeq
{

// In a sound-bank description ("PATH_NODE" elements with a "Name" each), the deepest node matched
// along the '/'-separated path; the root when the first component has no node; null for a null root.
const juce::XmlElement* findPathNode(const juce::XmlElement* root, const String& path);

} // namespace zeq
