#pragma once

#include "host/tapeproduct/TapeEffectPlugin.h"

namespace zeq
{

class YelmorProcessor;

// The Yelmor product: an engine holding one tape chorus at "/Yelmor", its 36 host parameters in
// their fixed order and the latency of its dry path (TapeEffectPlugin).
class YelmorPlugin : public TapeEffectPlugin
{
public:
    YelmorPlugin();

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    YelmorProcessor* findProcessor() const;
};

} // namespace zeq
