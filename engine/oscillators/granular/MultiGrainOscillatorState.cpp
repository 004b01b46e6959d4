/*
 * Turns one voice's parameter values into settings of its grain engine. A voice starts as a clone
 * placed in its arena; prepare then sizes the engine from that arena, and trigger points it at the
 * player's sample copy and pushes the values through the update methods. The update methods write
 * the first streamCount() streams, so a change of the count has to be followed by updates for the
 * streams it adds. updatePitch stores the pitch before it calls updateTiming, because grain length
 * and period may depend on it. restartFrom reuses a prepared engine for a new note without taking
 * more arena memory.
 */
#include "engine/oscillators/granular/MultiGrainOscillatorState.h"

#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/granular/MultiGrainOscillator.h"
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

// Room for this many streams is reserved whatever numVoices says, so the count can change without
// a new allocation.
constexpr int streamsPerVoice = 8;
// A grain read at 1/16 speed lasts 16 times its source length in the output, so this factor scales
// the ring. It equals four octaves, matching the 48 semitone clamp in updateTiming.
constexpr double largestPitchRatio = 16.0;

// The engine's memory comes from the voice's arena and is never given back before the arena
// goes; a request of 0 bytes (a free) is ignored.
void* fromArena(void*, std::size_t bytes, int, void* context)
{
    if (bytes == 0 || context == nullptr)
        return nullptr;
    return static_cast<ScratchArena*>(context)->allocate(bytes);
}

// Rounds down: 22050 frames at 44100 Hz. storageBytes, prepare and restartFrom share it, so the
// memory reserved, the limits set and the limits compared stay in step.
int halfSecond(float sampleRate)
{
    return static_cast<int>(std::floor(sampleRate * 0.5));
}

} // namespace

MultiGrainOscillatorState::MultiGrainOscillatorState(Element* owner) noexcept : OscillatorState(owner) {}

MultiGrainOscillatorState::MultiGrainOscillatorState(const MultiGrainOscillatorState& o) noexcept
    : OscillatorState(o), position(o.position), speed(o.speed), direction(o.direction), grainSize(o.grainSize),
      numVoices(o.numVoices), appliedSpread(o.spread), spread(o.spread), density(o.density), jitter(o.jitter),
      positionVariation(o.positionVariation), detune(o.detune), grainSymmetry(o.grainSymmetry),
      grainFade(o.grainFade), window(o.window), durationVariation(o.durationVariation), loopMode(o.loopMode),
      reverse(o.reverse), timeSpread(o.timeSpread), pitchVariation(o.pitchVariation),
      pitchCompMode(o.pitchCompMode), prototype(false)
{
    // The engine is given pointers to this object's own source list in trigger, so the list is set
    // up afresh here and not copied from the other state.
    sources.count = 1;
}

ElementState* MultiGrainOscillatorState::clone(ScratchArena& voiceArena) const
{
    // The copy constructor leaves the arena unset; without the assignment below, prepare would
    // return early and the voice would have no engine.
    auto* copy = new (voiceArena) MultiGrainOscillatorState(*this);
    if (copy != nullptr)
        copy->arena = &voiceArena;
    return copy;
}

// At 48000 Hz with blocks of 512, the ring needs 384000 + 24000 + 512 + 32 = 408544 frames per
// channel. The stream array is added once, and four alignment units cover the padding between
// separate arena requests.
std::size_t MultiGrainOscillatorState::storageBytes(float sampleRate, int blockSize, int channels)
{
    const auto c = static_cast<std::size_t>(std::clamp(channels, 1, MultiGrainEngine::maxChannels));
    const auto g = static_cast<std::size_t>(halfSecond(sampleRate));
    const std::size_t grainFloats = (g + 6) * c;
    // As the engine sizes its ring: the longest grain at the lowest pitch, the longest time
    // offset, one block and a few frames of rounding.
    const auto ringFrames = static_cast<std::size_t>(largestPitchRatio * static_cast<double>(g)) + g +
                            static_cast<std::size_t>(std::max(1, blockSize)) + 32;
    return (grainFloats + ringFrames * c) * sizeof(float) + streamsPerVoice * sizeof(MultiGrainEngine::Stream) +
           4 * ScratchArena::alignment;
}

MultiGrainOscillator* MultiGrainOscillatorState::player() const noexcept
{
    return static_cast<MultiGrainOscillator*>(element);
}

bool MultiGrainOscillatorState::hasLoadedSample() const noexcept
{
    MultiGrainOscillator* p = player();
    SampleRef* r = p != nullptr ? p->getSampleRef() : nullptr;
    return r != nullptr && r->isLoaded();
}

double MultiGrainOscillatorState::elementRate() const noexcept
{
    MultiGrainOscillator* p = player();
    return p != nullptr ? preparedSampleRate(*p) : 44100.0;
}

double MultiGrainOscillatorState::sourceRate() const noexcept
{
    MultiGrainOscillator* p = player();
    return p != nullptr ? p->getSourceRate() : 44100.0;
}

int MultiGrainOscillatorState::streamCount() const noexcept
{
    return std::clamp(numVoices, 1, streamsPerVoice);
}

// Lets the common centre be recovered from stream 0 alone. With 4 streams it is 1 / 2 = 0.5; with
// 5 it is 0, so stream 0 is the centre itself.
double MultiGrainOscillatorState::firstFactor() const noexcept
{
    const int n = streamCount();
    return n % 2 == 1 ? 0.0 : 1.0 / (n / 2);
}

void MultiGrainOscillatorState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    // Only a voice's clone has an arena: the element's own states never render.
    if (arena == nullptr)
        return;
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    MultiGrainOscillator* p = player();
    const int channels = p != nullptr ? std::clamp(p->outputChannels(), 1, MultiGrainEngine::maxChannels) : 1;
    // init supplies the allocator and the channel and stream counts that setLimits then relies on.
    // Arena memory is not given back, so calling this again on the same arena would use more of
    // it.
    engine.init(&fromArena, arena, channels, streamsPerVoice);
    engine.setLimits(halfSecond(rate), halfSecond(rate), largestPitchRatio, rate, std::max(1, blockSize));
    engineReady = true;
}

// The exact type is required because restartFrom restores this class's fields only; a derived
// state would keep stale values of its own.
bool MultiGrainOscillatorState::restartable() const
{
    return typeid(*this) == typeid(MultiGrainOscillatorState);
}

bool MultiGrainOscillatorState::restartFrom(const ElementState& values)
{
    MultiGrainOscillator* p = player();
    if (p == nullptr || arena == nullptr || !engineReady)
        return false;
    const float sampleRate = getSampleRate();
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const int channels = std::clamp(p->outputChannels(), 1, MultiGrainEngine::maxChannels);
    // The arguments must mirror those prepare gave to init and setLimits. A changed rate, block
    // size or channel count then yields false before any field has been touched.
    if (!engine.fits(channels, streamsPerVoice, halfSecond(rate), halfSecond(rate), largestPitchRatio, rate,
                     std::max(1, getBlockSize())))
        return false;
    // The cast is unchecked, so the caller must pass a state of this very class.
    const auto& o = static_cast<const MultiGrainOscillatorState&>(values);
    restartValuesFrom(o);
    // The values a copy takes.
    position = o.position;
    speed = o.speed;
    direction = o.direction;
    grainSize = o.grainSize;
    numVoices = o.numVoices;
    appliedSpread = o.spread;
    spread = o.spread;
    pitchSemitones = 0.0f;
    // Until updatePitch runs for the new note, updateTiming leaves out pitch compensation, so the
    // last note's pitch cannot alter the new grains.
    pitchKnown = false;
    rateSemitones = 0.0f;
    rateKnown = false;
    density = o.density;
    jitter = o.jitter;
    positionVariation = o.positionVariation;
    detune = o.detune;
    grainSymmetry = o.grainSymmetry;
    grainFade = o.grainFade;
    window = o.window;
    durationVariation = o.durationVariation;
    loopMode = o.loopMode;
    reverse = o.reverse;
    timeSpread = o.timeSpread;
    pitchVariation = o.pitchVariation;
    pitchCompMode = o.pitchCompMode;
    prototype = false;
    sources = SourceList{};
    engine.restart();
    return true;
}

// Sources come first, then the stream count, then the per-stream values. Pitch is not set here,
// since it arrives through updatePitch.
void MultiGrainOscillatorState::trigger(RenderContext&)
{
    MultiGrainOscillator* p = player();
    if (p == nullptr)
        return;
    const int n = streamCount();
    engine.setSources(&sources.count, &sources.source);
    const std::vector<float>& copy = p->getSampleCopy();
    // An empty copy is passed as null with 0 frames, which readGrain turns into silent grains. The
    // pointer is taken once per note, so the copy must stay in place while the voice sounds.
    engine.setSource(0, copy.empty() ? nullptr : copy.data(), nullptr, copy.empty() ? 0 : p->getCopyFrames(),
                     std::max(1, p->getCopyChannels()), 0, p->getSourceRate());
    engine.setActiveStreams(n);
    updateSpeed();
    updatePosition();
    updatePositionVariation();
    updateTiming();
    updateWindow();
    updateLoopMode();
    updateReverse();
    updatePitchVariation();
    for (int i = 0; i < n; ++i)
    {
        engine.setSourceIndex(i, 0);
        engine.setCentered(i, true);
    }
    // The note's start takes the loop whenever one is set; the first block applies the rule of
    // the loop's type.
    const SamplePlaybackOptions& o = p->playbackOptions;
    const double stop = effectiveStop(static_cast<std::int32_t>(o.end), static_cast<std::uint32_t>(p->getCopyFrames()));
    for (int i = 0; i < n; ++i)
        if (o.hasLoop && loopMode != 0)
            engine.setRegion(i, o.loop.start, o.loop.end);
        else
            engine.setRegion(i, o.start, stop);
}

// Differs from the choice in trigger by also requiring that the loop's mode is a played one.
// Without a usable loop the region falls back to the player's start and effective stop.
void MultiGrainOscillatorState::updateRegion()
{
    MultiGrainOscillator* p = player();
    if (p == nullptr)
        return;
    const SamplePlaybackOptions& o = p->playbackOptions;
    const bool loop = o.hasLoop && o.loop.mode != SampleLoop::notPlayed && loopMode != 0;
    const double start = loop ? o.loop.start : o.start;
    const double end = loop ? o.loop.end
                            : effectiveStop(static_cast<std::int32_t>(o.end),
                                            static_cast<std::uint32_t>(p->getCopyFrames()));
    for (int i = 0; i < streamCount(); ++i)
        engine.setRegion(i, start, end);
}

void MultiGrainOscillatorState::updateSpeed()
{
    if (!hasLoadedSample())
        return;
    // Source frames moved per output frame: a 44100 Hz sample at speed 1 on a 48000 Hz element
    // gives 0.91875. A negative direction moves the read position backwards.
    const double v = static_cast<double>(direction) * speed * sourceRate() / elementRate();
    for (int i = 0; i < streamCount(); ++i)
        engine.setSpeed(i, v);
}

void MultiGrainOscillatorState::updatePosition()
{
    if (!hasLoadedSample())
        return;
    MultiGrainOscillator* p = player();
    const SamplePlaybackOptions& o = p->playbackOptions;
    // A stop below 1 counts from the sample's end, as everywhere in the sample players.
    const double start = o.start;
    const double stop = effectiveStop(static_cast<std::int32_t>(o.end), static_cast<std::uint32_t>(p->getCopyFrames()));
    // With start 1000, stop 5000 and position 0.25 the centre is frame 2000. Stream 0 is placed
    // first because updateSpread works out the centre from where that stream stands.
    const double centre = start + (stop - start) * position;
    engine.setPosition(0, centre + firstFactor() * spread * elementRate() * 0.001);
    updateSpread();
}

void MultiGrainOscillatorState::updateSpread()
{
    if (!hasLoadedSample())
        return;
    const double ms = elementRate() * 0.001;
    // Goes by the engine's current position, not the position parameter, so a spread change keeps
    // the place the streams have already reached. The centre has to be read before the loop, which
    // overwrites stream 0.
    const double centre = engine.getPosition(0) - firstFactor() * appliedSpread * ms;
    const int n = streamCount();
    for (int i = 0; i < n; ++i)
        engine.setPosition(i, centre + MultiGrainOscillator::spreadFactor(i, n) * spread * ms);
}

void MultiGrainOscillatorState::updatePositionVariation()
{
    if (!hasLoadedSample())
        return;
    const double frames = elementRate() * positionVariation * 0.001;
    for (int i = 0; i < streamCount(); ++i)
        engine.setPositionVariation(i, frames);
}

void MultiGrainOscillatorState::updateTiming()
{
    const double fs = elementRate();
    const int n = streamCount();
    MultiGrainOscillator* p = player();
    const int version = p != nullptr ? p->getVersion() : 1;
    // Lowers the level as more grains overlap, by the square root of streams times density: 4
    // streams at density 1 give 0.5. The cap at 1 stops sparse grains from being boosted.
    const double gain = std::min(1.0, 1.0 / std::sqrt(n * static_cast<double>(density)));
    for (int i = 0; i < n; ++i)
    {
        double d = grainSize * fs * 0.001;
        // At density 1 a new grain starts every half grain: 100 ms at 48000 Hz is 4800 frames, so
        // the period is 2400. It is taken before any compensation, so stretching d below does not
        // alter it.
        double period = d * 0.5 / density;
        if (pitchKnown)
        {
            const double c = MultiGrainOscillator::spreadFactor(i, n) * detune;
            const double m = std::clamp(static_cast<double>(pitchSemitones) + rateSemitones, -48.0, 48.0);
            // Resampling divides a grain's length by its pitch ratio, so reading more source keeps
            // the output length: an octave up doubles d, and mixing at ratio 2 halves it again.
            if (pitchCompMode == 1)
                d *= std::exp2(m / 12.0 + c / 1200.0);
            else if (pitchCompMode == 2 && version >= 1)
            {
                // Here the rate part lengthens the grain, while note pitch and detune shorten the
                // period. An octave up by note pitch halves both the sounding grain and the
                // period, which keeps the overlap.
                d *= std::exp2(rateSemitones / 12.0);
                period *= std::exp2(-c / 1200.0 - pitchSemitones / 12.0);
            }
            else if (pitchCompMode == 2)
                period *= std::exp2(-m / 12.0 - c / 1200.0);
        }
        engine.setPeriod(i, period, 0.0);
        engine.setDuration(i, d, 0.0);
        engine.setJitter(i, 0.0, jitter);
        engine.setDurationVariation(i, 0.0, durationVariation);
        // Staggers the streams across one period: with 4 streams, a period of 2400 and timeSpread
        // 1, the offsets are 0, 600, 1200 and 1800 frames.
        engine.setTimeOffset(i, i * period / n * timeSpread);
        engine.setGain(i, gain);
    }
}

void MultiGrainOscillatorState::updateWindow()
{
    // The clamp only keeps the array access in range; a window number outside 0 to 3 ends up with
    // a null table and so with linear ramps.
    const float* table = MultiGrainOscillator::windowTables()[static_cast<std::size_t>(std::clamp(window, 0, 3))];
    if (window < 0 || window > 3)
        table = nullptr;
    for (int i = 0; i < streamCount(); ++i)
    {
        // Both ramps are fractions of the grain's length. Symmetry 0.25 with fade 1 gives a
        // quarter attack and three quarters release; the 0.01 floor keeps a short ramp at either
        // end.
        engine.setAttack(i, 0.0, std::max(0.01f, grainSymmetry * grainFade));
        engine.setRelease(i, 0.0, std::max(0.01f, (1.0f - grainSymmetry) * grainFade));
        engine.setWindowTables(i, table, table, MultiGrainOscillator::windowTableBits);
    }
}

void MultiGrainOscillatorState::updatePitch(float semitones, float rate)
{
    pitchSemitones = semitones;
    rateSemitones = rate;
    pitchKnown = rateKnown = true;
    const int n = streamCount();
    // Detune is in cents and scaled by the spread factor: 2 semitones with detune 10 and three
    // streams give 200, and 200 plus or minus 10.
    for (int i = 0; i < n; ++i)
        engine.setPitchCents(i, (static_cast<double>(semitones) + rate) * 100.0 +
                                    MultiGrainOscillator::spreadFactor(i, n) * detune);
    updateTiming();
}

void MultiGrainOscillatorState::updateLoopMode()
{
    for (int i = 0; i < streamCount(); ++i)
        engine.setLoopMode(i, loopMode);
}

void MultiGrainOscillatorState::updateReverse()
{
    for (int i = 0; i < streamCount(); ++i)
        engine.setReverse(i, reverse != 0);
}

void MultiGrainOscillatorState::updatePitchVariation()
{
    for (int i = 0; i < streamCount(); ++i)
        engine.setPitchVariation(i, pitchVariation);
}

} // namespace zeq
