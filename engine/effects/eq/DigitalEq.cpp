/*
 * Runs audio through sixteen filter bands in series, optionally on mid and side in place of left
 * and right. Parameter setters write into State and mark the affected bands dirty; process
 * redesigns a dirty band when it next reaches it, then filters the channels that band addresses.
 * Section coefficients live once per band in its design, while histories are kept per channel. The
 * registry ids sit in one flat array, so the order of registration, the BandField enum and the
 * offsets used in the constructor have to agree.
 */
#include "engine/effects/eq/DigitalEq.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/dsp/core/ChannelLayouts.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/filterparams/FilterParameters.h"
#include "engine/effects/eq/DigitalFilter.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

using State = DigitalEq::State;
using Band = DigitalEq::Band;

// Zero until registerDigitalEqTable has filled it; go through parameterIds, which registers the
// tables first.
std::array<unsigned, DigitalEq::parameterCount> ids{};

// Offsets of a band's nine ids within its group. The order has to match the registerX calls in the
// band loop below, or parameters get bound to the wrong fields.
enum BandField : unsigned
{
    FieldEnabled,
    FieldVisible,
    FieldType,
    FieldSlope,
    FieldChannels,
    FieldFreq,
    FieldQ,
    FieldGain,
    FieldBandwidth
};

String octaveText(float v)
{
    return String("%1 Oct").argFloat(v, 2);
}

// Sets the internal and the shown name alike. Callers wanting a spaced label overwrite displayName
// afterwards, so Slope3 is shown as Slope 3.
ParameterDescription<int> namedInt(const String& name, int defaultValue, std::initializer_list<const char*> names)
{
    ParameterDescription<int> d = makeNamedListDescription("", defaultValue, names);
    d.name = name;
    d.displayName = name;
    d.displayOption = 0;
    return d;
}

// A null label keeps the display name the description was constructed with. A logarithmic mapping
// needs a range above zero; the two parameters that ask for it start at 10 and 0.0176777.
ParameterDescription<float> plainFloat(const String& name, const char* label, float def, float lo, float hi,
                                       ParameterUnit unit, std::int32_t option = 0, bool logarithmic = false)
{
    const ParameterRange<float> range{lo, hi};
    ParameterDescription<float> d(name, def, range, unit, option,
                                  logarithmic ? boost::make_shared<LogMapper>(range, 0.0) : boost::shared_ptr<ParameterMapper>());
    if (label != nullptr)
        d.displayName = String(label);
    return d;
}

void registerDigitalEqTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // Running position in ids: the five global parameters take 0 to 4, then nine follow for each
    // band. A parameter inserted here moves everything behind it.
    std::size_t k = 0;
    ParameterDescription<int> mode = namedInt(String("StereoMode"), 0, {"L / R", "M / S"});
    mode.displayName = String("Stereo Mode");
    ids[k++] = r.registerInt(mode);
    ParameterDescription<float> transpose = plainFloat(String("Transpose"), nullptr, 0.0f, -10.0f, 10.0f, NoUnit);
    transpose.formatter = [](const ParameterOwner*, float v) { return octaveText(v); };
    ids[k++] = r.registerFloat(transpose);
    ids[k++] = r.registerFloat(plainFloat(String("KeyTracking"), nullptr, 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids[k++] = r.registerFloat(plainFloat(String("OverallGain"), "Overall Gain", 0.0f, -30.0f, 30.0f, Decibels));
    ids[k++] = r.registerFloat(plainFloat(String("GainScale"), "Gain Scale", 1.0f, -2.0f, 2.0f, NormalizedPercent));
    // Names count bands from 1, whereas the bindings and State::bands count from 0: Freq1 belongs
    // to bands[0].
    for (unsigned n = 1; n <= DigitalEq::bandCount; ++n)
    {
        auto named = [n](const char* format) { return String(format).argUInt(n, 10, 0); };
        ParameterDescription<bool> enabled(named("Enabled%1"), true);
        enabled.displayName = named("Enabled %1");
        ids[k++] = r.registerBool(enabled);
        ParameterDescription<bool> visible(named("Visible%1"), true);
        visible.displayName = named("Visible %1");
        visible.flags |= Undocumented;
        ids[k++] = r.registerBool(visible);
        ParameterDescription<int> type = namedInt(named("Type%1"), 0, {"Low Pass", "High Pass", "Band Pass", "Notch",
                                                                       "Low Shelf", "High Shelf", "Peak"});
        type.displayName = named("Type %1");
        ids[k++] = r.registerInt(type);
        ParameterDescription<int> slope =
            namedInt(named("Slope%1"), 1, {"6 dB", "12 dB", "18 dB", "24 dB", "36 dB", "48 dB", "72 dB", "96 dB"});
        slope.displayName = named("Slope %1");
        ids[k++] = r.registerInt(slope);
        ParameterDescription<int> channels(named("Channels%1"), 0, ParameterRange<int>{0, 2}, NoUnit, 0);
        channels.displayName = named("Channels %1");
        channels.formatter = [](const ParameterOwner* owner, int v)
        {
            // The cast yields null both for a missing owner and for another kind of owner; the
            // text then does without the channel layout.
            if (const auto* eq = dynamic_cast<const DigitalEq*>(owner))
                return eq->channelsText(v);
            return v == 0 ? String("All") : String::number(v);
        };
        ids[k++] = r.registerInt(channels);
        ParameterDescription<float> freq = plainFloat(named("Freq%1"), nullptr, 1000.0f, 10.0f, 22000.0f, Hertz, 7, true);
        freq.displayName = named("Freq %1");
        freq.formatter = &formatFrequency;
        freq.parser = &parseFrequency;
        ids[k++] = r.registerFloat(freq);
        ParameterDescription<float> q = plainFloat(named("Q%1"), nullptr, 0.70710677f, 0.0176777f, 28.2843f, NoUnit, 7, true);
        ParameterDescription<float> gain = plainFloat(named("Gain%1"), nullptr, 0.0f, -30.0f, 30.0f, Decibels);
        ParameterDescription<float> width = plainFloat(named("Bandwidth%1"), nullptr, 1.0f, 0.01f, 10.0f, NoUnit);
        width.formatter = [](const ParameterOwner*, float v) { return octaveText(v); };
        q.displayName = named("Q %1");
        gain.displayName = named("Gain %1");
        width.displayName = named("Bandwidth %1");
        ids[k++] = r.registerFloat(q);
        ids[k++] = r.registerFloat(gain);
        ids[k++] = r.registerFloat(width);
    }
}

// Per-band bindings: the stored index is the band.
template <typename T, T Band::*Field, bool Dirty> T getBand(void*, const ElementState& state, unsigned band)
{
    return static_cast<const State&>(state).bands[band].*Field;
}

// The value is stored first, then the band is marked for redesign. Dirty is a template argument,
// so a field that doesn't enter the filter, such as visible, can be bound without causing a
// redesign.
template <typename T, T Band::*Field, bool Dirty> void setBand(void*, ElementState& state, unsigned band, ParameterArg<T> v)
{
    Band& b = static_cast<State&>(state).bands[band];
    b.*Field = v;
    if (Dirty)
        b.dirty = true;
}

template <typename T, T Band::*Field, bool Dirty = true> ParameterInfo<T>* bindBand(Element& e, unsigned id, unsigned band)
{
    auto* info = new ParameterInfo<T>(e, id, ParameterGetter<T>(&e, &getBand<T, Field, Dirty>),
                                      ParameterSetter<T>(&e, &setBand<T, Field, Dirty>));
    // The same getter and setter functions serve all sixteen bands; this index is what they
    // receive as their band argument and use to pick the record.
    info->setIndices(1, static_cast<std::uint16_t>(band));
    return info;
}

void markAllBandsDirty(State& s)
{
    s.markAllBandsDirty();
}

// dirtiesBands is true for values that enter a band's design: Transpose, KeyTracking and
// GainScale. StereoMode and OverallGain are read afresh in every process call and need no
// redesign.
template <typename T, T State::*Field> ParameterInfo<T>* bindGlobal(Element& e, unsigned id, bool dirtiesBands)
{
    if (!dirtiesBands)
        return bindStateField<State, T, Field>(e, id);
    return bindStateFieldThen<T, Field, &markAllBandsDirty>(e, id);
}

// One second-order section with its coefficients in double precision over a float buffer.
void runSection(const BiquadCoeffs& c, std::array<double, 2>& h, float* x, unsigned n) noexcept
{
    // Transposed direct form II with the two memories held in locals during the loop.
    double s1 = h[0], s2 = h[1];
    for (unsigned i = 0; i < n; ++i)
    {
        const double in = x[i];
        const double y = c.b0 * in + s1;
        // s1 takes the old s2, so it has to be updated before s2 is overwritten. With b0 = b1 =
        // 0.5 and the rest zero, an input of 1, 0 gives 0.5, 0.5: the second value is what s1
        // carried over.
        s1 = c.b1 * in + s2 - c.a1 * y;
        s2 = c.b2 * in - c.a2 * y;
        x[i] = static_cast<float>(y);
    }
    // Stored back so the next block continues the same signal without a jump.
    h[0] = s1;
    h[1] = s2;
}

} // namespace

ZEQ_PARAMETER_TABLE(DigitalEq, &registerDigitalEqTable);

// ----- state -------------------------------------------------------------------------------------------

void DigitalEq::Channel::reset() noexcept
{
    histories = {};
    for (OnePoleSection& f : firstOrder)
        f.reset();
}

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), stereoMode(other.stereoMode), transpose(other.transpose),
      keyTracking(other.keyTracking), note(other.note), overallGain(other.overallGain), gainScale(other.gainScale),
      channels(arena), bands(other.bands)
{
}

// The clone has no channels yet, so process would leave audio untouched until prepare has sized
// them. Its channel storage comes from the same arena as the object.
ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool State::restartFrom(const ElementState& prototype)
{
    // Builds the state anew at its own address with the copy constructor that clone uses, so a
    // field added to that constructor is covered by both paths.
    return restartKeepingRecords<&State::channels>(
        *this, getBusChannelCount(0),
        [&prototype](State* where)
        { return std::construct_at(where, static_cast<const State&>(prototype), nullptr); });
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    channels.resize(getBusChannelCount(0));
    reset();
    // Bands copied from another state may be clean already while the channels are new. Marking
    // them dirty makes process hand the first-order coefficients to each channel again.
    markAllBandsDirty();
}

// Touches channel memories alone; parameter values, designs and dirty flags stay.
void State::reset()
{
    for (DigitalEq::Channel& c : channels)
        c.reset();
}

void State::markAllBandsDirty() noexcept
{
    for (Band& b : bands)
        b.dirty = true;
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, DigitalEq::parameterCount>& DigitalEq::parameterIds()
{
    // Has to come before ids is returned, since the constructor copies these values into its
    // bindings.
    registerParameterTables();
    return ids;
}

DigitalEq::DigitalEq(const String& name) : BasicProcessingElement(String("DigitalEq"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Digital Eq"));
    const auto& p = parameterIds();
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
    ints.push_back(bindGlobal<std::int32_t, &State::stereoMode>(*this, p[0], false));
    floats.push_back(bindGlobal<float, &State::transpose>(*this, p[1], true));
    floats.push_back(bindGlobal<float, &State::keyTracking>(*this, p[2], true));
    floats.push_back(bindGlobal<float, &State::overallGain>(*this, p[3], false));
    floats.push_back(bindGlobal<float, &State::gainScale>(*this, p[4], true));
    for (unsigned b = 0; b < bandCount; ++b)
    {
        // Five globals come first, then groups of nine. For b = 2 the group starts at 5 + 18 = 23,
        // and its frequency id is p[23 + 5] = p[28].
        const unsigned* band = &p[5 + 9 * b];
        bools.push_back(bindBand<bool, &Band::enabled>(*this, band[FieldEnabled], b));
        // Visible plays no part in process, hence the binding without the dirty mark.
        bools.push_back(bindBand<bool, &Band::visible, false>(*this, band[FieldVisible], b));
        ints.push_back(bindBand<std::int32_t, &Band::type>(*this, band[FieldType], b));
        ints.push_back(bindBand<std::int32_t, &Band::slope>(*this, band[FieldSlope], b));
        ints.push_back(bindBand<std::int32_t, &Band::channels>(*this, band[FieldChannels], b));
        floats.push_back(bindBand<float, &Band::freq>(*this, band[FieldFreq], b));
        floats.push_back(bindBand<float, &Band::q>(*this, band[FieldQ], b));
        floats.push_back(bindBand<float, &Band::gain>(*this, band[FieldGain], b));
        floats.push_back(bindBand<float, &Band::bandwidth>(*this, band[FieldBandwidth], b));
    }
    registerParameters(String("DigitalEq"), &floats, &bools, &ints, nullptr);
}

DigitalEq::~DigitalEq()
{
    emitDestroyed();
}

unsigned DigitalEq::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, ids);
}

void DigitalEq::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    if (ProcessingElementState* state = renderStateFor(context))
        static_cast<State&>(*state).note = static_cast<float>(event.data1);
}

void DigitalEq::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    if (ProcessingElementState* state = renderStateFor(context))
        static_cast<State&>(*state).note = static_cast<float>(event.data1);
}

std::int32_t DigitalEq::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

String DigitalEq::channelsText(int value) const
{
    const auto* s = static_cast<const State*>(getPrototypeState());
    // An element with no channels yet is described as stereo.
    const std::uint32_t count = getChannelCount() == 0 ? 2u : getChannelCount();
    // On a two-channel element in M / S mode the choices name the encoded signals, because process
    // picks the channel after encoding.
    if (s != nullptr && s->stereoMode == 1 && count == 2)
    {
        static const char* const names[] = {"All", "Middle", "Side"};
        return value >= 0 && value <= 2 ? String(names[value]) : String::number(value);
    }
    if (value == 0)
        return String("All");
    // The negative test comes first, since the cast would turn -1 into a huge unsigned number.
    if (value < 0 || static_cast<std::uint32_t>(value) > count)
        return String::number(value);
    // Values count from 1 because 0 means all channels; speakers count from 0. Value 3 therefore
    // asks for speaker 2.
    return String(channelLayoutSpeakerName(static_cast<std::int32_t>(count), static_cast<std::uint32_t>(value - 1), false));
}

// Works without a scratch buffer, so the order matters. left becomes M = (L + R) * 0.7071 first;
// right is then scaled to -1.4142 R, and adding M leaves (L - R) * 0.7071. For L = R = 1, left
// ends at 1.4142 and right at 0.
void DigitalEq::encodeMidSide(float* left, float* right, unsigned frames) noexcept
{
    vecAdd(frames, right, left);
    vecScale(frames, left, 0.70710677f);
    vecScale(frames, right, -1.4142135f);
    vecAdd(frames, left, right);
}

// Transpose counts in octaves, and the note moves the band by its distance from 60 times
// KeyTracking. Note 72 at full tracking with Transpose 0 gives m = 2, so a 1000 Hz band at 48000
// Hz returns 2000 / 48000 = 0.0417. The cap holds high settings at the limit DigitalFilter uses
// too.
double DigitalEq::bandFrequency(const State& s, const Band& band, float sampleRate) noexcept
{
    const float m = std::exp2((s.note - 60.0f) * s.keyTracking / 12.0f + s.transpose);
    return std::min(static_cast<double>(m * band.freq / sampleRate), DigitalFilter::highestNormalisedFrequency);
}

void DigitalEq::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    if (buffers == nullptr)
        return;
    // Channels the state was not prepared for pass unchanged.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(s.channels.size(), getChannelCount()));
    const float fs = getSampleRate();
    // Encoding needs exactly two channels both on the element and in the prepared state. The
    // result is kept in a local so that encoding and decoding are done as a pair.
    const bool midSide = count == 2 && getChannelCount() == 2 && s.stereoMode != 0;
    if (midSide)
        encodeMidSide(buffers[0], buffers[1], frames);
    for (std::size_t k = 0; k < bandCount; ++k)
    {
        Band& band = s.bands[k];
        // A disabled band keeps its dirty flag, so changes made while it is off are designed once
        // it is enabled again.
        if (!band.enabled)
            continue;
        // Without a positive rate no frequency can be normalised; the flag then stays set for a
        // later call.
        if (band.dirty && fs > 0.0f)
        {
            // GainScale multiplies decibels: a band at 6 dB with a scale of -0.5 is designed at -3
            // dB, turning a boost into a cut.
            DigitalFilterDesign::design(band.design, band.type, DigitalFilter::orderOfSlope(band.slope),
                                        bandFrequency(s, band, fs), band.gain * s.gainScale, band.q, band.bandwidth);
            // First-order sections hold their own coefficients, so every channel gets a copy,
            // including those the band currently skips. Second-order sections read the shared
            // design directly.
            for (unsigned i = 0; i < count; ++i)
                if (band.design.hasFirstOrder)
                    s.channels[i].firstOrder[k].setCoefficients(band.design.firstOrder);
            band.dirty = false;
        }
        for (unsigned i = 0; i < count; ++i)
        {
            // Channel numbers count from 1 here, and 0 means all. In mid/side mode 1 selects mid
            // and 2 selects side.
            if (band.channels != 0 && band.channels != static_cast<std::int32_t>(i + 1))
                continue;
            DigitalEq::Channel& c = s.channels[i];
            float* x = buffers[i];
            // Histories are one flat array with maxSections slots reserved for each band, so a
            // band that changes its section count doesn't shift the memories of the others.
            for (std::size_t j = 0; j < band.design.size(); ++j)
                runSection(band.design[j], c.histories[k * DigitalFilterDesign::maxSections + j], x, frames);
            if (band.design.hasFirstOrder)
                c.firstOrder[k].process(x, frames);
        }
    }
    // The scale applies to the decibel value, so -6 dB at a scale of 0.5 becomes -3 dB, and a
    // scale of 0 gives unity gain.
    const float gain = dbToGain(s.gainScale * s.overallGain);
    for (unsigned i = 0; i < count; ++i)
        vecScale(frames, buffers[i], gain);
    // The transform is its own inverse, so the same call restores left and right. It has to follow
    // the last band, as bands may treat mid and side differently.
    if (midSide)
        encodeMidSide(buffers[0], buffers[1], frames);
}

} // namespace zeq
