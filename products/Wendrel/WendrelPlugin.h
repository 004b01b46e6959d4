#pragma once

#include "host/tapeproduct/TapeEffectPlugin.h"

namespace zeq
{

class WendrelProcessor;

// The Wendrel product: an engine holding one tape flanger at "/Wendrel", its 45 host parameters
// in their fixed order and the latency of its dry path (TapeEffectPlugin).
class WendrelPlugin : public TapeEffectPlugin
{
public:
    WendrelPlugin();

    // The editor window comes separately; until then the plug-in shows none.
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    WendrelProcessor* findProcessor() const;
};

} // namespace zeq
