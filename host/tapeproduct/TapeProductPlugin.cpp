/*
 * Turns a product's record and hooks into the setup that the shared plug-in object is built from.
 * Export ids and export names use the same index shift, so a host index means the same parameter
 * in both.
 */
#include "host/tapeproduct/TapeProductPlugin.h"

#include "engine/processing/ProcessingElement.h"
#include "host/tapeproduct/TapeProductDefinition.h"

#include <vector>

namespace zeq
{

namespace
{

std::size_t syncSlots(const TapeProductRecord& record)
{
    return record.syncToHostFirst ? 1 : 0;
}

TapeProductSetup setupOf(const TapeProduct& product)
{
    const TapeProductRecord& record = product.record;
    std::vector<unsigned> exported;
    if (record.syncToHostFirst)
        exported.push_back(ProcessingElement::syncToHostId());
    // With the sync switch first and hostParameters 5, i runs 1 to 4 and asks the processor for 0
    // to 3; without it, 0 to 4 map straight across.
    for (std::size_t i = syncSlots(record); i < static_cast<std::size_t>(record.hostParameters); ++i)
        exported.push_back(product.processorParameterId(i - syncSlots(record)));
    // The hook may be null without latency, so it is called under dryPath alone; 0 switches
    // latency reporting off.
    const unsigned lowLatency =
        record.latency == TapeLatencyRule::dryPath ? product.lowLatencyParameterId() : 0u;
    return {&product.definition(),      record.name, record.registryGroup,
            product.createProcessor,    lowLatency,  std::move(exported),
            record.hostSeesDisplayNames};
}

} // namespace

const char* tapeExportName(const TapeProduct& product, std::size_t index) noexcept
{
    const TapeProductRecord& record = product.record;
    if (index >= static_cast<std::size_t>(record.hostParameters))
        return nullptr;
    if (record.syncToHostFirst && index == 0)
        return "SyncToHost";
    return product.processorParameterName(index - syncSlots(record));
}

TapeProductPlugin::TapeProductPlugin(const TapeProduct& p) : TapeEffectPlugin(setupOf(p)), tapeProduct(p) {}

juce::AudioProcessorEditor* TapeProductPlugin::createEditor()
{
    return tapeProduct.createEditor(*this);
}

} // namespace zeq
