/*
 * Checks a host's proposed bus layout against the definition's tables and works out the AAX id for
 * a pair of main buses. Both walk the main-layout table, which holds input and output codes in
 * pairs, so entry i sits at 2 * i and 2 * i + 1. The layout check compares whole channel sets, the
 * id lookup channel counts alone.
 */
#include "host/plugin/BusLayouts.h"

#include "utils/render/BusLayout.h"

namespace zeq
{

int32_t channelCountForLayout(int32_t code) noexcept
{
    switch (code)
    {
    case 13:
    case 14:
        return 4;
    default:
        return code;
    }
}

namespace
{
juce::AudioChannelSet setForCode(int32_t code)
{
    return code < 0 ? juce::AudioChannelSet::disabled() : channelSetForLayout(uint32_t(code));
}

juce::AudioChannelSet mainSet(const juce::Array<juce::AudioChannelSet>& buses)
{
    return buses.isEmpty() ? juce::AudioChannelSet::disabled() : buses.getReference(0);
}
} // namespace

bool isLayoutSupportedByDefinition(const PluginDefinition& definition,
                                   const juce::AudioProcessor::BusesLayout& layout, bool standalone)
{
    const auto in = mainSet(layout.inputBuses);
    const auto out = mainSet(layout.outputBuses);
    const int32_t count = definition.getMainLayoutCount();
    const int32_t* table = definition.getMainLayouts();
    const int32_t auxCount = definition.getAuxOutputCount();
    const int32_t* auxLayouts = definition.getAuxBusLayouts();
    const int outputBuses = layout.outputBuses.size();

    for (int32_t i = 0; table != nullptr && i < count; ++i)
    {
        if (in != setForCode(table[2 * i]) || out != setForCode(table[2 * i + 1]))
            continue;
        // With two aux outputs, one to three output buses fit. Another count does not reject yet,
        // so the standalone rule below can still accept the layout.
        if (outputBuses < 1 || outputBuses > 1 + auxCount)
            continue;
        if (outputBuses == 1)
            return true;
        for (int j = 1; j < outputBuses; ++j)
        {
            // Output bus j pairs with aux entry j - 1, bus 0 being the main output. One wrong
            // enabled bus rejects the layout at once, standalone or not.
            const auto& bus = layout.outputBuses.getReference(j);
            if (bus.isDisabled())
                continue;
            // A missing aux table describes no further bus a host could enable.
            if (auxLayouts == nullptr || bus != setForCode(auxLayouts[j - 1]))
                return false;
        }
        return true;
    }
    if (!standalone)
        return false;
    return out == in || in.isDisabled();
}

int32_t aaxPluginIdForMainBusConfig(const PluginDefinition& definition, const juce::AudioChannelSet& mainIn,
                                    const juce::AudioChannelSet& mainOut, bool forAudioSuite)
{
    const int32_t count = definition.getMainLayoutCount();
    const int32_t* table = definition.getMainLayouts();
    int32_t index = 0;
    for (; table != nullptr && index < count; ++index)
        if (channelCountForLayout(table[2 * index]) == mainIn.size() &&
            channelCountForLayout(table[2 * index + 1]) == mainOut.size())
            break;
    // Without a table the loop leaves index at 0, which would pass for a match on the first entry.
    if (table == nullptr)
        index = count;
    // 32-bit sums with wrap-around, done unsigned so the overflow is defined.
    if (forAudioSuite)
        return int32_t(uint32_t(definition.getPluginCode()) + 0x41536964u + uint32_t(index));
    return int32_t(0x41u + uint32_t(index));
}

} // namespace zeq
