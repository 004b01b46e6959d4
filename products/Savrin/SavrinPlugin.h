#pragma once

#include "host/tapeproduct/TapeEffectPlugin.h"

namespace zeq
{

class Element;
class SavrinProcessor;

// A new colour processor with the product's default texture and speaker loaded; the element
// registry makes the processors of restored states with it too.
Element* createSavrinProcessor(const String& name);

// The Savrin product: an engine holding one tape colour processor at "/Savrin", its 40 host
// parameters in their fixed order and the latency of its dry path (TapeEffectPlugin).
class SavrinPlugin : public TapeEffectPlugin
{
public:
    SavrinPlugin();

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    SavrinProcessor* findProcessor() const;
};

} // namespace zeq
