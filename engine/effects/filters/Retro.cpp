/*
 * Filters the channel buffers in place through four resonant stages and keeps the coefficients in
 * step with the controls. The bindings made in the constructor write the controls into a
 * RetroState and mark it dirty; process first has updateCoefficients turn the values into c, d and
 * k, then runs the processChannel instance for the current mode on each channel. The stage outputs
 * stay in the state between blocks, so a block continues where the last one ended. prepare has to
 * size the lists first, as process renders no more channels than they hold.
 */
#include "engine/effects/filters/Retro.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned modeParameterId = 0;

void registerRetroTable()
{
    ParameterDescription<int> d(String("Mode"), RetroState::LowPass, ParameterRange<int>{0, 2}, NoUnit,
                                namedListStyle);
    d.formatter = [](const ParameterOwner*, int v) { return Retro::modeToText(v); };
    modeParameterId = ParameterRegistry::instance().registerInt(d);
}

using State = RetroState;

// Mode is a template argument, so the output is chosen once per instance and not for each sample.
// The state is worked on in locals and written back after the loop.
template <std::int32_t Mode>
void processChannel(State& s, std::size_t ch, float* buffer, unsigned frames) noexcept
{
    const double c = s.c, d = s.d, k = s.k;
    double tp = s.tp[ch], s1 = s.s1[ch], s2 = s.s2[ch], s3 = s.s3[ch], s4 = s.s4[ch];
    for (unsigned i = 0; i < frames; ++i)
    {
        const double x = std::clamp(static_cast<double>(buffer[i]), -1.0, 1.0);
        // The feedback takes the last stage's output of the previous sample, so no equation has to
        // be solved for the current one.
        const double t = x - k * s4;
        // A stage's previous input is the previous output of the stage before it, so only the
        // first one needs tp. As c is 2d - 1, a steady t settles at n1 = t, a gain of 1 at zero
        // frequency.
        const double n1 = (t + tp) * d - s1 * c;
        const double n2 = (s1 + n1) * d - s2 * c;
        const double n3 = (s2 + n2) * d - s3 * c;
        const double v = (s3 + n3) * d - s4 * c;
        // The bent value is what s4 keeps, so the curve acts inside the resonance loop and not
        // only on the output. v = 1 gives about 0.8333.
        const double n4 = v - v * v * v * 0.166667;
        tp = t;
        s1 = n1;
        s2 = n2;
        s3 = n3;
        s4 = n4;
        // High-pass subtracts from t, the input after the feedback, not from x.
        const double out = Mode == State::LowPass ? n4 : Mode == State::HighPass ? t - n4 : 3.0 * (n3 - n4);
        buffer[i] = static_cast<float>(out);
    }
    s.tp[ch] = tp;
    s.s1[ch] = s1;
    s.s2[ch] = s2;
    s.s3[ch] = s3;
    s.s4[ch] = s4;
}

} // namespace

ZEQ_PARAMETER_TABLE(Retro, &registerRetroTable);

// ----- state -------------------------------------------------------------------------------------------

RetroState::RetroState(const RetroState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), cutoff(other.cutoff), resonance(other.resonance), mode(other.mode),
      keyTracking(other.keyTracking), note(other.note), c(other.c), d(other.d), k(other.k), tp(arena), s1(arena),
      s2(arena), s3(arena), s4(arena)
{
}

ElementState* RetroState::clone(ScratchArena& arena) const
{
    // dirty is not among the copied fields and starts true, so the clone's first update computes
    // its coefficients again.
    return new (arena) RetroState(*this, &arena);
}

void RetroState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::size_t count = getBusChannelCount(0);
    for (ArenaVector<double>* v : {&tp, &s1, &s2, &s3, &s4})
        v->resize(count);
    reset();
    // updateCoefficients returns at once unless dirty is set, and a new rate changes the
    // coefficients even when no control moved.
    dirty = true;
    updateCoefficients();
}

bool RetroState::restartable() const
{
    // A derived state could hold fields that restartFrom does not copy, so only the exact type
    // qualifies.
    return typeid(*this) == typeid(RetroState);
}

bool RetroState::restartFrom(const ElementState& prototype)
{
    // The sizes are checked before anything is written, so a false return leaves this state as it
    // was.
    const std::size_t count = getBusChannelCount(0);
    for (const ArenaVector<double>* v : {&tp, &s1, &s2, &s3, &s4})
        if (v->size() != count)
            return false;
    const auto& from = static_cast<const RetroState&>(prototype);
    restartValuesFrom(from);
    cutoff = from.cutoff;
    resonance = from.resonance;
    mode = from.mode;
    keyTracking = from.keyTracking;
    note = from.note;
    c = from.c;
    d = from.d;
    k = from.k;
    reset();
    dirty = true;
    updateCoefficients();
    return true;
}

void RetroState::reset()
{
    for (ArenaVector<double>* v : {&tp, &s1, &s2, &s3, &s4})
        v->fill(0.0);
}

void RetroState::updateCoefficients() noexcept
{
    if (!dirty)
        return;
    const float rate = getSampleRate();
    // Without a positive rate dirty stays set and the next call tries again. The negated test
    // catches NaN as well.
    if (!(rate > 0.0f))
        return;
    const float fk = keyTrackedFrequency(cutoff, note, keyTracking);
    float f = (1.78f / rate) * fk;
    // The cap of 0.5 is reached at about 0.281 of the rate, near 13.5 kHz at 48 kHz.
    f = f < 0.0f ? 0.0f : std::min(f, 0.5f);
    dirty = false;
    const double fd = f;
    const double g = 1.0 - fd;
    // 1000 Hz at 48 kHz gives f = 0.0371, d = 0.0657 and c = -0.869. At f = 0, d is 0 and c is -1,
    // so the first three stages hold their values; at the cap d is 0.7 and c is 0.4.
    d = fd * 0.8 * g + fd;
    c = 2.0 * d - 1.0;
    // The factor falls from 3.8 at f = 0 to 1.475 at f = 0.5, so a resonance of 1 gives a k from
    // 3.61 down to about 1.40.
    k = static_cast<double>(static_cast<float>(0.95 * static_cast<double>(resonance))) *
        ((5.6 * g * g + fd) * g * 0.5 + 1.0);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Retro::modeId()
{
    // The id is 0 until registerRetroTable has run, so the registration comes before the read.
    registerParameterTables();
    return modeParameterId;
}

String Retro::modeToText(int mode)
{
    static const char* const names[] = {"LP", "HP", "BP"};
    return mode >= 0 && mode < 3 ? String(names[mode]) : String::number(mode);
}

Retro::Retro(const String& name) : KeyTrackedFilter(String("Retro"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Analog Filter"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::cutoff, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::resonance, &State::dirty>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::mode, &State::dirty>(*this, modeId())};
    registerParameters(String("Retro"), &floats, nullptr, &ints, nullptr);
    aliases = {modeId(), filterFreqId(), filterQId(), filterKeyTrackingId()};
}

Retro::~Retro()
{
    emitDestroyed();
}

bool Retro::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Set as stored, without limiting: an older file's mode outside the list renders nothing.
    if (version == -1)
        if (const std::optional<int> mode = parseXmlInt(node.Attribute("RetroMode")))
            setIntParameter(modeId(), *mode);
    applyLegacyFrequency(*this, node, version);
    return true;
}

std::int32_t Retro::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void Retro::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    s.updateCoefficients();
    if (channels == nullptr)
        return;
    // The five lists are sized together, so the size of s4 stands for all of them. Before prepare
    // it is 0 and no channel is touched.
    const std::size_t count = std::min<std::size_t>(s.s4.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        switch (s.mode)
        {
        case State::LowPass: processChannel<State::LowPass>(s, c, channels[c], frames); break;
        case State::HighPass: processChannel<State::HighPass>(s, c, channels[c], frames); break;
        case State::BandPass: processChannel<State::BandPass>(s, c, channels[c], frames); break;
        // A mode outside the list leaves the buffer and the stage values as they are.
        default: break;
        }
    }
}

} // namespace zeq
