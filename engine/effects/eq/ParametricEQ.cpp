/*
 * Runs audio through eight biquad bands in series and ties the values of each band to registered
 * parameters. A parameter setter writes into the band's record in the state; if the state is
 * prepared, the band is redesigned at once and the state marked as changed. The next process call
 * carries the designs into the per-channel coefficients through transfer, then filters the buffers
 * in place, skipping bands that are switched off or flat. The registry ids sit in one table shared
 * by every instance, so registration has to run before they are read.
 */
#include "engine/effects/eq/ParametricEQ.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = ParametricEQState;
constexpr int bandCount = State::bandCount;

// The position in the table is the band number, so the table also fixes the order in which the
// bands filter.
struct BandDefaults
{
    std::int32_t type;
    float frequency;
    float q;
    const char* label; // display names: "<label> Freq", "<label> Q", "<label> Gain", "<label>"
};

// No parameter is bound to the type, so a band keeps the one given here. The shelves start at
// quality 12, the top of the range, which designBand turns into slope 1.
constexpr BandDefaults bandDefaults[bandCount] = {
    {State::HighPass, 30.0f, 0.7f, "HP"},         {State::LowShelf, 70.0f, 12.0f, "LShelf"},
    {State::Peak, 180.0f, 0.7f, "Peak 1"},        {State::Peak, 520.0f, 0.7f, "Peak 2"},
    {State::Peak, 1870.0f, 0.7f, "Peak 3"},       {State::Peak, 3900.0f, 0.7f, "Peak 4"},
    {State::HighShelf, 7400.0f, 12.0f, "HShelf"}, {State::LowPass, 16000.0f, 0.7f, "LP"},
};

// These ends serve both as the range of the Q parameters and as the scale of the shelf slope in
// designBand: moving one changes how a shelf sounds at an unchanged quality.
constexpr float lowestQ = 0.2f;
constexpr float highestQ = 12.0f;

struct Ids
{
    unsigned freq[bandCount] = {}, q[bandCount] = {}, gain[bandCount] = {}, enable[bandCount] = {};
} ids;

void registerParametricEqTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    for (int k = 0; k < bandCount; ++k)
    {
        const BandDefaults& d = bandDefaults[k];
        // Names count from 1 and the arrays from 0: band 0 registers "Freq1" and keeps its id in
        // ids.freq[0].
        const int n = k + 1;
        const String label(d.label);
        // The mapper repeats the ends of the parameter's range, so the two pairs have to be
        // changed together.
        ParameterDescription<float> freq(String("Freq%1").arg(n), d.frequency, {10.0f, 20000.0f}, Hertz, 7,
                                         boost::make_shared<LogMapper>(ParameterRange<float>{10.0f, 20000.0f}, 0.0));
        freq.displayName = String("%1 Freq").arg(label);
        ids.freq[k] = r.registerFloat(freq);
        ParameterDescription<float> q(String("Q%1").arg(n), d.q, {lowestQ, highestQ});
        q.displayName = String("%1 Q").arg(label);
        ids.q[k] = r.registerFloat(q);
        // Registered for the high-pass and low-pass too, which keeps the arrays uniform, although
        // designBand uses the gain for peaks and shelves only.
        ParameterDescription<float> gain(String("Gain%1").arg(n), 0.0f, {-30.0f, 20.0f}, Decibels);
        gain.displayName = String("%1 Gain").arg(label);
        ids.gain[k] = r.registerFloat(gain);
        ParameterDescription<bool> enable(String("Enable%1").arg(n), false);
        enable.displayName = label;
        ids.enable[k] = r.registerBool(enable);
    }
}

// An unchecked downcast: the argument has to be a ParametricEQState, the type the constructor
// installs.
State& of(ElementState& s)
{
    return static_cast<State&>(s);
}
const State& of(const ElementState& s)
{
    return static_cast<const State&>(s);
}

// The field is a template argument, so the lambdas capture nothing and the unary plus turns them
// into plain function pointers. The band reaches them as the argument b.
template <float State::Band::*Field> ParameterInfo<float>* bindBandFloat(Element& e, unsigned id, int band)
{
    auto* info = new ParameterInfo<float>(
        e, id,
        ParameterGetter<float>(&e, +[](void*, const ElementState& s, unsigned b) { return of(s).bands[b].*Field; }),
        ParameterSetter<float>(&e,
                               +[](void*, ElementState& s, unsigned b, float v)
                               {
                                   // Stored before bandChanged, which designs from the record and
                                   // would otherwise use the old value.
                                   of(s).bands[b].*Field = v;
                                   of(s).bandChanged(static_cast<int>(b));
                               }));
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

ParameterInfo<bool>* bindEnable(Element& e, unsigned id, int band)
{
    auto* info = new ParameterInfo<bool>(
        e, id, ParameterGetter<bool>(&e, +[](void*, const ElementState& s, unsigned b) { return of(s).bands[b].enable; }),
        ParameterSetter<bool>(&e,
                              +[](void*, ElementState& s, unsigned b, bool v)
                              {
                                  of(s).bands[b].enable = v;
                                  of(s).bandChanged(static_cast<int>(b));
                              }));
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

// One band over one channel, transposed direct form II in double precision.
void runBand(const double* c, double* h, float* x, unsigned frames) noexcept
{
    // The order is the one transfer writes; the leading denominator coefficient is taken as 1.
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    double s1 = h[0], s2 = h[1];
    for (unsigned i = 0; i < frames; ++i)
    {
        const double in = x[i];
        const double y = b0 * in + s1;
        // Needs the old s2, so it has to come before the update of s2. From silence, an input of
        // 1, 0 gives b0 and then b1 - a1 * b0.
        s1 = b1 * in - a1 * y + s2;
        s2 = b2 * in - a2 * y;
        x[i] = static_cast<float>(y);
    }
    // Kept for the next block, so the filter runs on across the block boundary.
    h[0] = s1;
    h[1] = s2;
}

// The same band over both channels of a stereo bus in one pass: the same values as runBand.
void runBandPair(const double* cl, const double* cr, double* hl, double* hr, float* left, float* right,
                 unsigned frames) noexcept
{
    // Index 0 is the left channel and 1 the right. Only the loop is shared; taps and histories
    // stay separate.
    double s1[2] = {hl[0], hr[0]}, s2[2] = {hl[1], hr[1]};
    const double b0[2] = {cl[0], cr[0]}, b1[2] = {cl[1], cr[1]}, b2[2] = {cl[2], cr[2]};
    const double a1[2] = {cl[3], cr[3]}, a2[2] = {cl[4], cr[4]};
    for (unsigned i = 0; i < frames; ++i)
    {
        const double in[2] = {left[i], right[i]};
        double y[2];
        for (int j = 0; j < 2; ++j)
        {
            y[j] = b0[j] * in[j] + s1[j];
            s1[j] = b1[j] * in[j] - a1[j] * y[j] + s2[j];
            s2[j] = b2[j] * in[j] - a2[j] * y[j];
        }
        left[i] = static_cast<float>(y[0]);
        right[i] = static_cast<float>(y[1]);
    }
    hl[0] = s1[0];
    hl[1] = s2[0];
    hr[0] = s1[1];
    hr[1] = s2[1];
}

} // namespace

ZEQ_PARAMETER_TABLE(ParametricEQ, &registerParametricEqTable);

// ----- state -------------------------------------------------------------------------------------------

ParametricEQState::ParametricEQState(Element* owner) noexcept : ProcessingElementState(owner)
{
    // Gains start at 0, so the peaks and shelves begin flat. The designs wait for prepare, which
    // brings the sample rate.
    for (int k = 0; k < bandCount; ++k)
    {
        bands[static_cast<std::size_t>(k)].type = bandDefaults[k].type;
        bands[static_cast<std::size_t>(k)].frequency = bandDefaults[k].frequency;
        bands[static_cast<std::size_t>(k)].q = bandDefaults[k].q;
        bands[static_cast<std::size_t>(k)].flat = bandDefaults[k].type <= HighShelf;
    }
}

ElementState* ParametricEQState::clone(ScratchArena& arena) const
{
    return new (arena) ParametricEQState(*this);
}

bool ParametricEQState::restartable() const
{
    // An exact match: a derived state could hold fields that the cast in restartFrom would not
    // see.
    return typeid(*this) == typeid(ParametricEQState);
}

bool ParametricEQState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const ParametricEQState&>(prototype));
}

void ParametricEQState::prepare(float sampleRate, int blockSize)
{
    // The base goes first because designBand reads the sample rate.
    ProcessingElementState::prepare(sampleRate, blockSize);
    for (int k = 0; k < bandCount; ++k)
        designBand(k);
    channelCount = static_cast<std::int32_t>(getBusChannelCount(0));
    std::fill(&histories[0][0][0], &histories[0][0][0] + sizeof(histories) / sizeof(double), 0.0);
    pairKernel = channelCount == 2;
    // The kernels read only what transfer writes, so the first block has to run it even if no
    // parameter has moved.
    changed = true;
}

void ParametricEQState::designBand(int k) noexcept
{
    Band& b = bands[static_cast<std::size_t>(k)];
    const double rate = getSampleRate();
    switch (b.type)
    {
    case Peak:
        designPeak(b.design, rate, b.frequency, b.gain, b.q);
        break;
    case LowShelf:
    case HighShelf:
    {
        // The quality range mapped onto the shelf slopes 0.1 .. 1.
        const float slope = (b.q - lowestQ) / (highestQ - lowestQ) * (1.0f - 0.1f) + 0.1f;
        // Quality 0.2 gives slope 0.1, 6.1 gives 5.9 / 11.8 * 0.9 + 0.1 = 0.55, and 12 gives 1.
        if (b.type == LowShelf)
            designLowShelf(b.design, rate, b.frequency, b.gain, slope);
        else
            designHighShelf(b.design, rate, b.frequency, b.gain, slope);
        break;
    }
    case LowPass:
        designLowPass(b.design, rate, b.frequency, b.q);
        break;
    default:
        designHighPass(b.design, rate, b.frequency, b.q);
        break;
    }
    // The self-comparison fails only for NaN, so a NaN gain counts as flat and the band is
    // skipped. The low-pass and high-pass have types above HighShelf and are never flat, whatever
    // gain they hold.
    b.flat = b.type <= HighShelf && !(b.gain != 0.0f && b.gain == b.gain);
}

void ParametricEQState::bandChanged(int band) noexcept
{
    // Without a rate there is nothing to design for; the value stays in the record and prepare
    // designs from it.
    if (!isPrepared())
        return;
    designBand(band);
    changed = true;
}

void ParametricEQState::transfer() noexcept
{
    for (int k = 0; k < bandCount; ++k)
    {
        const Band& b = bands[static_cast<std::size_t>(k)];
        const double taps[5] = {b.design.b0, b.design.b1, b.design.b2, b.design.a1, b.design.a2};
        // All 12 slots get the same taps whatever the bus width, so the kernels can index by
        // channel.
        for (int c = 0; c < maxChannels; ++c)
            std::copy(taps, taps + 5, coefficients[k][c]);
        // Leaving a gain of 0 counts as switching on: an enabled peak moved from 0 to 3 dB starts
        // with cleared histories. A band that stays on keeps them, so a parameter move does not
        // restart the filter.
        const bool on = b.enable && !b.flat;
        // A band switched on again starts from silence.
        if (on && !active[k])
            for (int c = 0; c < std::clamp(channelCount, 0, maxChannels); ++c)
                histories[k][c][0] = histories[k][c][1] = 0.0;
        // Stored last, since the test above needs the value from the previous transfer.
        active[k] = on;
    }
    bandsInUse = bandCount;
    changed = false;
}

// ----- element -----------------------------------------------------------------------------------------

unsigned ParametricEQ::freqId(int band)
{
    registerParameterTables();
    return ids.freq[band];
}

unsigned ParametricEQ::qId(int band)
{
    registerParameterTables();
    return ids.q[band];
}

unsigned ParametricEQ::gainId(int band)
{
    registerParameterTables();
    return ids.gain[band];
}

unsigned ParametricEQ::enableId(int band)
{
    registerParameterTables();
    return ids.enable[band];
}

ParametricEQ::ParametricEQ(const String& name) : BasicProcessingElement(String("ParametricEQ"), name)
{
    // Fills ids, which the bindings and the aliases below read.
    registerParameterTables();
    setDisplayType(String("8 Band EQ"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<bool>*> bools;
    for (int k = 0; k < bandCount; ++k)
    {
        floats.push_back(bindBandFloat<&State::Band::frequency>(*this, ids.freq[k], k));
        floats.push_back(bindBandFloat<&State::Band::q>(*this, ids.q[k], k));
        floats.push_back(bindBandFloat<&State::Band::gain>(*this, ids.gain[k], k));
        bools.push_back(bindEnable(*this, ids.enable[k], k));
    }
    registerParameters(String("ParametricEQ"), &floats, &bools, nullptr, nullptr);
    // The first and last bands have no gain and their quality no alias.
    std::size_t a = 0;
    // The position in this array is the index toParameterId maps. The entries number 2 + 6 * 4 + 2
    // = 28 and fill it exactly, so one more needs a larger array in the header.
    aliases[a++] = ids.enable[0];
    aliases[a++] = ids.freq[0];
    for (int k = 1; k < 7; ++k)
    {
        aliases[a++] = ids.enable[k];
        aliases[a++] = ids.freq[k];
        aliases[a++] = ids.gain[k];
        aliases[a++] = ids.q[k];
    }
    aliases[a++] = ids.enable[7];
    aliases[a++] = ids.freq[7];
}

ParametricEQ::~ParametricEQ()
{
    // Sent from this destructor's body, while the members of this class still exist.
    emitDestroyed();
}

unsigned ParametricEQ::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool ParametricEQ::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Other versions stop here, so the legacy fallbacks below cannot overwrite their values.
    if (version != -1)
        return true;
    for (int k = 0; k < bandCount; ++k)
    {
        readLegacyFloat(*this, node, String("EQFreq%1").arg(k).c_str(), ids.freq[k]);
        readLegacyFloat(*this, node, String("EQGain%1").arg(k).c_str(), ids.gain[k]);
        // Older files without a quality meant the lowest one.
        const std::optional<float> q = parseXmlFloat(node.Attribute(String("EQQ%1").arg(k).c_str()));
        // A missing quality is written rather than skipped, or the band would keep its default of
        // 0.7 or 12. On a shelf the lowest quality means slope 0.1.
        setFloatParameter(ids.q[k], q ? *q : lowestQ);
        if (const std::optional<int> on = parseXmlInt(node.Attribute(String("EQEnable%1").arg(k).c_str())))
            setBoolParameter(ids.enable[k], *on > 0);
    }
    return true;
}

std::int32_t ParametricEQ::getTailLength()
{
    // Depends on the sample rate alone, not on which bands are on.
    return tailOneSecond(getSampleRate());
}

void ParametricEQ::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // Done before the null check, so a call without buffers still takes over pending changes.
    if (s.changed)
        s.transfer();
    if (channels == nullptr)
        return;
    // The histories hold 12 channels; further ones pass unfiltered.
    const int count = std::min<int>(static_cast<int>(getChannelCount()), State::maxChannels);
    // Each band overwrites the buffers and the next one reads its result.
    for (int k = 0; k < std::min(s.bandsInUse, bandCount); ++k)
    {
        if (!s.active[k])
            continue;
        // Both have to hold: the state was prepared for two channels and the element reports two
        // now. Otherwise the channels run one by one, with the same values.
        if (s.pairKernel && count == 2)
        {
            runBandPair(s.coefficients[k][0], s.coefficients[k][1], s.histories[k][0], s.histories[k][1],
                        channels[0], channels[1], frames);
            continue;
        }
        for (int c = 0; c < count; ++c)
            runBand(s.coefficients[k][c], s.histories[k][c], channels[c], frames);
    }
}

} // namespace zeq
