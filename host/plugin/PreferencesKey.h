#pragma once

#include "host/plugin/PluginDefinition.h"
#include "utils/text/String.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zeq
{

// The key template of the per-format preferences store ("SOFTWARE\%1\%2"
// plus the format's suffix), or a null String for a wrapper type that keeps
// no store.
String preferencesKeyTemplate(juce::AudioProcessor::WrapperType wrapperType);

// The template filled with the definition's bundle-id prefix and product
// name; null when the wrapper type keeps no store.
String preferencesKeyFor(juce::AudioProcessor::WrapperType wrapperType, const PluginDefinition& definition);

} // namespace zeq
