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

    // The editor window comes separately; until then the plug-in shows none.
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    YelmorProcessor* findProcessor() const;
};

} // namespace zeq
