/*
 * Holds one voice's parameter values and feeds them to its grain engine. prepare sizes the storage
 * from the longest two-period span of the player's marks; trigger then hands over the sample data
 * and the parameters, and the update methods push single changes. restartFrom reuses the storage
 * for another note when it still fits. The engine gets raw pointers into the player's vectors,
 * which therefore must not change while a voice plays.
 */
#include "engine/oscillators/granular/PSOLAOscillatorState.h"

#include "engine/oscillators/granular/PSOLAOscillator.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Here and in ringFloats, l is the longest two-period span in frames and c the channel count. At
// 48 kHz, with a span of 0.05 s, two channels and blocks of 512 frames, l is 2400: the grain
// buffer takes 2404 x 2 = 4808 floats and the ring (38400 + 512 + 1200) x 2 = 80224.
std::size_t grainFloats(double l, int c)
{
    return (static_cast<std::size_t>(std::ceil(l)) + 4) * static_cast<std::size_t>(c);
}

std::size_t ringFloats(double l, int blockSize, int c)
{
    return static_cast<std::size_t>(std::ceil((16.0 * l + blockSize + l / 2.0) * c));
}

} // namespace

PSOLAOscillatorState::PSOLAOscillatorState(const PSOLAOscillatorState& other) noexcept
    : GrainEngineState(other), position(other.position), positionVariation(other.positionVariation),
      direction(other.direction), speed(other.speed), pulse(other.pulse),
      unvoicedJitter(other.unvoicedJitter), timbre(other.timbre), timbreVariation(other.timbreVariation),
      loopMode(other.loopMode)
{
}

ElementState* PSOLAOscillatorState::clone(ScratchArena& voiceArena) const
{
    return cloneInto(*this, voiceArena);
}

// Null when the state has no owner, so callers check it before use.
PSOLAOscillator* PSOLAOscillatorState::player() const noexcept
{
    return static_cast<PSOLAOscillator*>(element);
}

// Built from the same two helpers as prepare, so that the reported size follows a change to either
// buffer.
std::size_t PSOLAOscillatorState::storageBytes(double span, float sampleRate, int blockSize, int channels)
{
    const double l = static_cast<double>(sampleRate) * span;
    const int c = std::max(1, channels);
    return (grainFloats(l, c) + ringFloats(l, std::max(1, blockSize), c)) * sizeof(float) + 128;
}

// prepareRate comes first because the span is turned into frames with rate, and the storage must
// be taken before the engine is given it.
void PSOLAOscillatorState::prepare(float sampleRate, int blockSize)
{
    prepareRate(sampleRate, blockSize);
    PSOLAOscillator* p = player();
    const int c = p != nullptr ? p->voiceChannels() : 1;
    const int block = std::max(1, blockSize);
    const double span = p != nullptr ? p->longestTwoPeriodSpan() : 0.1;
    const double l = rate * span;
    takeStorage(grainFloats(l, c), ringFloats(l, block, c), c);
    engine.prepare(grainStorage, ringStorage, static_cast<int>(l), c, c, 16.0, static_cast<int>(l / 2.0), block,
                   rate);
    engine.setLookahead(-0.5);
    engineReady = true;
}

// Asks for the exact type: a derived class could have fields that restartFrom does not copy.
bool PSOLAOscillatorState::restartable() const
{
    return typeid(*this) == typeid(PSOLAOscillatorState);
}

// Both refusals come before any field is written, so a result of false leaves the parameter values
// as they were.
bool PSOLAOscillatorState::restartFrom(const ElementState& prototype)
{
    PSOLAOscillator* p = player();
    if (p == nullptr)
        return false;
    // The storage was sized for the marks of its prepare: other marks need a fresh state.
    const int c = p->voiceChannels();
    const int block = std::max(1, getBlockSize());
    const double l = rateFor(getSampleRate()) * p->longestTwoPeriodSpan();
    if (!storageFits(getSampleRate(), grainFloats(l, c), ringFloats(l, block, c), c))
        return false;
    const auto& from = static_cast<const PSOLAOscillatorState&>(prototype);
    restartValuesFrom(from);
    position = from.position;
    positionVariation = from.positionVariation;
    direction = from.direction;
    speed = from.speed;
    pulse = from.pulse;
    unvoicedJitter = from.unvoicedJitter;
    timbre = from.timbre;
    timbreVariation = from.timbreVariation;
    loopMode = from.loopMode;
    engine.prepare(grainStorage, ringStorage, static_cast<int>(l), c, c, 16.0, static_cast<int>(l / 2.0),
                   block, rate);
    engine.setLookahead(-0.5);
    return true;
}

// Voicing is passed on only when there is one value per mark; otherwise the engine gets null. An
// empty copy becomes a null source of 0 frames. A position of 0.25 in a copy of 96000 frames
// starts the note at frame 24000.
void PSOLAOscillatorState::trigger(RenderContext&)
{
    PSOLAOscillator* p = player();
    if (p == nullptr)
        return;
    const std::vector<float>& copy = p->getSampleCopy();
    const std::vector<double>& marks = p->getMarks();
    const std::vector<float>& voicing = p->getVoicing();
    const int frames = copy.empty() ? 0 : p->getCopyFrames();
    engine.setSource(0, copy.empty() ? nullptr : copy.data(), frames, copy.empty() ? 0 : p->getCopyChannels());
    engine.setMarks(0, marks.empty() ? nullptr : marks.data(), 1, static_cast<int>(marks.size()));
    engine.setVoicing(0, voicing.size() == marks.size() && !voicing.empty() ? voicing.data() : nullptr, 1);
    engine.setMarkInterpolation(1);
    engine.setRegionStart(0.0);
    engine.setRegionEnd(frames);
    engine.setLoopMode(loopMode);
    updateSpeed();
    engine.setTranspose(timbre);
    engine.setPitchVariation(timbreVariation);
    engine.setPosition(static_cast<double>(position) * frames);
    engine.setPositionJitter(positionVariation * 0.001 * rate);
    updatePulse();
    engine.setOnsetJitterRelative(unvoicedJitter);
}

// The rate ratio keeps speed 1 at the sample's own tempo: a 44.1 kHz sample in a 48 kHz voice
// gives 0.91875, and direction -1 turns that into -0.91875.
void PSOLAOscillatorState::updateSpeed()
{
    PSOLAOscillator* p = player();
    const double sr = p != nullptr ? p->getSourceRate() : rate;
    engine.setSpeed(sr / rate * speed * direction);
}

void PSOLAOscillatorState::updatePosition()
{
    if (PSOLAOscillator* p = player())
        engine.setPosition(static_cast<double>(position) * p->getCopyFrames());
}

void PSOLAOscillatorState::updateTimbre()
{
    engine.setTranspose(timbre);
}

void PSOLAOscillatorState::updateTimbreVariation()
{
    engine.setPitchVariation(timbreVariation);
}

void PSOLAOscillatorState::updateJitter()
{
    engine.setOnsetJitterRelative(unvoicedJitter);
}

// Milliseconds become frames at the voice's rate: 4 ms at 48 kHz are 192.
void PSOLAOscillatorState::updatePositionVariation()
{
    engine.setPositionJitter(positionVariation * 0.001 * rate);
}

void PSOLAOscillatorState::updateLoopMode()
{
    engine.setLoopMode(loopMode);
}

// Pulse moves both values in opposite directions: 0 gives an offset of 1 and a grain size of 0,
// 0.5 gives 0.55 and 0.5, and 1 gives 0.1 and 1. The offset therefore never drops to 0 within the
// parameter's range.
void PSOLAOscillatorState::updatePulse()
{
    engine.setOffsetRelative((1.0 - pulse) * 0.9 + 0.1);
    engine.setGrainSizeRelative(pulse);
}

} // namespace zeq
