#pragma once

#include "host/tapeproduct/TapeEffectPlugin.h"
#include "host/tapeproduct/TapeProductRecord.h"

#include <cstddef>

namespace zeq
{

class TapeProductDefinition;

// A tape product: its record and the few hooks into its own engine and editor.
struct TapeProduct
{
    const TapeProductRecord& record;
    // The product's description, one per process.
    TapeProductDefinition& (*definition)();
    // A new processor with an empty name; the element registry makes restored ones with it too.
    Element* (*createProcessor)(const String& name);
    // The registry id and name of the processor's i-th host parameter in host order, without the
    // element's "SyncToHost" ahead of them.
    unsigned (*processorParameterId)(std::size_t i);
    const char* (*processorParameterName)(std::size_t i);
    // The low-latency switch's id; null for a product without latency.
    unsigned (*lowLatencyParameterId)();
    // The product's editor on a plug-in of it.
    juce::AudioProcessorEditor* (*createEditor)(Plugin& plugin);
};

// The registry name of a product's host parameter at index; null past the last one.
const char* tapeExportName(const TapeProduct& product, std::size_t index) noexcept;

// The plug-in object of a tape product, made from its record and hooks.
class TapeProductPlugin : public TapeEffectPlugin
{
public:
    explicit TapeProductPlugin(const TapeProduct& product);

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

private:
    const TapeProduct& tapeProduct;
};

// The plug-in of the product whose processor class is Processor.
template <typename Processor, const TapeProduct& product> class TapeProductPluginOf : public TapeProductPlugin
{
public:
    TapeProductPluginOf() : TapeProductPlugin(product) {}

    Processor* findProcessor() const { return dynamic_cast<Processor*>(findTapeProcessor()); }
};

} // namespace zeq
