/*
 * Splits each channel into three bands, runs each band through its own compressor core and sums
 * them again. The first split yields the low band and a remainder, the second divides that
 * remainder, and the low band passes an all-pass that matches the second split's phase. Parameters
 * reach the state through getter and setter callbacks; a split frequency set there only asks for a
 * new design, which process picks up before it filters. Global mix and band mix meet in the cores
 * as a product, and a state has to be prepared or restarted before it renders.
 */
#include "engine/effects/dynamics/MultiBandComp.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

// Slots in compIds: five global ones, then eight per band, 5 + 3 x 8 = 29. Band 1's group starts
// at 5 + 8 = 13, and a BandParameter value is the offset inside the group.
constexpr std::size_t GainIn = 0, GainOut = 1, GlobalMix = 2, LowMidFreq = 3, MidHighFreq = 4, FirstBand = 5;

std::array<unsigned, 29> compIds{};

ParameterDescription<float> labelled(ParameterDescription<float> d, const String& label)
{
    d.displayName = label;
    return d;
}

void registerMultiBandCompTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    compIds[GainIn] = r.registerFloat(labelled(dynamicsFloat("GainIn", 0.0f, -30.0f, 30.0f, Decibels), String("Gain In")));
    compIds[GainOut] =
        r.registerFloat(labelled(dynamicsFloat("GainOut", 0.0f, -30.0f, 30.0f, Decibels), String("Gain Out")));
    compIds[GlobalMix] =
        r.registerFloat(labelled(dynamicsFloat("GlobalMix", 1.0f, 0.0f, 1.0f, NormalizedPercent), String("Mix")));
    const char* splitNames[2] = {"LowMidFreq", "MidHighFreq"};
    for (int s = 0; s < 2; ++s)
        compIds[LowMidFreq + static_cast<std::size_t>(s)] = r.registerFloat(labelled(
            dynamicsFloat(splitNames[s], s == 0 ? 400.0f : 800.0f, 10.0f, 22000.0f, Hertz, 7,
                          dynamicsLogMapper(10.0f, 22000.0f)),
            String("Split Freq %1").arg(s)));
    for (int b = 0; b < 3; ++b)
    {
        const std::size_t base = FirstBand + 8 * static_cast<std::size_t>(b);
        // Bands are numbered from 0 in keys and labels alike, Threshold0 to Threshold2. The
        // temporaries behind c_str live until the whole registering statement has ended.
        auto name = [b](const char* n) { return String(n).arg(b); };
        ParameterDescription<bool> solo(name("Solo%1"), false);
        solo.displayName = name("Solo %1");
        compIds[base + MultiBandComp::Solo] = r.registerBool(solo);
        compIds[base + MultiBandComp::Threshold] = r.registerFloat(
            labelled(dynamicsFloat(name("Threshold%1").c_str(), 0.0f, -130.0f, 0.0f, Decibels), name("Threshold %1")));
        compIds[base + MultiBandComp::Ratio] = r.registerFloat(
            labelled(dynamicsFloat(name("Ratio%1").c_str(), 10.0f, 1.0f, 30.0f, NoUnit), name("Ratio %1")));
        compIds[base + MultiBandComp::Attack] = r.registerFloat(labelled(
            dynamicsFloat(name("Attack%1").c_str(), 10.0f, 0.0f, 500.0f, Milliseconds, 0,
                          boost::make_shared<CurveMapper>(0.5f, 30.0f, ParameterRange<float>{0.0f, 500.0f})),
            name("Attack %1")));
        compIds[base + MultiBandComp::Release] = r.registerFloat(labelled(
            dynamicsFloat(name("Release%1").c_str(), 100.0f, 0.0f, 5000.0f, Milliseconds, 0,
                          boost::make_shared<CurveMapper>(0.5f, 100.0f, ParameterRange<float>{0.0f, 5000.0f})),
            name("Release %1")));
        compIds[base + MultiBandComp::Makeup] = r.registerFloat(
            labelled(dynamicsFloat(name("Makeup%1").c_str(), 0.0f, -30.0f, 30.0f, Decibels), name("Gain %1")));
        compIds[base + MultiBandComp::Mix] = r.registerFloat(
            labelled(dynamicsFloat(name("Mix%1").c_str(), 1.0f, 0.0f, 1.0f, NormalizedPercent), name("Mix %1")));
        ParameterDescription<bool> autoMakeup(name("AutoMakeup%1"), false);
        autoMakeup.displayName = name("Auto-Makeup %1");
        compIds[base + MultiBandComp::AutoMakeup] = r.registerBool(autoMakeup);
    }
}

using State = MultiBandComp::State;
using Crossover = MultiBandComp::ChannelCrossover;

State& of(ElementState& s)
{
    return static_cast<State&>(s);
}
const State& of(const ElementState& s)
{
    return static_cast<const State&>(s);
}

// Writes the field directly, so it suits only values that nothing else is derived from; the mixes
// and the splits go through setters of their own.
template <float State::*Field> ParameterInfo<float>* bindField(Element& e, unsigned id)
{
    return new ParameterInfo<float>(
        e, id, ParameterGetter<float>(&e, +[](void*, const ElementState& s) { return of(s).*Field; }),
        ParameterSetter<float>(&e, +[](void*, ElementState& s, float v) { of(s).*Field = v; }));
}

// Both accessors are template arguments, so the lambdas capture nothing and can become plain
// function pointers. The band set by setIndices reaches them as b.
template <float (CompressorCore::*Get)() const, void (CompressorCore::*Set)(float)>
ParameterInfo<float>* bindCore(Element& e, unsigned id, int band)
{
    auto* info = new ParameterInfo<float>(
        e, id,
        ParameterGetter<float>(
            &e, +[](void*, const ElementState& s, unsigned b) { return (of(s).cores[b].*Get)(); }),
        ParameterSetter<float>(
            &e, +[](void*, ElementState& s, unsigned b, float v) { (of(s).cores[b].*Set)(v); }));
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

} // namespace

ZEQ_PARAMETER_TABLE(MultiBandComp, &registerMultiBandCompTable);

const std::array<unsigned, 29>& MultiBandComp::ids()
{
    registerParameterTables();
    return compIds;
}

unsigned MultiBandComp::bandParameterId(int band, BandParameter parameter)
{
    // A band outside 0 .. 2 gives 0 instead of reading past the table.
    if (band < 0 || band > 2)
        return 0;
    return ids()[FirstBand + 8 * static_cast<std::size_t>(band) + static_cast<std::size_t>(parameter)];
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena)
    : ProcessingElementState(other), gainIn(other.gainIn), gainOut(other.gainOut), globalMix(other.globalMix),
      splits(other.splits),
      cores{CompressorCore(other.cores[0], arena), CompressorCore(other.cores[1], arena),
            CompressorCore(other.cores[2], arena)},
      solo(other.solo), bandMix(other.bandMix), crossovers(arena), bandCount(other.bandCount)
{
}

// The copy takes the values and the cores, but its crossovers start out empty in the arena; until
// a prepare sizes them, process finds no channels and returns.
ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const unsigned n = getBusChannelCount(0);
    crossovers.resize(n);
    for (CompressorCore& core : cores)
        core.prepare(getSampleRate(), blockSize, n);
    // Settled before the splits are read, so that a frequency set from here on asks again and is
    // not lost.
    crossoverDesign.settle();
    updateCrossover(0);
    updateCrossover(1);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy's values, crossovers as new ones and the cores as a prepare leaves them, in the
// storage the state already has.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const unsigned n = getBusChannelCount(0);
    if (crossovers.size() < n)
        return false;
    // The cores have to accept before the values are taken over. A refusal can come after earlier
    // cores have already restarted, so false does not mean the state is untouched.
    for (std::size_t b = 0; b < cores.size(); ++b)
        if (!cores[b].restartFrom(from.cores[b], getSampleRate(), n))
            return false;
    restartValuesFrom(from);
    gainIn = from.gainIn;
    gainOut = from.gainOut;
    globalMix = from.globalMix;
    for (std::size_t s = 0; s < splits.size(); ++s)
        splits[s] = from.splits[s].load();
    solo = from.solo;
    bandMix = from.bandMix;
    bandCount = from.bandCount;
    crossovers.resize(n);
    // This replaces the coefficients along with the filter memory, so both splits have to be
    // designed again below.
    crossovers.fill(Crossover{});
    crossoverDesign.settle();
    updateCrossover(0);
    updateCrossover(1);
    return true;
}

// Only the cores start over; the crossover sections keep their coefficients and what they
// remember.
void State::reset()
{
    for (CompressorCore& core : cores)
        core.reset();
}

void State::updateCrossover(int split) noexcept
{
    const double fs = getSampleRate();
    if (!(fs > 0.0) || split < 0 || split > 1)
        return;
    const double fn = static_cast<double>(splits[static_cast<std::size_t>(split)].load()) / fs;
    // At a Q of 0.5, low-pass minus high-pass of the same split is an all-pass, so the bands add
    // up flat in level. process relies on this when it inverts the high-pass outputs; another Q
    // would leave a bump or a dip around the split.
    const BiquadCoeffs lp = BiquadCoeffs::makeLowPass(fn, 0.5);
    const BiquadCoeffs hp = BiquadCoeffs::makeHighPass(fn, 0.5);
    for (Crossover& c : crossovers)
    {
        c.sections[split == 0 ? Crossover::LowPass0 : Crossover::LowPass1].setCoefficients(lp);
        c.sections[split == 0 ? Crossover::HighPass0 : Crossover::HighPass1].setCoefficients(hp);
        // The low band does not pass the second split, so it gets the same two filters combined
        // into an all-pass. They are sections of their own because each filter keeps its own
        // memory.
        if (split == 1)
        {
            c.sections[Crossover::AllPassLow].setCoefficients(lp);
            c.sections[Crossover::AllPassHigh].setCoefficients(hp);
        }
    }
}

void State::setSplit(int split, float hz) noexcept
{
    // The sections are the audio thread's: a design written beside its render tears them.
    splits[static_cast<std::size_t>(split)] = hz;
    // Asked after the store, so that whoever takes the request reads the new frequency.
    crossoverDesign.ask();
}

// Both mix setters form the product from the two stored factors, so the order of their calls does
// not matter. Global 0.5 and band 0.8 give the core 0.4; writing globalMix or bandMix alone would
// leave the cores at the old product.
void State::setGlobalMix(float mix) noexcept
{
    globalMix = mix;
    for (std::size_t b = 0; b < 3; ++b)
        cores[b].setMix(mix * bandMix[b]);
}

void State::setBandMix(int band, float mix) noexcept
{
    bandMix[static_cast<std::size_t>(band)] = mix;
    cores[static_cast<std::size_t>(band)].setMix(mix * globalMix);
}

// ----- element -----------------------------------------------------------------------------------------

MultiBandComp::MultiBandComp(const String& name) : BasicProcessingElement(String("ThreeBandComp"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("3 Band Compressor"));
    const std::array<unsigned, 29>& t = ids();
    std::vector<ParameterInfo<float>*> floats{
        bindField<&State::gainIn>(*this, t[GainIn]),
        bindField<&State::gainOut>(*this, t[GainOut]),
        new ParameterInfo<float>(
            *this, t[GlobalMix],
            ParameterGetter<float>(this, +[](void*, const ElementState& s) { return of(s).globalMix; }),
            ParameterSetter<float>(this, +[](void*, ElementState& s, float v) { of(s).setGlobalMix(v); })),
    };
    for (int split = 0; split < 2; ++split)
    {
        auto* info = new ParameterInfo<float>(
            *this, t[LowMidFreq + static_cast<std::size_t>(split)],
            ParameterGetter<float>(this, +[](void*, const ElementState& s, unsigned k) { return of(s).splits[k].load(); }),
            ParameterSetter<float>(
                this, +[](void*, ElementState& s, unsigned k, float v) { of(s).setSplit(static_cast<int>(k), v); }));
        info->setIndices(1, static_cast<std::uint16_t>(split));
        floats.push_back(info);
    }
    std::vector<ParameterInfo<bool>*> bools;
    // Threshold, ratio, attack, release, make-up and auto make-up live in the band's core, solo
    // and band mix in the state. The band mix is set through setBandMix so that the core receives
    // the product with the global mix.
    for (int b = 0; b < 3; ++b)
    {
        auto* solo = new ParameterInfo<bool>(
            *this, bandParameterId(b, Solo),
            ParameterGetter<bool>(this, +[](void*, const ElementState& s, unsigned k) { return of(s).solo[k]; }),
            ParameterSetter<bool>(this, +[](void*, ElementState& s, unsigned k, bool v) { of(s).solo[k] = v; }));
        solo->setIndices(1, static_cast<std::uint16_t>(b));
        bools.push_back(solo);
        auto* autoMakeup = new ParameterInfo<bool>(
            *this, bandParameterId(b, AutoMakeup),
            ParameterGetter<bool>(
                this, +[](void*, const ElementState& s, unsigned k) { return of(s).cores[k].getAutoMakeup(); }),
            ParameterSetter<bool>(
                this, +[](void*, ElementState& s, unsigned k, bool v) { of(s).cores[k].setAutoMakeup(v); }));
        autoMakeup->setIndices(1, static_cast<std::uint16_t>(b));
        bools.push_back(autoMakeup);
        floats.push_back(bindCore<&CompressorCore::getThreshold, &CompressorCore::setThreshold>(
            *this, bandParameterId(b, Threshold), b));
        floats.push_back(
            bindCore<&CompressorCore::getRatio, &CompressorCore::setRatio>(*this, bandParameterId(b, Ratio), b));
        floats.push_back(
            bindCore<&CompressorCore::getAttack, &CompressorCore::setAttack>(*this, bandParameterId(b, Attack), b));
        floats.push_back(bindCore<&CompressorCore::getRelease, &CompressorCore::setRelease>(
            *this, bandParameterId(b, Release), b));
        floats.push_back(
            bindCore<&CompressorCore::getMakeup, &CompressorCore::setMakeup>(*this, bandParameterId(b, Makeup), b));
        auto* mix = new ParameterInfo<float>(
            *this, bandParameterId(b, Mix),
            ParameterGetter<float>(this, +[](void*, const ElementState& s, unsigned k) { return of(s).bandMix[k]; }),
            ParameterSetter<float>(
                this, +[](void*, ElementState& s, unsigned k, float v) { of(s).setBandMix(static_cast<int>(k), v); }));
        mix->setIndices(1, static_cast<std::uint16_t>(b));
        floats.push_back(mix);
    }
    // The key equals the type name handed to the base constructor, which differs from the class
    // name.
    registerParameters(String("ThreeBandComp"), &floats, &bools, nullptr, nullptr);
}

MultiBandComp::~MultiBandComp()
{
    emitDestroyed();
}

unsigned MultiBandComp::toParameterId(unsigned index) const
{
    // The whole table serves as the alias list, so the slot order also fixes which generic index
    // reaches which parameter; reordering the slots would redirect them.
    return mapGenericAlias(index, ids());
}

bool MultiBandComp::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Version -1 selects the older attribute names. Their bands count from 0 too, as in
    // CompThres0; solo, auto make-up and the mixes have no entry in this list.
    if (version == -1)
    {
        readLegacyFloat(*this, node, "Band1_2", ids()[LowMidFreq]);
        readLegacyFloat(*this, node, "Band2_3", ids()[MidHighFreq]);
        const struct
        {
            const char* attribute;
            BandParameter parameter;
        } legacy[] = {{"CompThres%1", Threshold},
                      {"CompRatio%1", Ratio},
                      {"CompAttack%1", Attack},
                      {"CompRelease%1", Release},
                      {"CompMakeUp%1", Makeup}};
        for (int b = 0; b < 3; ++b)
            for (const auto& l : legacy)
                readLegacyFloat(*this, node, String(l.attribute).arg(b).c_str(), bandParameterId(b, l.parameter));
    }
    return true;
}

std::int32_t MultiBandComp::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void MultiBandComp::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                            float** channels, bool&)
{
    State& s = of(state);
    // The design is done here, on the thread that filters, and for both splits, since the request
    // does not say which one changed. It precedes the early return, so a request is also met in a
    // block without audio.
    if (s.crossoverDesign.take())
    {
        s.updateCrossover(0);
        s.updateCrossover(1);
    }
    // Bounded by the crossovers, which are empty before the first prepare; count is then 0 and the
    // block passes unchanged.
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(getChannelCount(), s.crossovers.size()));
    if (channels == nullptr || count == 0 || frames == 0)
        return;
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    auto** band1 = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    auto** band2 = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    auto* scratch = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (band1 == nullptr || band2 == nullptr || scratch == nullptr)
        return;
    // All memory is obtained before the audio is touched, so a failed allocation leaves the block
    // as it came in, with no band half processed.
    for (std::uint32_t c = 0; c < count; ++c)
    {
        band1[c] = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        band2[c] = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        if (band1[c] == nullptr || band2[c] == nullptr)
            return;
    }

    const float inGain = dbToGain(s.gainIn);
    for (std::uint32_t c = 0; c < count; ++c)
        vecScale(frames, channels[c], inGain);

    for (std::uint32_t c = 0; c < count; ++c)
    {
        auto& x = s.crossovers[c].sections;
        // The copy comes first because the low-pass then overwrites the channel in place.
        // Afterwards the channel holds the low band and band1 everything above it, inverted.
        std::memcpy(band1[c], channels[c], frames * sizeof(float));
        x[Crossover::HighPass0].process(band1[c], frames);
        vecScale(frames, band1[c], -1.0f);
        x[Crossover::LowPass0].process(channels[c], frames);
    }
    s.cores[0].process(frames, channels, count);
    for (std::uint32_t c = 0; c < count; ++c)
    {
        auto& x = s.crossovers[c].sections;
        // band1 arrives inverted, and the second high-pass is inverted once more, so band2 is
        // upright while band1 stays inverted. With idle cores their sum is the inverted upper part
        // after split 1's all-pass, which fits the low band once that has passed the same
        // all-pass.
        std::memcpy(band2[c], band1[c], frames * sizeof(float));
        x[Crossover::HighPass1].process(band2[c], frames);
        vecScale(frames, band2[c], -1.0f);
        x[Crossover::LowPass1].process(band1[c], frames);
    }
    s.cores[1].process(frames, band1, count);
    s.cores[2].process(frames, band2, count);

    // Without a solo all three bands are heard; with several, the soloed ones add up. The cores
    // have run by now in either case, so a band returning from a solo has not missed any audio.
    const bool anySolo = s.solo[0] || s.solo[1] || s.solo[2];
    for (std::uint32_t c = 0; c < count; ++c)
    {
        auto& x = s.crossovers[c].sections;
        float* out = channels[c];
        // Zeros instead of a skip: the all-pass sections below keep running, so their memory fades
        // out rather than holding old audio.
        if (anySolo && !s.solo[0])
            std::fill(out, out + frames, 0.0f);
        // Both filters need the same input and the first overwrites out in place, hence the copy.
        // Subtracting the high-pass from the low-pass gives split 1's all-pass.
        std::memcpy(scratch, out, frames * sizeof(float));
        x[Crossover::AllPassLow].process(out, frames);
        x[Crossover::AllPassHigh].process(scratch, frames);
        for (unsigned i = 0; i < frames; ++i)
            out[i] -= scratch[i];
        if (!anySolo || s.solo[1])
            for (unsigned i = 0; i < frames; ++i)
                out[i] += band1[c][i];
        if (!anySolo || s.solo[2])
            for (unsigned i = 0; i < frames; ++i)
                out[i] += band2[c][i];
    }

    // The dry share has the input gain divided out again, and the wet share gets the output gain.
    // With inGain = 2, GainOut 0 dB and a mix of 0.5 this is 0.5 / 2 + 0.5 = 0.75. A mix of 0
    // gives 1 / inGain, which cancels the scaling done at the start.
    const float outGain = (1.0f - s.globalMix) / inGain + dbToGain(s.gainOut) * s.globalMix;
    for (std::uint32_t c = 0; c < count; ++c)
        vecScale(frames, channels[c], outGain);
}

} // namespace zeq
