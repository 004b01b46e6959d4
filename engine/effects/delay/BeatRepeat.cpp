#include "engine/effects/delay/BeatRepeat.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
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

unsigned timeParameterId = 0;
unsigned mixParameterId = 0;
unsigned activeParameterId = 0;

constexpr float shortestSlice = 0.001f;

void registerBeatRepeatTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const ParameterRange<float> range{shortestSlice, BeatRepeat::longestRecording};
    ParameterDescription<float> time(String("Time"), 0.125f, range, SyncSeconds);
    // The middle of the control is 0.1 s; the curve does not snap to note values.
    auto curve = boost::make_shared<CurveMapper>(0.5f, 0.1f, range);
    time.mapper = curve;
    time.controlMapper = curve;
    time.secondaryMapper = curve;
    timeParameterId = r.registerFloat(time);
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 0.5f, {0.0f, 1.0f}, NormalizedPercent));
    activeParameterId = r.registerBool(ParameterDescription<bool>(String("Active"), false));
}

bool getActive(void*, const ElementState& s)
{
    return static_cast<const BeatRepeatState&>(s).active;
}

void setActive(void*, ElementState& s, bool value)
{
    BeatRepeatState& state = static_cast<BeatRepeatState&>(s);
    if (value == state.active)
        return;
    state.active = value;
    if (value)
    {
        state.recorded = 0;
        state.playPosition = 0;
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(BeatRepeat, &registerBeatRepeatTable);

BeatRepeatState::BeatRepeatState(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void BeatRepeatState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    recorded = 0;
    playPosition = 0;
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const std::uint32_t capacity = BeatRepeat::recordingCapacity(sampleRate);
    const std::uint32_t channels = static_cast<BasicProcessingElement*>(element)->getChannelCount();
    bindToArena(recordings, arena);
    recordings.clear();
    recordings.reserve(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
        recordings.emplace_back(capacity, 0.0f, ArenaAllocator<float>(arena));
}

ElementState* BeatRepeatState::clone(ScratchArena& arena) const
{
    BeatRepeatState* copy = new (arena) BeatRepeatState(element);
    if (copy == nullptr)
        return nullptr;
    copy->time = time;
    copy->mix = mix;
    copy->active = active;
    copy->arena = &arena;
    return copy;
}

bool BeatRepeatState::restartable() const
{
    return typeid(*this) == typeid(BeatRepeatState);
}

bool BeatRepeatState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    auto& owner = *static_cast<BasicProcessingElement*>(element);
    const float rate = owner.getSampleRate();
    if (!(rate > 0.0f) || recordings.size() != owner.getChannelCount())
        return false;
    const std::uint32_t capacity = BeatRepeat::recordingCapacity(rate);
    for (const StateVector<float>& r : recordings)
        if (r.size() != capacity)
            return false;
    const auto& from = static_cast<const BeatRepeatState&>(prototype);
    // A clone takes the values alone: the rest is a new state's.
    changeCount = 0;
    flags = ModulationConstant;
    renderOffset = 0;
    bypass = 0;
    time = from.time;
    mix = from.mix;
    active = from.active;
    recorded = 0;
    playPosition = 0;
    return true;
}

unsigned BeatRepeat::timeId()
{
    registerParameterTables();
    return timeParameterId;
}

unsigned BeatRepeat::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

unsigned BeatRepeat::activeId()
{
    registerParameterTables();
    return activeParameterId;
}

BeatRepeat::BeatRepeat(const String& name) : BasicProcessingElement(String("BeatRepeat"), name)
{
    using State = BeatRepeatState;
    registerParameterTables();
    setDisplayType(String("Beat Repeat"));
    setStates(new State(this), new State(this));
    ParameterInfo<float>* time = bindStateField<State, float, &State::time>(*this, timeParameterId);
    sync.govern(time, shortestSlice, longestRecording);
    std::vector<ParameterInfo<float>*> floats{time, bindStateField<State, float, &State::mix>(*this, mixParameterId)};
    std::vector<ParameterInfo<bool>*> bools{
        sync.bind(*this),
        new ParameterInfo<bool>(*this, activeParameterId, ParameterGetter<bool>(this, &getActive),
                                ParameterSetter<bool>(this, &setActive))};
    registerParameters(String("BeatRepeat"), &floats, &bools, nullptr, nullptr);
}

BeatRepeat::~BeatRepeat()
{
    emitDestroyed();
}

std::uint32_t BeatRepeat::recordingCapacity(float sampleRate) noexcept
{
    return static_cast<std::uint32_t>(std::floor(longestRecording * sampleRate + 0.5f));
}

std::uint32_t BeatRepeat::sliceFrames(float time, float sampleRate) const noexcept
{
    const float seconds = sync.delayTime(time, longestRecording);
    const std::uint32_t capacity = recordingCapacity(sampleRate);
    const float r = std::floor(seconds * sampleRate + 0.5f);
    // A slice that rounds to nothing would stall the loop: one frame at least.
    if (!(r >= 1.0f))
        return 1;
    return r >= static_cast<float>(capacity) ? std::max<std::uint32_t>(capacity, 1) : static_cast<std::uint32_t>(r);
}

unsigned BeatRepeat::toParameterId(unsigned index) const
{
    const unsigned list[] = {activeParameterId, timeParameterId, mixParameterId};
    return mapGenericAlias(index, list);
}

bool BeatRepeat::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        readLegacyFloat(*this, node, "BeatRepeat::Time", timeParameterId);
        readLegacyFloat(*this, node, "WetMix", mixParameterId);
    }
    return true;
}

void BeatRepeat::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    BeatRepeatState& s = static_cast<BeatRepeatState&>(state);
    sync.noteTempo(context.transport.tempo);
    if (!s.active || channels == nullptr)
        return;
    const float fs = getSampleRate();
    const std::uint32_t capacity = recordingCapacity(fs);
    const std::size_t count = std::min<std::size_t>(getChannelCount(), s.recordings.size());
    if (count == 0 || s.recordings[0].size() < capacity || capacity == 0)
        return;
    if (s.recorded < capacity)
    {
        const std::uint32_t k = std::min<std::uint32_t>(frames, capacity - s.recorded);
        for (std::size_t c = 0; c < count; ++c)
            vecCopy(k, channels[c], s.recordings[c].data() + s.recorded);
        s.recorded += k;
    }
    const std::uint32_t slice = sliceFrames(s.time, fs);
    std::uint32_t done = 0;
    while (done < frames)
    {
        if (s.playPosition >= slice)
            s.playPosition %= slice;
        const std::uint32_t k = std::min(slice - s.playPosition, frames - done);
        for (std::size_t c = 0; c < count; ++c)
            vecCrossfadeInPlace(k, s.mix, s.recordings[c].data() + s.playPosition, channels[c] + done);
        s.playPosition += k;
        done += k;
    }
}

} // namespace zeq
