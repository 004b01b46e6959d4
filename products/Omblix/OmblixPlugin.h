#pragma once

#include "host/tapeproduct/TapeEffectPlugin.h"

namespace zeq
{

class OmblixProcessor;

// The Omblix product: an engine holding one four-head tape echo at "/Omblix" and its 54 host
// parameters in their fixed order (TapeEffectPlugin). The echo reports no latency.
class OmblixPlugin : public TapeEffectPlugin
{
public:
    OmblixPlugin();

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    OmblixProcessor* findProcessor() const;
};

} // namespace zeq
