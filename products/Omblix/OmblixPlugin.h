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

    // The editor window comes separately; until then the plug-in shows none.
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    OmblixProcessor* findProcessor() const;
};

} // namespace zeq
