/*
 * Renders a feedback delay whose loop passes through the chains of an effect rack. The constructor
 * binds the registered parameters to fields of the state, and process() turns those fields into
 * ramped gains and a ramped delay. The delay lines belong to the state: prepare() makes them for
 * the element's channels, and restartFrom() reuses them only while rate, block size and channels
 * still match. The element owns the feedback bus, which setBus() must have made before process()
 * does any work.
 */
#include "engine/effects/delay/FeedbackMachine.h"

#include "engine/containers/AuxEffect.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled in by registerFeedbackMachineTable(), so the accessors and the constructor call
// registerParameterTables() before they read them.
unsigned delayTimeParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned mixParameterId = 0;

constexpr float lineSeconds = 5.0f; // more than the longest delay needs

void registerFeedbackMachineTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const ParameterRange<float> range{0.002f, 1.0f};
    ParameterDescription<float> time(String("DelayTime"), 0.005f, range, Seconds, 7,
                                     boost::make_shared<LogMapper>(range, 0.01));
    time.displayName = String("Delay Time");
    time.smoothed = false; // the loop glides on its own
    delayTimeParameterId = r.registerFloat(time);
    feedbackParameterId =
        r.registerFloat(ParameterDescription<float>(String("Feedback"), 0.5f, {0.0f, 1.0f}, NormalizedPercent));
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 0.5f, {0.0f, 1.0f}, NormalizedPercent));
}

} // namespace

ZEQ_PARAMETER_TABLE(FeedbackMachine, &registerFeedbackMachineTable);

FeedbackMachine::State::State(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void FeedbackMachine::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state gets no lines here; only the other states render. The negated test also
    // turns away a rate that is not a number.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    auto& owner = *static_cast<FeedbackMachine*>(element);
    const std::uint32_t channels = std::min(owner.getChannelCount(), maxChannels);
    // Twice the longest run handled at once: a block size of 512 gives 128, 16 gives 32, and 0
    // still gives 2.
    const auto chunk = static_cast<std::uint32_t>(2 * std::min(std::max(blockSize, 1), int(subBlock)));
    const auto capacity = static_cast<std::uint32_t>(std::ceil(double(lineSeconds) * double(sampleRate)));
    for (std::uint32_t c = 0; c < maxChannels; ++c)
    {
        if (c >= channels)
        {
            // A copied state shares its source's lines, so a channel no longer in use must let go
            // of its pointer; restartFrom() relies on these being empty.
            loopLines[c].reset();
            continue;
        }
        // A new line replaces the pointer instead of resizing the old line, which other copies of
        // the state may still hold.
        auto line = makeSharedIn<DelayLine>(arena);
        line->setInterpolation(interpolation);
        line->resize(chunk, capacity, arena);
        line->clear();
        loopLines[c] = std::move(line);
    }
    // The ramps start at their values, so a fresh state does not glide in. The square roots keep
    // the sum of the squared gains at 1: a mix of 0.5 gives about 0.707 for both.
    feedbackRamp.reset(feedback);
    dryRamp.reset(std::sqrt(1.0f - mix));
    wetRamp.reset(std::sqrt(mix));
    for (LinearRamp& r : delayRamps)
        r.reset(sampleRate * delayTime);
    preparedRate = sampleRate;
    preparedBlock = blockSize;
}

bool FeedbackMachine::State::restartable() const
{
    // Exact type only: restartFrom() knows nothing of fields a derived state might add.
    return typeid(*this) == typeid(State);
}

bool FeedbackMachine::State::restartFrom(const ElementState& prototype)
{
    // Every check comes before the first change, so a false return leaves this state as it was.
    if (element == nullptr)
        return false;
    auto& owner = *static_cast<FeedbackMachine*>(element);
    const float rate = owner.getSampleRate();
    if (!(rate > 0.0f) || rate != preparedRate || owner.getBlockSize() != preparedBlock)
        return false;
    const std::uint32_t channels = std::min(owner.getChannelCount(), maxChannels);
    // Lines must exist for exactly the channels in use: with two channels, 0 and 1 are set and 2
    // to 11 are empty. The loop below dereferences them without a check.
    for (std::uint32_t c = 0; c < maxChannels; ++c)
        if (static_cast<bool>(loopLines[c]) != (c < channels))
            return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    feedback = from.feedback;
    mix = from.mix;
    delayTime = from.delayTime;
    interpolation = from.interpolation;
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        loopLines[c]->setInterpolation(interpolation);
        loopLines[c]->restart();
    }
    // Each ramp is copied from the prototype and then reset to its value, so no glide left over
    // from earlier use carries on.
    feedbackRamp = from.feedbackRamp;
    dryRamp = from.dryRamp;
    wetRamp = from.wetRamp;
    feedbackRamp.reset(feedback);
    dryRamp.reset(std::sqrt(1.0f - mix));
    wetRamp.reset(std::sqrt(mix));
    for (std::uint32_t c = 0; c < maxChannels; ++c)
    {
        delayRamps[c] = from.delayRamps[c];
        delayRamps[c].reset(rate * delayTime);
    }
    return true;
}

void FeedbackMachine::State::reset()
{
    if (element != nullptr && element->getPrototypeState() == this)
        return;
    // Empties the audio only; the ramps stay where they stand.
    for (const std::shared_ptr<DelayLine>& line : loopLines)
        if (line)
            line->clear();
}

ElementState* FeedbackMachine::State::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) State(*this);
    // The copy still shares this state's lines until prepare() makes its own from the arena. A
    // failed allocation is passed on as null.
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

unsigned FeedbackMachine::delayTimeId() { registerParameterTables(); return delayTimeParameterId; }
unsigned FeedbackMachine::feedbackId() { registerParameterTables(); return feedbackParameterId; }
unsigned FeedbackMachine::mixId() { registerParameterTables(); return mixParameterId; }

FeedbackMachine::FeedbackMachine(const String& typeName, const String& name) : EffectRack(typeName, name)
{
    using S = State;
    registerParameterTables();
    setStates(new S(this), new S(this));
    setDisplayType(String("Feedback Machine"));
    std::vector<ParameterInfo<float>*> floats{bindStateField<S, float, &S::delayTime>(*this, delayTimeParameterId),
                                              bindStateField<S, float, &S::feedback>(*this, feedbackParameterId),
                                              bindStateField<S, float, &S::mix>(*this, mixParameterId)};
    registerParameters(String("FeedbackMachine"), &floats, nullptr, nullptr, nullptr);
}

FeedbackMachine::~FeedbackMachine()
{
    // The header only forward-declares Bus, so the destructor has to be defined here, where the
    // type is complete.
    feedbackBus.reset();
}

float FeedbackMachine::loopDelay(float delayTime, float sampleRate) noexcept
{
    // At 48000 Hz, 0.002 s gives 96 samples and passes unchanged; at 22050 Hz it gives about 44
    // and is raised to 64.
    const float d = sampleRate * delayTime;
    return d > 64.0f ? d : 64.0f; // NaN gives the shortest
}

unsigned FeedbackMachine::toParameterId(unsigned index) const
{
    const unsigned list[] = {delayTimeParameterId, feedbackParameterId, mixParameterId};
    return mapGenericAlias(index, list);
}

void FeedbackMachine::prepare()
{
    EffectRack::prepare();
    // The block size may have changed since setBus() made the bus.
    if (getChainSum() != nullptr && feedbackBus)
        feedbackBus->setNumFrames(static_cast<std::uint32_t>(getBlockSize()));
}

void FeedbackMachine::reset()
{
    EffectRack::reset();
}

std::int32_t FeedbackMachine::getTailLength()
{
    return -1; // the loop keeps running after the input falls silent
}

void FeedbackMachine::setBus(unsigned index, Bus* bus)
{
    EffectRack::setBus(index, bus);
    if (index != 0)
        return;
    // The old bus goes even when the new one is null, and process() then returns early. A new one
    // takes the layout of the bus passed in.
    feedbackBus.reset();
    if (bus != nullptr)
        feedbackBus = std::make_unique<Bus>(bus->layout, static_cast<std::uint32_t>(getBlockSize()));
}

void FeedbackMachine::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** x,
                              bool&)
{
    State& s = static_cast<State&>(state);
    Bus* input = getChainInput();
    Bus* sum = getChainSum();
    if (x == nullptr || input == nullptr || sum == nullptr || !feedbackBus)
        return;
    ScratchArena& arena = context.getRenderArena();
    // Must stand before the gain buffers are allocated, so that they fall within the mark.
    const ScopedArenaMark mark(arena);
    // The loop moves the offset on for the chains; this value is needed to put it back at the end.
    const std::uint64_t entryOffset = context.blockOffset;

    const float fs = getSampleRate();
    const float dryTarget = std::sqrt(1.0f - s.mix);
    const float wetTarget = std::sqrt(s.mix);
    const float target = loopDelay(s.delayTime, fs);
    // A tenth of a second in frames: 4800 at 48000 Hz.
    const auto glide = static_cast<std::int32_t>(fs * 0.1f);

    auto* feedbackGain = static_cast<float*>(arena.allocate(subBlock * sizeof(float)));
    auto* dryGain = static_cast<float*>(arena.allocate(subBlock * sizeof(float)));
    auto* wetGain = static_cast<float*>(arena.allocate(subBlock * sizeof(float)));
    if (feedbackGain == nullptr || dryGain == nullptr || wetGain == nullptr)
        return;
    input->prepare(&arena, frames);
    sum->prepare(&arena, frames);
    feedbackBus->prepare(&arena, frames);
    float** loopIn = input->getChannels();
    float** wet = sum->getChannels();
    float** returned = feedbackBus->getChannels();
    if (loopIn == nullptr || wet == nullptr || returned == nullptr)
        return;
    // The smallest count bounds every per-channel array used below; channels past it are not
    // touched by these loops.
    const std::uint32_t channels = std::min({getChannelCount(), maxChannels, input->getChannelCount(),
                                             sum->getChannelCount(), feedbackBus->getChannelCount()});

    for (unsigned done = 0; done < frames;)
    {
        // A call for 150 frames runs as 64, 64 and 22.
        const std::uint32_t k = std::min<std::uint32_t>(frames - done, subBlock);
        // Each sub-block restarts the glides from where they stand.
        s.feedbackRamp.setTarget(s.feedback, glide);
        // As each glide starts over, a sub-block covers only a share of the remaining gap, 64 of
        // 4800 frames at 48000 Hz, so the value closes in by ever smaller steps.
        s.feedbackRamp.render(feedbackGain, static_cast<std::int32_t>(k));
        s.dryRamp.setTarget(dryTarget, glide);
        s.dryRamp.render(dryGain, static_cast<std::int32_t>(k));
        s.wetRamp.setTarget(wetTarget, glide);
        s.wetRamp.render(wetGain, static_cast<std::int32_t>(k));

        for (std::uint32_t c = 0; c < channels; ++c)
        {
            // A ramp at 0 has no delay yet and jumps to the target. Otherwise the glide lasts more
            // frames than the distance in samples, so the delay moves by less than one sample per
            // frame and the read never runs backwards: from 240 to 48000 samples takes 47761
            // frames, not 4800.
            LinearRamp& ramp = s.delayRamps[c];
            if (ramp.current() == 0.0f)
                ramp.reset(target);
            else if (ramp.current() != target)
                ramp.setTarget(target, std::max(glide, static_cast<std::int32_t>(std::fabs(ramp.current() - target) + 1.0f)));
            // The line is read with the delay moving from d0 to d1 across the sub-block, before
            // anything of this sub-block is written.
            const float d0 = ramp.current();
            const float d1 = ramp.advance(static_cast<std::int32_t>(k));
            if (DelayLine* line = s.loopLines[c].get())
                line->read(returned[c], d0, d1, k);
            else
                vecClear(k, returned[c]);
            // Cleared ahead of the chains, so a rack without chains gives a silent wet signal and
            // feeds nothing back.
            vecClear(k, wet[c]);
        }

        for (AuxEffect* chain : chains)
        {
            // Copied afresh for every chain: they run side by side, and what one does to the input
            // bus does not reach the next.
            feedbackBus->copyTo(*input, k, 0, 0);
            chain->render(context, k);
        }

        for (std::uint32_t c = 0; c < channels; ++c)
        {
            float* dry = x[c] + done;
            float* loop = loopIn[c];
            // The input must be copied before it is scaled in place, since the loop takes it at
            // full level. The input bus is free for reuse once the chains have run.
            vecCopy(k, dry, loop);
            vecMultiply(k, dryGain, dry);
            vecAddProduct(k, wet[c], wetGain, dry);
            // With an input of 0.8, a wet sample of 3 and a feedback of 0.5 the sum is 2.3, which
            // is stored as 2.
            for (std::uint32_t i = 0; i < k; ++i)
                loop[i] = boundLoop(loop[i] + wet[c][i] * feedbackGain[i]);
            if (DelayLine* line = s.loopLines[c].get())
            {
                line->write(loop, k);
                line->advance(k);
            }
        }
        // Lets the chains see the right position within the block on the next pass.
        context.advanceOffset(k);
        done += k;
    }
    // Back to the offset found on entry, whatever the loop added.
    context.resetOffset();
    context.advanceOffset(entryOffset);
}

} // namespace zeq
