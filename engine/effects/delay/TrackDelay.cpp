/*
 * Delays each channel by a settable time and glides to a new time instead of jumping. Each
 * rendering state owns a delay line and a ramp per channel; prepare sizes them for the longest
 * delay, and process writes a block, reads it back along the ramp and moves the line on. The
 * element turns the parameter value into whole frames, the unit the ramps and lines work in. A
 * finished state can be started again through restartFrom if its rate, block size and channel
 * count still fit.
 */
#include "engine/effects/delay/TrackDelay.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Holds a usable id only once the table is registered, so the constructor and delayTimeId register
// the tables before reading it.
unsigned delayTimeParameterId = 0;

void registerTrackDelayTable()
{
    const ParameterRange<float> range{0.0f, TrackDelay::longestDelay};
    ParameterDescription<float> d(String("DelayTime"), 0.0f, range, SyncSeconds, 7,
                                  boost::make_shared<SyncLogMapper>(range, 0.01));
    d.displayName = String("Delay Time");
    d.smoothed = false; // the glide is the only smoothing
    delayTimeParameterId = ParameterRegistry::instance().registerFloat(d);
}

std::uint32_t lineCapacity(float sampleRate)
{
    return static_cast<std::uint32_t>(std::ceil(double(TrackDelay::longestDelay) * double(sampleRate)));
}

} // namespace

ZEQ_PARAMETER_TABLE(TrackDelay, &registerTrackDelayTable);

TrackDelay::State::State(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void TrackDelay::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype never renders: it holds no 5 s lines.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    TrackDelay& owner = *static_cast<TrackDelay*>(element);
    const std::size_t channels = owner.getChannelCount();
    // Both vectors are bound to the arena before they grow, so that a render clone's storage is
    // taken from there.
    bindToArena(lines, arena);
    bindToArena(ramps, arena);
    lines.resize(channels);
    ramps.resize(channels);
    const float d = owner.delayFrames(delayTime, sampleRate);
    for (std::size_t c = 0; c < channels; ++c)
    {
        lines[c].setInterpolation(DelayLine::Linear);
        lines[c].resize(static_cast<std::uint32_t>(std::max(blockSize, 1)), lineCapacity(sampleRate), arena);
        lines[c].clear();
        // The ramp starts at the delay itself, so a new voice begins there without a glide.
        ramps[c].reset(d);
    }
    preparedRate = sampleRate;
    preparedBlock = blockSize;
}

bool TrackDelay::State::restartable() const
{
    // Only the exact type qualifies: restartFrom knows this class's fields and would miss those a
    // derived state adds.
    return typeid(*this) == typeid(State);
}

bool TrackDelay::State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    TrackDelay& owner = *static_cast<TrackDelay*>(element);
    const float rate = owner.getSampleRate();
    const std::size_t channels = owner.getChannelCount();
    // The lines are reused at the size prepare gave them, so any mismatch is refused here, before
    // a field has changed. The caller then still has the old state intact.
    if (!(rate > 0.0f) || rate != preparedRate || owner.getBlockSize() != preparedBlock || lines.size() != channels ||
        ramps.size() != channels)
        return false;
    // A clone takes the delay time alone: the rest is a new state's.
    changeCount = 0;
    flags = ModulationConstant;
    renderOffset = 0;
    bypass = 0;
    // Must come before delayFrames below, or the ramps would start at the previous voice's delay.
    delayTime = static_cast<const State&>(prototype).delayTime;
    const float d = owner.delayFrames(delayTime, rate);
    for (std::size_t c = 0; c < channels; ++c)
    {
        lines[c].setInterpolation(DelayLine::Linear);
        lines[c].restart();
        ramps[c] = LinearRamp();
        ramps[c].reset(d);
    }
    return true;
}

void TrackDelay::State::reset()
{
    // Only the stored audio goes; the ramps keep their position and target, so a glide under way
    // carries on.
    for (DelayLine& line : lines)
        line.clear();
}

ElementState* TrackDelay::State::clone(ScratchArena& arena) const
{
    State* copy = new (arena) State(element);
    if (copy == nullptr)
        return nullptr;
    // What the clone holds is in its arena; a voice's, cloned from the prototype, gets its lines
    // when it is prepared.
    copy->delayTime = delayTime;
    // Kept for prepare, which binds the lines and ramps to this same arena.
    copy->arena = &arena;
    bindToArena(copy->ramps, &arena);
    copy->ramps.assign(ramps.begin(), ramps.end());
    bindToArena(copy->lines, &arena);
    copy->lines.resize(lines.size());
    // Cloning a state that has lines copies them one by one into the new arena; a prototype has
    // none, so the loop does nothing.
    for (std::size_t c = 0; c < lines.size(); ++c)
        copy->lines[c].copyFrom(lines[c], &arena);
    return copy;
}

unsigned TrackDelay::delayTimeId()
{
    registerParameterTables();
    return delayTimeParameterId;
}

TrackDelay::TrackDelay(const String& name) : BasicProcessingElement(String("TrackDelay"), name)
{
    registerParameterTables();
    setDisplayType(String("Track Delay"));
    setStates(new State(this), new State(this));
    ParameterInfo<float>* time = bindStateField<State, float, &State::delayTime>(*this, delayTimeParameterId);
    sync.govern(time, 0.0f, longestDelay);
    std::vector<ParameterInfo<float>*> floats{time};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("TrackDelay"), &floats, &bools, nullptr, nullptr);
}

TrackDelay::~TrackDelay()
{
    emitDestroyed();
}

float TrackDelay::delayFrames(float value, float sampleRate) const noexcept
{
    const float seconds = sync.delayTime(value, longestDelay);
    // Rounded up to whole frames: 0.125 s at 44100 Hz is 5512.5 and becomes 5513.
    const float d = std::ceil(seconds * sampleRate);
    // A value outside the range (NaN included) never reads past the line.
    const float top = static_cast<float>(lineCapacity(sampleRate));
    return d > 0.0f ? std::min(d, top) : 0.0f;
}

// Frames a glide takes: at least a tenth of a second, and enough that the delay changes by less
// than one frame per sample, so the read point never stops or runs backwards. At 48000 Hz, 1000 to
// 2000 takes 4800 frames, while 12000 to 36000 takes 24001.
std::int32_t TrackDelay::glideLength(float from, float to, float sampleRate) noexcept
{
    const auto least = static_cast<std::int32_t>(0.1f * sampleRate);
    const auto perSample = static_cast<std::int32_t>(std::fabs(from - to) + 1.0f);
    return std::max(least, perSample);
}

unsigned TrackDelay::toParameterId(unsigned index) const
{
    const unsigned list[] = {delayTimeParameterId};
    return mapGenericAlias(index, list);
}

std::int32_t TrackDelay::getTailLength()
{
    // The full line length whatever the current delay, since the time can be raised while older
    // audio is still in the line.
    return static_cast<std::int32_t>(lineCapacity(getSampleRate()));
}

void TrackDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    State& s = static_cast<State&>(state);
    // Noted before the delay is worked out and even without channels, so a synced time follows the
    // current tempo.
    sync.noteTempo(context.transport.tempo);
    if (channels == nullptr)
        return;
    const float fs = getSampleRate();
    const float d = delayFrames(s.delayTime, fs);
    // A state without lines gives a count of 0, and the audio passes unchanged.
    const std::size_t count = std::min<std::size_t>({getChannelCount(), s.lines.size(), s.ramps.size()});
    for (std::size_t c = 0; c < count; ++c)
    {
        LinearRamp& ramp = s.ramps[c];
        // Set only when the target differs, as setting it every block would begin the glide anew
        // each time. A change in mid-glide starts from the current position, so the delay does not
        // jump.
        if (ramp.getTarget() != d)
            ramp.setTarget(d, glideLength(ramp.current(), d, fs));
        const float d0 = ramp.current();
        const float d1 = ramp.advance(static_cast<std::int32_t>(frames));
        DelayLine& line = s.lines[c];
        // Written before the read, which puts its result in the same buffer and, at short delays,
        // needs samples of this very block. The line advances last, once both have used the same
        // position.
        line.write(channels[c], frames);
        line.read(channels[c], d0, d1, frames);
        line.advance(frames);
    }
}

} // namespace zeq
