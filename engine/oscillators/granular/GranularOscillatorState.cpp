/*
 * Holds one voice's parameter values and turns them into settings of its grain engine. The storage
 * is taken and the engine set up in prepare, or set up again on the same storage in restartFrom;
 * trigger then hands over the sample and applies region, speed, position and timing. While the
 * voice lives, the update methods each recompute one group of settings from the fields, so a field
 * must be written before its update is called. Lengths are kept in milliseconds and become frames
 * only here.
 */
#include "engine/oscillators/granular/GranularOscillatorState.h"

#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/sample/PlaybackSchedule.h"
#include "engine/samples/SampleRef.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

std::size_t grainFloats(float fs, int channels)
{
    // Half a second of frames, the longest grain size the parameter allows, with four frames to
    // spare: 24004 per channel at 48 kHz.
    return (static_cast<std::size_t>(std::ceil(fs / 2.0f)) + 4) * static_cast<std::size_t>(channels);
}

std::size_t ringFloats(float fs, int blockSize, int channels)
{
    // Eight seconds are the half-second grain slowed down 16 times, the ratio of the 48 semitones
    // that transposition is clamped to; the block comes on top.
    return static_cast<std::size_t>(std::ceil(8.0 * fs + blockSize)) * static_cast<std::size_t>(channels);
}

constexpr std::size_t slack = 64;

} // namespace

// The pitch and rate fields are left out on purpose: they fall back to their defaults, so a copy
// starts with both unknown. A new parameter field has to be added here and in restartFrom.
GranularOscillatorState::GranularOscillatorState(const GranularOscillatorState& other) noexcept
    : GrainEngineState(other), position(other.position), positionVariation(other.positionVariation),
      density(other.density), jitter(other.jitter), grainSize(other.grainSize), speed(other.speed),
      direction(other.direction), pitchVariation(other.pitchVariation), loopMode(other.loopMode),
      pitchCompMode(other.pitchCompMode), grainSymmetry(other.grainSymmetry), grainFade(other.grainFade),
      window(other.window)
{
}

ElementState* GranularOscillatorState::clone(ScratchArena& voiceArena) const
{
    return cloneInto(*this, voiceArena);
}

std::size_t GranularOscillatorState::storageBytes(float sampleRate, int blockSize, int channels)
{
    const int c = std::max(1, channels);
    // For 48 kHz, blocks of 512 and stereo this is (48008 + 769024) x 4 + 128 = 3268256 bytes.
    return (grainFloats(sampleRate, c) + ringFloats(sampleRate, blockSize, c)) * sizeof(float) + 2 * slack;
}

GranularOscillator* GranularOscillatorState::player() const noexcept
{
    // The cast is unchecked: the owner of this state has to be a GranularOscillator or null, and
    // callers test for null.
    return static_cast<GranularOscillator*>(element);
}

void GranularOscillatorState::prepare(float sampleRate, int blockSize)
{
    // Comes first because the sizes below are worked out from the rate it settles.
    prepareRate(sampleRate, blockSize);
    const int c = player() != nullptr ? player()->voiceChannels() : 1;
    const int block = std::max(1, blockSize);
    takeStorage(grainFloats(rate, c), ringFloats(rate, block, c), c);
    engine.prepare(grainStorage, ringStorage, static_cast<int>(rate / 2.0f), c, c, 16.0, 0, block, rate);
    engineReady = true;
    // The window is applied here because trigger does not do it; the other values wait for
    // trigger.
    updateWindow();
}

bool GranularOscillatorState::restartable() const
{
    // Only this exact class qualifies: a derived state could hold fields that restartFrom does not
    // copy.
    return typeid(*this) == typeid(GranularOscillatorState);
}

bool GranularOscillatorState::restartFrom(const ElementState& prototype)
{
    GranularOscillator* p = player();
    if (p == nullptr)
        return false;
    const int c = p->voiceChannels();
    const int block = std::max(1, getBlockSize());
    const float r = rateFor(getSampleRate());
    // Both refusals come before the first change, so a false answer leaves the voice's values as
    // they were.
    if (!storageFits(getSampleRate(), grainFloats(r, c), ringFloats(r, block, c), c))
        return false;
    const auto& from = static_cast<const GranularOscillatorState&>(prototype);
    restartValuesFrom(from);
    // The values a copy takes; pitch and rate are unknown until the voice tells them.
    pitchSemitones = 0.0f;
    pitchKnown = false;
    rateSemitones = 0.0f;
    rateKnown = false;
    position = from.position;
    positionVariation = from.positionVariation;
    density = from.density;
    jitter = from.jitter;
    grainSize = from.grainSize;
    speed = from.speed;
    direction = from.direction;
    pitchVariation = from.pitchVariation;
    loopMode = from.loopMode;
    pitchCompMode = from.pitchCompMode;
    grainSymmetry = from.grainSymmetry;
    grainFade = from.grainFade;
    window = from.window;
    engine.prepare(grainStorage, ringStorage, static_cast<int>(rate / 2.0f), c, c, 16.0, 0, block, rate);
    updateWindow();
    return true;
}

void GranularOscillatorState::updateRegion()
{
    GranularOscillator* p = player();
    if (p == nullptr)
        return;
    const SamplePlaybackOptions& o = p->playbackOptions;
    const auto frames = static_cast<std::uint32_t>(p->getCopyFrames());
    // The loop's range counts only when the sample has a loop and the mode asks for one; otherwise
    // the grains move between the sample's start and its effective stop.
    if (o.hasLoop && loopMode != 0)
    {
        engine.setRegionStart(o.loop.start);
        engine.setRegionEnd(o.loop.end);
    }
    else
    {
        engine.setRegionStart(o.start);
        engine.setRegionEnd(effectiveStop(static_cast<std::int32_t>(o.end), frames));
    }
}

void GranularOscillatorState::trigger(RenderContext&)
{
    GranularOscillator* p = player();
    if (p == nullptr)
        return;
    const std::vector<float>& copy = p->getSampleCopy();
    // An empty copy is passed as null with no frames and no channels, never as a pointer with a
    // stale length.
    engine.setSource(0, copy.empty() ? nullptr : copy.data(), copy.empty() ? 0 : p->getCopyFrames(),
                     copy.empty() ? 0 : p->getCopyChannels());
    updateRegion();
    engine.setLoopMode(loopMode);
    updateSpeed();
    updatePosition();
    engine.setPositionJitter(positionVariation * 0.001 * rate);
    engine.setPitchVariation(pitchVariation);
    if (loopMode != 0)
        updateLoopMode();
    // If setPitch has already run, its pitch enters the timing here; if not, setPitch calls
    // updateTiming again later.
    updateTiming();
}

void GranularOscillatorState::updateSpeed()
{
    GranularOscillator* p = player();
    if (p == nullptr)
        return;
    // Source frames per output frame: a 44100 Hz sample at 48 kHz moves by 0.91875 at speed 1 and
    // direction 1. A negative direction runs backwards, and 0 holds the position.
    engine.setSpeed(static_cast<double>(p->getSourceRate()) / rate * speed * direction);
}

void GranularOscillatorState::updatePosition()
{
    GranularOscillator* p = player();
    if (p == nullptr)
        return;
    const SamplePlaybackOptions& o = p->playbackOptions;
    const double start = o.start;
    const double stop = effectiveStop(static_cast<std::int32_t>(o.end), static_cast<std::uint32_t>(p->getCopyFrames()));
    // Steps back by half a grain, so that an untransposed grain has its middle on the chosen
    // position. With a range of 0 to 44100 at 44.1 kHz, position 0.5 and 100 ms give 22050 - 2205
    // = 19845. Position 0 gives a value before the start.
    engine.setPosition(start + (stop - start) * position - grainSize * 0.5 * 0.001 * p->getSourceRate());
}

void GranularOscillatorState::updateLoopMode()
{
    engine.setLoopMode(loopMode);
    GranularOscillator* p = player();
    if (loopMode == 0 || p == nullptr)
        return;
    const SamplePlaybackOptions& o = p->playbackOptions;
    // Without a loop in the sample, the whole range from its start is repeated.
    engine.setLoopStart(static_cast<int>(o.hasLoop ? o.loop.start : o.start));
}

void GranularOscillatorState::updatePositionVariation()
{
    engine.setPositionJitter(positionVariation * 0.001 * rate);
}

void GranularOscillatorState::updatePitchVariation()
{
    engine.setPitchVariation(pitchVariation);
}

void GranularOscillatorState::updateTiming()
{
    double size = grainSize * rate * 0.001;
    // Half a grain at density 1, so two grains overlap: 100 ms at 48 kHz are 4800 frames with an
    // onset every 2400; density 2 makes it 1200. It is taken from the size before the pitch
    // correction, which therefore does not change it in mode 1.
    double period = size * 0.5 / density;
    if (pitchKnown && rateKnown)
    {
        const double g = std::clamp(static_cast<double>(pitchSemitones) + rateSemitones, -48.0, 48.0);
        GranularOscillator* p = player();
        const int version = p != nullptr ? p->getVersion() : 1;
        // Mode 1 corrects the size and leaves the onsets alone: an octave up doubles the size.
        if (pitchCompMode == 1)
            size *= std::exp2(g / 12.0);
        else if (pitchCompMode == 2 && version >= 1)
        {
            // Here the sample's rate goes into the size and the note into the period, so an octave
            // up halves 2400 frames to 1200. Players of a version below 1 put both into the period
            // and keep the size, so their timing differs whenever the two rates do.
            size *= std::exp2(rateSemitones / 12.0);
            period *= std::exp2(-pitchSemitones / 12.0);
        }
        else if (pitchCompMode == 2)
            period *= std::exp2(-g / 12.0);
    }
    engine.setGrainSize(size);
    engine.setPeriod(period);
    engine.setOnsetJitterRelative(jitter);
    // Denser grains add up, so the level falls with the root of the density: density 4 gives 0.5,
    // about -6 dB. Below density 1 the level stays at 1, or 0 dB.
    const double level = std::min(1.0 / std::sqrt(static_cast<double>(density)), 1.0);
    engine.setGain(20.0 * std::log10(level));
}

void GranularOscillatorState::updateWindow()
{
    // Symmetry splits the faded part between the two ends: 0.8 with a fade of 0.5 gives an attack
    // of 0.4 and a release of 0.1 of the grain. The floor of 0.01 leaves a short ramp even when
    // the fade is 0.
    engine.setAttackRelative(std::max(grainSymmetry * grainFade, 0.01f));
    engine.setReleaseRelative(std::max((1.0f - grainSymmetry) * grainFade, 0.01f));
    const float* table = GranularOscillator::windowTable(window);
    engine.setWindowTables(table, table, GranularOscillator::windowTableBits);
}

void GranularOscillatorState::setPitchSemitones(float pitchValue, float rateValue)
{
    pitchSemitones = pitchValue;
    rateSemitones = rateValue;
    pitchKnown = rateKnown = true;
    // Only the sum is clamped here; the two fields keep the values as given, and updateTiming
    // reads them.
    engine.setTranspose(std::clamp(pitchValue + rateValue, -48.0f, 48.0f) * 100.0);
    updateTiming();
}

} // namespace zeq
