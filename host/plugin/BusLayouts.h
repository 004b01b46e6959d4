#pragma once

#include "host/plugin/PluginDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace zeq
{

// The channel count a layout code of the definition tables stands for.
int32_t channelCountForLayout(int32_t code) noexcept;

// The shared rule for bus layouts: the main buses must match an entry of the
// definition's main-layout table, further output buses its aux table (or be
// disabled). Outside the standalone build nothing else is accepted; the
// standalone build also takes a main output equal to the main input, or any
// output with no main input.
bool isLayoutSupportedByDefinition(const PluginDefinition& definition,
                                   const juce::AudioProcessor::BusesLayout& layout, bool standalone);

// The AAX plug-in id for a main bus configuration: 'A' + the index of the
// first table entry with these channel counts (the entry count when none
// matches); for AudioSuite the plug-in code + 'ASid' + that index.
int32_t aaxPluginIdForMainBusConfig(const PluginDefinition& definition, const juce::AudioChannelSet& mainIn,
                                    const juce::AudioChannelSet& mainOut, bool forAudioSuite);

} // namespace zeq
