/*
 * Fades in attacks with one gain curve for all channels. Each span takes the peak magnitude over
 * the channels frame by frame, lets the gain computer turn it into gains, then delays the audio by
 * about 10 ms and multiplies it by them, so the gain runs ahead of the sound it acts on. Prepare
 * must run before processSpan, since it sizes the delay lines that carry audio from one span to
 * the next.
 */
#include "engine/effects/misc/Swell.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned riseTimeParameterId = 0;

void registerSwellTable()
{
    ParameterDescription<float> rise(String("RiseTime"), 0.2f, {0.05f, 4.0f}, Seconds, 7,
                                     boost::make_shared<LogMapper>(ParameterRange<float>{0.05f, 4.0f}, 0.0));
    rise.displayName = String("Rise Time");
    rise.descriptionText = String("Controls the rising time of the signal attack fade-in effect");
    riseTimeParameterId = ParameterRegistry::instance().registerFloat(rise);
}

using State = Swell::State;

constexpr float shortestRise = 0.05f;

} // namespace

ZEQ_PARAMETER_TABLE(Swell, &registerSwellTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) State(*this);
    // A clone remembers the arena it was made in, so that its own prepare hands that arena to the
    // gain computer and the lines.
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const float x = sampleRate * 0.01f;
    gainComputer.prepare(x, arena);
    bindToArena(lines, arena);
    lines.resize(getBusChannelCount(0));
    const auto chunk = static_cast<std::uint32_t>(std::max(blockSize, 1));
    for (DelayLine& line : lines)
    {
        line.resize(chunk, Swell::longestDelayFrames(sampleRate), arena);
        line.setInterpolation(DelayLine::Truncate);
    }
    preparedRate = sampleRate;
    preparedBlock = blockSize;
    reset();
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy prepared: the stages start over in place, the lines by their written marks.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const std::size_t n = getBusChannelCount(0);
    // Another rate or block size, or fewer lines than channels, returns false before any value is
    // copied. The gain computer is tried last, so it is untouched when an earlier test fails.
    if (preparedRate != getSampleRate() || preparedBlock != getBlockSize() || lines.size() < n ||
        !gainComputer.restart(getSampleRate() * 0.01f))
        return false;
    restartValuesFrom(from);
    riseTime = from.riseTime;
    // Can only keep or shrink the count, as the test above ensured, so it does not allocate.
    lines.resize(n);
    for (DelayLine& line : lines)
    {
        line.setInterpolation(DelayLine::Truncate);
        line.restart();
    }
    return true;
}

void State::reset()
{
    gainComputer.reset();
    for (DelayLine& line : lines)
        line.clear();
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Swell::riseTimeId()
{
    registerParameterTables();
    return riseTimeParameterId;
}

std::uint32_t Swell::lookAheadFrames(float sampleRate) noexcept
{
    // Rounds 10 ms to the nearest frame, 441 at 44100 Hz; a NaN, negative or huge result becomes
    // 0, which also keeps the cast defined.
    const float d = std::floor(sampleRate * 0.01f + 0.5f);
    return d > 0.0f && d < 1.0e9f ? static_cast<std::uint32_t>(d) : 0u;
}

std::uint32_t Swell::longestDelayFrames(float sampleRate) noexcept
{
    // Twice the look-ahead time, rounded up: 960 frames at 48000 Hz, where processSpan reads 480
    // back.
    const float m = std::ceil(2.0f * (sampleRate * 0.01f));
    return m > 0.0f && m < 1.0e9f ? static_cast<std::uint32_t>(m) : 0u;
}

Swell::Swell(const String& name) : ProcessingElement(String("Swell"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{bindStateField<State, float, &State::riseTime>(*this, riseTimeId())};
    registerParameters(String("Swell"), &floats, nullptr, nullptr, nullptr);
    alias = riseTimeId();
}

Swell::~Swell()
{
    emitDestroyed();
}

unsigned Swell::toParameterId(unsigned index) const
{
    const std::array<unsigned, 1> list{alias};
    return mapGenericAlias(index, list);
}

void Swell::processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    Bus* bus = getBus(0);
    const float fs = s.getSampleRate();
    if (frames == 0 || bus == nullptr || !(fs > 0.0f))
        return;
    const std::uint32_t channelCount = getBusChannelCount(0);
    float** buffers = bus->getChannels();
    if (buffers == nullptr || channelCount == 0)
        return;
    const auto offset = static_cast<std::size_t>(s.renderOffset);

    const std::uint32_t delay = lookAheadFrames(fs);
    // A rise time that is not a positive number takes the shortest one.
    const float riseTime = s.riseTime > 0.0f ? s.riseTime : shortestRise;
    // Spreads 60 over the frames of the rise time: 0.2 s at 48000 Hz is 9600 frames, giving
    // 0.00625 a frame. Set for each span, so a changed rise time acts from the next one.
    s.gainComputer.slew.rise = 60.0f / (fs * riseTime);

    ScratchArena& arena = context.getRenderArena();
    // Taken before the two allocations so that both are given back on every way out; neither
    // pointer may be kept after this call.
    const ScopedArenaMark mark(arena);
    auto* level = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    auto* work = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (level == nullptr || work == nullptr)
        return;

    // The starting value is a floor, so silence still gives the gain computer a level above zero.
    vecFill(frames, level, 0.001f);
    for (std::uint32_t c = 0; c < channelCount; ++c)
    {
        vecAbsTo(buffers[c] + offset, work, frames);
        // Keeps the larger value per frame: channels at 0.2 and -0.5 give 0.5. One shared level
        // means one shared gain, which preserves the balance between channels.
        vecMaxInPlace(work, level, frames);
    }
    // Overwrites level: from here on it holds gains, not magnitudes.
    s.gainComputer.process(level, work, frames);

    // Channels beyond the lines prepare made pass unchanged.
    const std::size_t delayed = std::min<std::size_t>(channelCount, s.lines.size());
    for (std::size_t c = 0; c < delayed; ++c)
    {
        float* channel = buffers[c] + offset;
        DelayLine& line = s.lines[c];
        // The write comes first because the read puts the delayed audio into the same buffer; the
        // advance waits until both have used the current position.
        line.write(channel, frames);
        line.read(channel, delay, delay, frames);
        line.advance(frames);
        vecMultiply(frames, level, channel);
    }
}

} // namespace zeq
