/*
 * Adds two swept, linearly interpolated delay voices to each channel's dry signal. A state holds
 * two delay lines and two LFOs per channel: prepare makes them, restartFrom reuses them while the
 * rate and channel count still match, and clone shares them with its source until it is prepared
 * itself. For each block, process first turns the current speed into LFO increments through
 * runLfos, then reads each line before writing the input to it. Silent blocks advance the LFOs and
 * leave the lines as they are.
 */
#include "engine/effects/modulation/Chorus.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled by registerChorusTable; the constructor registers the tables before it reads these ids. A
// local float in process has the same name and hides them there.
SweepIds sweep;

void registerChorusTable()
{
    sweep.speed = registerSweepSpeed();
    sweep.delayTime = registerSweepDelayTime(0.01f);
    sweep.depth = registerSweepDepth(0.38f);
    sweep.mix = registerSweepMix();
}

// Blends the sample at the whole part of the read position with its successor, weighted by the
// fraction: position 10.25 gives a + (b - a) x 0.25 from samples 10 and 11.
float readLinear(SimpleDelayLine& line, float delay) noexcept
{
    const std::int32_t length = line.length;
    const double p = sweptReadPosition(line, delay);
    const std::int32_t n = static_cast<std::int32_t>(p);
    const float frac = static_cast<float>(p) - static_cast<float>(n);
    // The line is a ring, so the last sample's successor is sample 0.
    const std::int32_t m = n + 1 < length ? n + 1 : 0;
    // A restarted line reads silence where it was not written since.
    const float a = line.isWhole() ? line.buffer[static_cast<std::size_t>(n)] : sweptSample(line, n);
    const float b = line.isWhole() ? line.buffer[static_cast<std::size_t>(m)] : sweptSample(line, m);
    return a + (b - a) * frac;
}

void writeAndAdvance(SimpleDelayLine& line, float x) noexcept
{
    line.buffer[static_cast<std::size_t>(line.position)] = x;
    // The count stops at length: it tells how much of the ring was filled since the start, not how
    // many samples have passed.
    if (line.written < line.length)
        ++line.written;
    if (++line.position >= line.length)
        line.position = 0;
}

// A voice's LFO as a new state's: quarter-cycle steps in stereo; in mono the second voice's full
// cycle wraps to 0.
void startChorusLfo(LFOHelper& lfo, unsigned h, unsigned k, unsigned n, float sampleRate) noexcept
{
    lfo.setSampleRate(sampleRate);
    lfo.waveform = 2;
    lfo.table = waveTables[2];
    const double phase = static_cast<double>(h + 2 * k) / (2.0 * static_cast<double>(n)) * 4294967296.0;
    // The product can be 2^32 itself, and converting such a double straight to 32 bits is
    // undefined. Going through 64 bits makes it wrap. In stereo, channel 1 has h = 1 and n = 2, so
    // its voice 0 starts at 1/4 of 2^32.
    lfo.phase = static_cast<std::uint32_t>(static_cast<std::uint64_t>(phase));
}

} // namespace

ZEQ_PARAMETER_TABLE(Chorus, &registerChorusTable);

// ----- state -------------------------------------------------------------------------------------------

ChorusState::ChorusState(const ChorusState& other, ScratchArena* arena) noexcept
    : SweptDelayState(other), voices(arena)
{
    // Copying the elements copies shared pointers, so both states use the same lines and LFOs
    // until prepare gives this one its own.
    voices.resize(other.voices.size());
    for (std::size_t c = 0; c < voices.size(); ++c)
        voices[c] = other.voices[c];
}

ElementState* ChorusState::clone(ScratchArena& arena) const
{
    return new (arena) ChorusState(*this, &arena);
}

void ChorusState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const unsigned n = getBusChannelCount(0);
    // The slots get new objects; the old ones are not cleared, because another state may still
    // share them.
    voices.resize(0);
    voices.resize(n);
    const std::int32_t length = Chorus::lineLength(sampleRate);
    for (unsigned h = 0; h < n; ++h)
        for (unsigned k = 0; k < 2; ++k)
        {
            voices[h].lines[k] = makeBoostSharedIn<SimpleDelayLine>(voices.getArena(), length, length, voices.getArena());
            auto lfo = makeBoostSharedIn<LFOHelper>(voices.getArena());
            if (lfo)
                startChorusLfo(*lfo, h, k, n, sampleRate);
            voices[h].lfos[k] = lfo;
        }
    // restartFrom compares this with the element's rate to decide whether the lines still fit.
    preparedRate = sampleRate;
}

bool ChorusState::restartable() const
{
    // Asks for the exact type, since a derived state could carry fields that this restartFrom does
    // not set.
    return typeid(*this) == typeid(ChorusState);
}

// Tests everything before it changes anything, so a false result leaves the state as it was.
// Writing the test as !(rate > 0) turns away NaN as well as zero.
bool ChorusState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const float rate = element->getSampleRate();
    const unsigned n = getBusChannelCount(0);
    if (!(rate > 0.0f) || rate != preparedRate || voices.size() != n)
        return false;
    const std::int32_t length = Chorus::lineLength(rate);
    for (const ChorusVoices& v : voices)
        for (unsigned k = 0; k < 2; ++k)
            if (!v.lines[k] || !v.lfos[k] || v.lines[k]->capacity != length)
                return false;
    restartValuesFrom(static_cast<const ChorusState&>(prototype));
    for (unsigned h = 0; h < n; ++h)
        for (unsigned k = 0; k < 2; ++k)
        {
            voices[h].lines[k]->restart(length);
            *voices[h].lfos[k] = LFOHelper();
            // This sets just the rate, waveform, table and phase, so the assignment above first
            // returns the other fields to their defaults.
            startChorusLfo(*voices[h].lfos[k], h, k, n, rate);
        }
    return true;
}

void ChorusState::reset()
{
    for (ChorusVoices& v : voices)
        for (const boost::shared_ptr<SimpleDelayLine>& line : v.lines)
            if (line)
                clearSweptLine(*line);
}

// ----- element -----------------------------------------------------------------------------------------

const SweepIds& Chorus::sweepIds()
{
    return sweep;
}

std::int32_t Chorus::lineLength(float sampleRate) noexcept
{
    // The longest delay is 50 ms base + 10 ms sweep + 4 ms voice offset = 64 ms, which leaves 4 ms
    // spare. At 44100 Hz the product is 2998.8, giving 2999 frames; at 48000 Hz single precision
    // lands just above 3264, giving 3265.
    return static_cast<std::int32_t>(std::ceil(sampleRate * 0.068f));
}

Chorus::Chorus(const String& name) : SweptDelayEffect(String("Chorus"), name)
{
    using State = ChorusState;
    registerParameterTables();
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindSpeed<State>(),
        bindStateField<float, &State::delayTime>(*this, sweep.delayTime),
        bindStateField<float, &State::depth>(*this, sweep.depth),
        bindStateField<float, &State::mix>(*this, sweep.mix),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("Chorus"), &floats, &bools, nullptr, nullptr);
    aliases = {sweep.speed, sweep.delayTime, sweep.depth, sweep.mix};
}

Chorus::~Chorus()
{
    emitDestroyed();
}

std::int32_t Chorus::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void Chorus::runLfos(RenderContext& context, ChorusState& s)
{
    const float hz = sweepFrequency(context, s);
    for (ChorusVoices& v : s.voices)
        for (const boost::shared_ptr<LFOHelper>& lfo : v.lfos)
            if (lfo)
            {
                lfo->frequency = hz;
                // 16777216 x 256 is 2^32, one full cycle of the phase, so this is hz / rate of a
                // cycle per sample: about 89478 steps for 1 Hz at 48000 Hz.
                lfo->increment = phaseSteps(16777216.0f / lfo->sampleRate * (hz * 256.0f));
            }
}

void Chorus::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    ChorusState& s = static_cast<ChorusState&>(state);
    runLfos(context, s);
    // Skipping the block's frames keeps the sweep moving, so it does not resume from a stale phase
    // when sound returns.
    for (ChorusVoices& v : s.voices)
        for (const boost::shared_ptr<LFOHelper>& lfo : v.lfos)
            if (lfo)
                lfo->skip(frames);
}

void Chorus::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    ChorusState& s = static_cast<ChorusState&>(state);
    runLfos(context, s);
    if (channels == nullptr)
        return;
    const float sr = s.getSampleRate();
    // With the defaults 0.01 and 0.38 the base is 0.5 ms and the sweep adds 0 to 3.8 ms. At 48000
    // Hz voice 0 then moves between 24 and 206.4 samples, and voice 1 between 216 and 398.4.
    const float base = s.delayTime * 0.05f;
    const float sweep = s.depth * 0.005f;
    const float mix = s.mix;
    // The smaller count bounds the loop, so neither the voice list nor the channel array is
    // overrun if they differ.
    const std::size_t count = std::min<std::size_t>(s.voices.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        ChorusVoices& v = s.voices[c];
        if (!v.lfos[0] || !v.lfos[1] || !v.lines[0] || !v.lines[1])
            continue;
        LFOHelper& lfo0 = *v.lfos[0];
        LFOHelper& lfo1 = *v.lfos[1];
        SimpleDelayLine& line0 = *v.lines[0];
        SimpleDelayLine& line1 = *v.lines[1];
        float* x = channels[c];
        for (unsigned i = 0; i < frames; ++i)
        {
            // Kept in a local because x[i] is overwritten at the end of the step, while both lines
            // must store the plain input.
            const float in = x[i];
            const float d0 = (0.0f * 0.004f + base + sweep * (lfo0.next() + 1.0f)) * sr;
            const float out0 = readLinear(line0, d0);
            writeAndAdvance(line0, in);
            const float d1 = (1.0f * 0.004f + base + sweep * (lfo1.next() + 1.0f)) * sr;
            const float out1 = readLinear(line1, d1);
            writeAndAdvance(line1, in);
            x[i] = in + mix * (out0 + out1);
        }
    }
}

} // namespace zeq
