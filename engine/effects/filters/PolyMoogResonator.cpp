/*
 * Registers a gain, frequency, quality and mode parameter for each band and forwards them to inner
 * elements that the constructor creates. The registration function fills the file-wide ids; the
 * constructor's links, the id accessors and the alias mapping read them, so registration has to
 * come first. After construction a parameter change travels through its link to the filter or the
 * gain of the band's chain.
 */
#include "engine/effects/filters/PolyMoogResonator.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/filters/BiquadFilter.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/effects/stereo/Gain.h"
#include "engine/parameters/ParameterRegistry.h"

namespace zeq
{

namespace
{

constexpr int bandCount = PolyMoogResonator::bandCount;
constexpr const char* bandNames[bandCount] = {"Low", "Mid", "High"};
constexpr float defaultFrequencies[bandCount] = {150.0f, 500.0f, 2000.0f};

// The inner filter's mode for a new element: band-pass.
constexpr int bandPassMode = 2;

// Registry ids by band, shared by every instance; they are 0 until registerPolyMoogResonatorTable
// has filled them.
struct Ids
{
    unsigned gain[bandCount] = {}, freq[bandCount] = {}, q[bandCount] = {}, mode[bandCount] = {};
} ids;

void registerPolyMoogResonatorTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    for (int k = 0; k < bandCount; ++k)
    {
        const String band(bandNames[k]);
        // Registered names count the bands from 0 while display names carry the band's word: band
        // 0 is registered as Gain0 and shown as Gain Low.
        ParameterDescription<float> gain(String("Gain%1").arg(k), 1.0f, {0.0f, 4.0f}, ParameterUnit::Gain);
        gain.displayName = String("Gain %1").arg(band);
        ids.gain[k] = r.registerFloat(gain);
        ParameterDescription<float> freq(String("Freq%1").arg(k), defaultFrequencies[k], {60.0f, 7500.0f}, Hertz);
        freq.displayName = String("Freq %1").arg(band);
        ids.freq[k] = r.registerFloat(freq);
        ParameterDescription<float> q(String("Q%1").arg(k), 0.5f, {0.0f, 1.0f});
        q.displayName = String("Q %1").arg(band);
        ids.q[k] = r.registerFloat(q);
        ParameterDescription<int> mode =
            makeNamedListDescription(String("Mode%1").arg(k).c_str(), 1, {"HP", "LP", "BP", "Notch"});
        mode.displayName = String("Mode %1").arg(band);
        ids.mode[k] = r.registerInt(mode);
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(PolyMoogResonator, &registerPolyMoogResonatorTable);

// band indexes the array unchecked, so it must be 0 to 2; the other three id accessors share this
// rule.
unsigned PolyMoogResonator::gainId(int band)
{
    registerParameterTables();
    return ids.gain[band];
}

unsigned PolyMoogResonator::freqId(int band)
{
    registerParameterTables();
    return ids.freq[band];
}

unsigned PolyMoogResonator::qId(int band)
{
    registerParameterTables();
    return ids.q[band];
}

unsigned PolyMoogResonator::modeId(int band)
{
    registerParameterTables();
    return ids.mode[band];
}

PolyMoogResonator::PolyMoogResonator(const String& name) : ParallelFX(String("PolyMoogResonator"), name)
{
    // Needed ahead of the links below, which read ids directly and not through the accessors.
    registerParameterTables();
    setDisplayType(String("Polymoog Resonator"));
    setChainCount(bandCount);
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    for (int k = 0; k < bandCount; ++k)
    {
        auto* filter = new BiquadFilter(String("Biquad%1").arg(k));
        filter->setIntParameter(BiquadFilter::modeId(), bandPassMode);
        // The order of these two calls fixes the positions the links use: the filter is 0 and the
        // gain is 1. Swapping them would aim the links at the wrong element.
        addToChain(static_cast<std::size_t>(k), filter);
        // The class keyword makes Gain name the type even where a function or variable of that
        // name hides it.
        addToChain(static_cast<std::size_t>(k), new class Gain(String("Gain%1").arg(k)));
        // Chains are numbered from 1 in the links (0 is the post chain).
        const auto chain = static_cast<unsigned>(k + 1);
        linkFloatParameter(floats, chain, 1, Gain::volumeId(), ids.gain[k]);
        linkFloatParameter(floats, chain, 0, filterFreqId(), ids.freq[k]);
        linkFloatParameter(floats, chain, 0, filterQId(), ids.q[k]);
        linkIntParameter(ints, chain, 0, BiquadFilter::modeId(), ids.mode[k]);
    }
    registerParameters(String("PolyMoogResonator"), &floats, nullptr, &ints, nullptr);
}

PolyMoogResonator::~PolyMoogResonator()
{
    emitDestroyed();
}

unsigned PolyMoogResonator::toParameterId(unsigned index) const
{
    // Per band: gain, frequency, quality, mode.
    return mapGenericAlias(index, 4 * bandCount,
                           [](std::size_t k)
                           {
                               // Four consecutive indices belong to one band: k = 5 gives band 1
                               // and remainder 1, its frequency. Reordering the cases would change
                               // which parameter an index reaches.
                               const int band = static_cast<int>(k / 4);
                               switch (k % 4)
                               {
                               case 0:
                                   return ids.gain[band];
                               case 1:
                                   return ids.freq[band];
                               case 2:
                                   return ids.q[band];
                               default:
                                   return ids.mode[band];
                               }
                           });
}

std::int32_t PolyMoogResonator::getTailLength()
{
    // The sample rate is the sole input, so the reported tail does not follow the bands' quality
    // or frequency.
    return tailOneSecond(getSampleRate());
}

} // namespace zeq
