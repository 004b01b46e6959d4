/*
 * Feeds each channel through a bank of two-pole resonators in parallel and replaces the channel
 * with their sum, so no dry signal remains. Parameter setters write into the state and mark it
 * dirty; the next process call turns frequency, decay, gain and scaling into section coefficients
 * before any audio runs. Each band keeps one section per channel, sized in prepare, and a section
 * runs in a rotating form or, where that form cannot be set up, in a direct form. Decay and enable
 * changes also invalidate the tail, which is computed from the slowest enabled band.
 */
#include "engine/effects/filters/Resonators.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/elements/StateRestart.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = Resonators::State;
constexpr int bandCount = Resonators::bandCount;

// pi x 1000: the decay is in milliseconds.
constexpr double piPerMillisecond = 3141.5926535897929;

// Registry ids shared by every instance, indexed by band from 0; they are 0 until
// registerResonatorsTable has run.
struct Ids
{
    unsigned freq[bandCount] = {}, decay[bandCount] = {}, gain[bandCount] = {}, enable[bandCount] = {};
    unsigned gainScaling = 0;
} ids;

void registerResonatorsTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    for (int k = 0; k < bandCount; ++k)
    {
        // Parameter names count from 1, so band 0 owns Freq1, Decay1, Gain1 and Enable1.
        const int n = k + 1;
        ids.freq[k] = r.registerFloat(ParameterDescription<float>(
            String("Freq%1").arg(n), Resonators::defaultFrequency(k), {10.0f, 20000.0f}, Hertz, 7,
            boost::make_shared<LogMapper>(ParameterRange<float>{10.0f, 20000.0f}, 0.0)));
        // The default decay shrinks with the band number: 100 ms for the first band, 25 ms for the
        // fourth.
        ids.decay[k] = r.registerFloat(ParameterDescription<float>(
            String("Decay%1").arg(n), 100.0f / static_cast<float>(n), {1.0f, 2000.0f}, Milliseconds, 7,
            boost::make_shared<LogMapper>(ParameterRange<float>{1.0f, 2000.0f}, 0.0)));
        ids.gain[k] = r.registerFloat(
            ParameterDescription<float>(String("Gain%1").arg(n), 0.0f, {-40.0f, 40.0f}, Decibels));
        ids.enable[k] = r.registerBool(ParameterDescription<bool>(String("Enable%1").arg(n), true));
    }
    ids.gainScaling = r.registerInt(makeNamedListDescription("GainScaling", 1, {"No scaling", "Peak", "Power"}));
}

// An unchecked downcast: the argument must be a Resonators::State, the type the constructor passes
// to setStates.
State& of(ElementState& s)
{
    return static_cast<State&>(s);
}
const State& of(const ElementState& s)
{
    return static_cast<const State&>(s);
}

// The band setters mark the coefficients only once the element is prepared (prepare marks them
// anyway); a decay or a switch also changes the tail.
void bandChanged(void* element, State& s, bool tail)
{
    if (s.isPrepared())
        s.dirty = true;
    // getTailLength reads only the decay and the enable flag of a band, so frequency and gain
    // changes pass false here and leave the tail alone.
    if (tail && element != nullptr)
        static_cast<Resonators*>(element)->invalidateTail();
}

// Field and Tail are template arguments so that the lambdas capture nothing and the unary plus can
// turn them into plain function pointers. The band reaches them as the argument b, which comes
// from the index set on the info below.
template <float State::Band::*Field, bool Tail> ParameterInfo<float>* bindBand(Resonators& e, unsigned id, int band)
{
    auto* info = new ParameterInfo<float>(
        e, id,
        ParameterGetter<float>(&e, +[](void*, const ElementState& s, unsigned b) { return of(s).bands[b].*Field; }),
        ParameterSetter<float>(&e,
                               +[](void* element, ElementState& s, unsigned b, float v)
                               {
                                   of(s).bands[b].*Field = v;
                                   bandChanged(element, of(s), Tail);
                               }));
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

// Separate from bindBand because enable is not a float field: the flag is converted on the way in
// and out. Switching a band changes the tail, hence the fixed true.
ParameterInfo<bool>* bindEnable(Resonators& e, unsigned id, int band)
{
    auto* info = new ParameterInfo<bool>(
        e, id,
        ParameterGetter<bool>(&e, +[](void*, const ElementState& s, unsigned b) { return of(s).bands[b].enable != 0; }),
        ParameterSetter<bool>(&e,
                              +[](void* element, ElementState& s, unsigned b, bool v)
                              {
                                  of(s).bands[b].enable = v ? 1 : 0;
                                  bandChanged(element, of(s), true);
                              }));
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

// One section over one channel, its output added to the accumulator.
void runSection(ResonatorSection& s, const float* x, float* sum, unsigned frames) noexcept
{
    const double a1 = s.a1, a2 = s.a2, g = s.gain;
    double z1 = s.z1, z2 = s.z2;
    // The meaning of z1 and z2 depends on the form, so the flag chosen in updateCoefficients
    // decides which recursion may continue them. Both paths write the states back, which carries
    // the ringing into the next block.
    if (!s.direct)
    {
        const RotatingForm f = s.form;
        for (unsigned i = 0; i < frames; ++i)
            sum[i] += static_cast<float>(f.step(static_cast<double>(x[i]), z1, z2));
        s.z1 = z1;
        s.z2 = z2;
        return;
    }
    for (unsigned i = 0; i < frames; ++i)
    {
        const double d = static_cast<double>(x[i]) * g;
        const double y = d + z1;
        // z1 takes the old z2, so it has to be updated before the next line overwrites z2. No
        // input term appears here because the middle feed-forward coefficient is zero.
        z1 = z2 - a1 * y;
        z2 = d - a2 * y;
        sum[i] += static_cast<float>(y);
    }
    s.z1 = z1;
    s.z2 = z2;
}

} // namespace

ZEQ_PARAMETER_TABLE(Resonators, &registerResonatorsTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) noexcept : ProcessingElementState(owner)
{
    for (int k = 0; k < bandCount; ++k)
        bands[static_cast<std::size_t>(k)].frequency = Resonators::defaultFrequency(k);
}

// The bands are built on the given arena first and filled afterwards, so that their section
// storage belongs to the new state. Sections are copied whole, filter histories included, so a
// clone continues from the same point.
State::State(const State& other, ScratchArena* arena)
    : ProcessingElementState(other),
      bands{Band(arena), Band(arena), Band(arena), Band(arena), Band(arena), Band(arena), Band(arena), Band(arena)},
      dirty(other.dirty), gainScaling(other.gainScaling)
{
    for (std::size_t k = 0; k < bands.size(); ++k)
    {
        const Band& from = other.bands[k];
        Band& to = bands[k];
        to.enable = from.enable;
        to.frequency = from.frequency;
        to.gain = from.gain;
        to.decay = from.decay;
        to.sections.resize(from.sections.size());
        for (std::size_t c = 0; c < from.sections.size(); ++c)
            to.sections[c] = from.sections[c];
    }
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The values and the sections a clone copies, in this state's own storage, then prepared.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // Every band is checked before anything is written, so a false return leaves this state as it
    // was.
    for (std::size_t k = 0; k < bands.size(); ++k)
        if (!recordsFit(bands[k].sections, from.bands[k].sections) ||
            bands[k].sections.size() != getBusChannelCount(0))
            return false;
    restartValuesFrom(from);
    for (std::size_t k = 0; k < bands.size(); ++k)
    {
        const Band& source = from.bands[k];
        Band& to = bands[k];
        to.enable = source.enable;
        to.frequency = source.frequency;
        to.gain = source.gain;
        to.decay = source.decay;
        copyRecordsInPlace(to.sections, source.sections);
    }
    dirty = from.dirty;
    gainScaling = from.gainScaling;
    // prepare sets dirty again, whatever value was copied above, so the first process call
    // recomputes the coefficients for this state's own sample rate.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // One section per channel of bus 0. process limits itself to this size, so a different channel
    // count takes effect only after another prepare.
    for (Band& b : bands)
        b.sections.resize(getBusChannelCount(0));
    dirty = true;
}

void State::updateCoefficients() noexcept
{
    // Cleared ahead of the rate check: without a positive rate the old coefficients stay until
    // prepare or a setter marks the state again.
    dirty = false;
    const double rate = getSampleRate();
    if (!(rate > 0.0))
        return;
    for (Band& b : bands)
    {
        // A disabled band keeps its old coefficients. Switching it on marks the state dirty, so
        // they are renewed before the band runs.
        if (!b.enable)
            continue;
        const double w = static_cast<double>(b.frequency) * (1.0 / rate) * 6.283185307179586;
        // R is the pole radius, the factor by which the ringing shrinks per sample. A decay of 100
        // ms at 48000 Hz gives exp(-0.000654), about 0.99935; a longer decay moves R closer to 1.
        const double R = std::exp(-piPerMillisecond / static_cast<double>(b.decay) * (1.0 / rate));
        double g = std::pow(10.0, static_cast<double>(b.gain) * 0.05);
        // Both scalings lower the gain as R nears 1. For R = 0.99935 at 0 dB, peak scaling gives
        // about 0.00065 and power scaling, its square root, about 0.026; with neither, g stays 1.
        if (gainScaling == PeakScaling)
            g *= (1.0 - R * R) * 0.5;
        else if (gainScaling == PowerScaling)
            g *= std::sqrt((1.0 - R * R) * 0.5);
        // Denominator of a conjugate pole pair at radius R and angle w. At a quarter of the sample
        // rate the cosine vanishes and a1 is practically 0.
        const double a1 = std::cos(w) * R * -2.0;
        const double a2 = R * R;
        RotatingForm form;
        // The result is shared by the band's sections, since the coefficients do not depend on the
        // channel. When set refuses them, the sections fall back to the direct recursion.
        const bool usable = form.set(BiquadCoeffs{g, 0.0, g, a1, a2});
        for (std::size_t c = 0; c < b.sections.size(); ++c)
        {
            ResonatorSection& section = b.sections[c];
            section.a1 = a1;
            section.a2 = a2;
            section.gain = g;
            // Between the two forms the states mean different things: they start again.
            if (section.direct == usable)
                section.z1 = section.z2 = 0.0;
            // Has to follow the comparison above, where direct still describes the previous form:
            // direct equal to usable means the form is about to flip. If it stays the same, the
            // states survive and a parameter change does not cut off a ringing band.
            section.direct = !usable;
            if (usable)
                section.form = form;
        }
    }
}

// ----- element -----------------------------------------------------------------------------------------

float Resonators::defaultFrequency(int band) noexcept
{
    // Band 0 is note 24, about 32.7 Hz, and each further band lies an octave higher: 65.4 Hz for
    // band 1, 130.8 Hz for band 2.
    const int note = 12 * (band + 1) + 12;
    return 440.0f * std::pow(2.0f, static_cast<float>(note - 69) * 0.083333336f);
}

unsigned Resonators::freqId(int band)
{
    registerParameterTables();
    return ids.freq[band];
}

unsigned Resonators::decayId(int band)
{
    registerParameterTables();
    return ids.decay[band];
}

unsigned Resonators::gainId(int band)
{
    registerParameterTables();
    return ids.gain[band];
}

unsigned Resonators::enableId(int band)
{
    registerParameterTables();
    return ids.enable[band];
}

unsigned Resonators::gainScalingId()
{
    registerParameterTables();
    return ids.gainScaling;
}

Resonators::Resonators(const String& name) : BasicProcessingElement(String("Resonators"), name)
{
    // The bindings below read ids directly, so the table must be registered by now.
    registerParameterTables();
    setDisplayType(String("Resonators"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<bool>*> bools;
    for (int k = 0; k < bandCount; ++k)
    {
        floats.push_back(bindBand<&State::Band::frequency, false>(*this, ids.freq[k], k));
        floats.push_back(bindBand<&State::Band::decay, true>(*this, ids.decay[k], k));
        floats.push_back(bindBand<&State::Band::gain, false>(*this, ids.gain[k], k));
        bools.push_back(bindEnable(*this, ids.enable[k], k));
    }
    std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(
        *this, ids.gainScaling,
        ParameterGetter<int>(this, +[](void*, const ElementState& s) { return static_cast<int>(of(s).gainScaling); }),
        ParameterSetter<int>(this,
                             +[](void*, ElementState& s, int v)
                             {
                                 // The scaling affects only the coefficients, so this setter marks
                                 // them and does not invalidate the tail.
                                 of(s).gainScaling = v;
                                 of(s).dirty = true;
                             }))};
    registerParameters(String("Resonators"), &floats, &bools, &ints, nullptr);
}

Resonators::~Resonators()
{
    emitDestroyed();
}

unsigned Resonators::toParameterId(unsigned index) const
{
    // Per band: enable, frequency, gain, decay; then the scaling.
    return mapGenericAlias(index, 4 * bandCount + 1,
                           [](std::size_t k)
                           {
                               // The index after the last band's group is the scaling. It is
                               // handled first because dividing it by four would give a band past
                               // the end of the arrays.
                               if (k == 4 * bandCount)
                                   return ids.gainScaling;
                               // k = 6 gives band 1 and remainder 2, its gain. This order is
                               // independent of the one in which the constructor lists the
                               // parameters.
                               const int band = static_cast<int>(k / 4);
                               switch (k % 4)
                               {
                               case 0:
                                   return ids.enable[band];
                               case 1:
                                   return ids.freq[band];
                               case 2:
                                   return ids.gain[band];
                               default:
                                   return ids.decay[band];
                               }
                           });
}

std::int32_t Resonators::getTailLength()
{
    // Reads the shared state, so the tail follows the element's settings and not those of a single
    // voice.
    const auto* s = static_cast<const State*>(getProcessingSharedState());
    if (s == nullptr)
        return 0;
    const double rate = getSampleRate();
    // Stays 0 when every band is disabled, which reports no tail. Otherwise the slowest band
    // decides: 100 ms at 48000 Hz takes about 10554 frames to fall by 60 dB.
    double longest = 0.0;
    for (const State::Band& b : s->bands)
    {
        if (!b.enable)
            continue;
        // The frames in which the pole radius falls by 60 dB.
        const double frames = -3.0 / std::log10(std::exp(-piPerMillisecond / (static_cast<double>(b.decay) * rate)));
        if (frames > longest)
            longest = frames;
    }
    // Limited before the cast, because converting a double beyond the 32-bit range is undefined.
    return static_cast<std::int32_t>(std::min(longest, 2147483647.0));
}

void Resonators::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.updateCoefficients();
    if (channels == nullptr || frames == 0)
        return;
    // Only the channels the sections were sized for at prepare.
    std::size_t count = getChannelCount();
    // Taking the smallest section count keeps b.sections[c] in range below; channels beyond it
    // pass through unchanged.
    for (const State::Band& b : s.bands)
        count = std::min(count, b.sections.size());
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    auto* sum = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    // Without scratch memory the input is left in place and the filter states do not advance.
    if (sum == nullptr)
        return;
    for (std::size_t c = 0; c < count; ++c)
    {
        // The bands add to sum, so it must start from zero for each channel.
        std::memset(sum, 0, frames * sizeof(float));
        for (State::Band& b : s.bands)
            if (b.enable)
                runSection(b.sections[c], channels[c], sum, frames);
        // Written back only after the last band, since each band reads the unprocessed channel.
        // With every band disabled the channel becomes silent.
        std::memcpy(channels[c], sum, frames * sizeof(float));
    }
}

} // namespace zeq
