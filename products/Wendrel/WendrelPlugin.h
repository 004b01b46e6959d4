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

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    WendrelProcessor* findProcessor() const;
};

} // namespace zeq
