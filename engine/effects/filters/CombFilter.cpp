/*
 * Feeds each channel's past outputs back into it through a ring buffer, delayed by one period of
 * the tuned frequency. process updates the delay if a setter marked it dirty, silences leftover
 * ring samples its reads could reach, filters the channels from one shared write index and then
 * moves that index on. prepare must come first, since it sizes the rings; restartFrom can then
 * reuse them for a new voice without clearing them whole.
 */
#include "engine/effects/filters/CombFilter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned modeParameterId = 0;

void registerCombTable()
{
    modeParameterId =
        ParameterRegistry::instance().registerInt(makeNamedListDescription("Mode", 0, {"Plus", "Minus"}));
}

constexpr LegacyModeTag legacyTags[] = {
    {"PlusCombFilter", 0},
    {"MinusCombFilter", 1},
};

using State = CombFilterState;

// The feedback amount also decides whether the tail ends.
void dropTail(State& s)
{
    // Q crossing 0.6 switches getTailLength between one second and -1, so the tail has to be asked
    // for again. An owner of another kind is skipped.
    if (auto* element = dynamic_cast<ProcessingElement*>(s.element))
        element->invalidateTail();
}

// w is a copy, so every channel starts at the same write position and process moves the shared
// index once.
void processChannel(const State& s, float* ring, std::uint32_t w, float g, float* buffer, unsigned frames) noexcept
{
    const std::uint32_t length = static_cast<std::uint32_t>(s.length);
    const std::uint32_t mask = length - 1;
    const std::uint32_t d = static_cast<std::uint32_t>(s.delayInt);
    const float frac = s.delayFrac;
    auto step = [&](float& sample)
    {
        // Reads d and d + 1 samples back, wrapped by the mask, which needs a power-of-two length.
        // Adding length first keeps the unsigned sum from going below zero: with length 4096, w 10
        // and d 48 the reads are at 4058 and 4057.
        const float a = ring[(w + length - d) & mask];
        const float b = ring[(w + length - d - 1) & mask];
        const float y = (a + (b - a) * frac) * g + sample;
        sample = y;
        ring[w] = y;
        w = (w + 1) & mask;
    };
    unsigned i = 0;
    // The four steps have to stay in order: at a delay of 2 samples, the third already reads the
    // output of the first.
    for (; i + 4 <= frames; i += 4)
    {
        step(buffer[i]);
        step(buffer[i + 1]);
        step(buffer[i + 2]);
        step(buffer[i + 3]);
    }
    for (; i < frames; ++i)
        step(buffer[i]);
}

} // namespace

ZEQ_PARAMETER_TABLE(CombFilter, &registerCombTable);

// ----- state -------------------------------------------------------------------------------------------

CombFilterState::CombFilterState(const CombFilterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), freq(other.freq), q(other.q), mode(other.mode),
      keyTracking(other.keyTracking), note(other.note), buffers(arena)
{
}

ElementState* CombFilterState::clone(ScratchArena& arena) const
{
    return new (arena) CombFilterState(*this, &arena);
}

std::uint32_t CombFilterState::ringLength(int blockSize, float sampleRate) noexcept
{
    // 512 frames at 48000 Hz need 512 + 2400 + 1 = 2913, so the ring gets 4096. The cap in the
    // loop keeps the length within int32.
    const double needed = static_cast<double>(std::max(blockSize, 0)) +
                          std::ceil(0.05 * static_cast<double>(std::max(sampleRate, 0.0f))) + 1.0;
    std::uint32_t n = 1;
    while (static_cast<double>(n) < needed && n < (1u << 30))
        n <<= 1;
    return n;
}

void CombFilterState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    buffers.resize(getBusChannelCount(0), buffers.getArena());
    length = static_cast<std::int32_t>(ringLength(blockSize, sampleRate));
    for (ArenaVector<float>& ring : buffers)
        ring.resize(static_cast<std::size_t>(length));
    writeIndex = 0;
    reset();
    updateDelay();
}

void CombFilterState::reset()
{
    for (ArenaVector<float>& ring : buffers)
        ring.fill(0.0f);
    silentFrom = 0;
}

bool CombFilterState::restartable() const
{
    return typeid(*this) == typeid(CombFilterState);
}

bool CombFilterState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const CombFilterState&>(prototype);
    // The size checks come before any write, so a false return leaves this state as it was.
    if (buffers.size() != getBusChannelCount(0) ||
        length != static_cast<std::int32_t>(ringLength(getBlockSize(), getSampleRate())))
        return false;
    for (const ArenaVector<float>& ring : buffers)
        if (ring.size() != static_cast<std::size_t>(length))
            return false;
    restartValuesFrom(from);
    freq = from.freq;
    q = from.q;
    mode = from.mode;
    keyTracking = from.keyTracking;
    note = from.note;
    delayInt = 0;
    delayFrac = 0.0f;
    writeIndex = 0;
    // The rings may be full of another voice's samples, so no position counts as silent yet.
    silentFrom = static_cast<std::uint32_t>(length);
    updateDelay();
    return true;
}

void CombFilterState::silenceUnwritten() noexcept
{
    if (silentFrom == 0)
        return;
    // Within the first pass a read d (and d + 1) behind the write wraps to the end of the ring.
    const std::int64_t lowest = static_cast<std::int64_t>(length) + writeIndex - delayInt - 1;
    // Length 4096, write index 0, delay 48: lowest is 4047, and 4047 to 4095 are cleared. If the
    // delay grows to 1000 at write index 512, lowest is 3607 and only 3607 to 4046 follow. With
    // the delay at most length - 2, lowest stays above writeIndex, so this voice's own samples are
    // kept.
    const std::uint32_t from = static_cast<std::uint32_t>(std::max<std::int64_t>(lowest, writeIndex));
    if (from >= silentFrom)
        return;
    for (ArenaVector<float>& ring : buffers)
        std::fill(ring.data() + from, ring.data() + silentFrom, 0.0f);
    silentFrom = from;
}

void CombFilterState::markWritten(std::uint32_t from, unsigned frames) noexcept
{
    // Writing started at 0, so reaching the end covers the whole ring: 512 frames from 3584
    // complete 4096.
    if (silentFrom != 0 && static_cast<std::uint64_t>(from) + frames >= static_cast<std::uint64_t>(length))
        silentFrom = 0;
}

void CombFilterState::updateDelay() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    if (!(rate > 0.0f) || length < 4)
        return;
    const float f = std::min(keyTrackedFrequency(freq, note, keyTracking), 0.5f * rate);
    // Works out to rate / f: 1000 Hz at 44100 Hz is 44.1 samples, split below into 44 and 0.1. For
    // a positive f the limit above keeps the delay at 2 or more, so reads stay behind the write.
    float delay = std::fabs(2.0f / (2.0f * f / rate));
    // Key tracking can take the frequency below 20 Hz and a value set directly can be 0: the
    // delay never reaches past what the ring holds.
    const float longest = static_cast<float>(length - 2);
    // Negated so that a NaN delay takes the limit too, as an infinite one does. The 2 leaves room
    // for the read at d + 1.
    if (!(delay <= longest))
        delay = longest;
    delayInt = static_cast<std::int32_t>(delay);
    delayFrac = delay - static_cast<float>(delayInt);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned CombFilter::modeId()
{
    registerParameterTables();
    return modeParameterId;
}

CombFilter::CombFilter(const String& name)
    : LegacyModeFilter(String("CombFilter"), name, legacyTags, legacyTags)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Comb Filter"));
    // Q needs no new delay, as process reads it for each block, but it can change the tail. Mode
    // only flips the sign, so it needs neither.
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::freq, &State::dirty>(*this, filterFreqId()),
        bindStateFieldThen<float, &State::q, &dropTail>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
    };
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::mode>(*this, modeId())};
    registerParameters(String("CombFilter"), &floats, nullptr, &ints, nullptr);
    aliases = {modeId(), filterFreqId(), filterQId(), filterKeyTrackingId()};
}

CombFilter::~CombFilter()
{
    emitDestroyed();
}

std::int32_t CombFilter::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s != nullptr && std::fabs(s->q) >= 0.6f)
        return -1;
    return tailOneSecond(getSampleRate());
}

void CombFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.updateDelay();
    if (channels == nullptr || s.length < 4)
        return;
    const float g = s.mode == 0 ? s.q : -s.q;
    const std::uint32_t w = s.writeIndex;
    const std::size_t count = std::min<std::size_t>(s.buffers.size(), getChannelCount());
    if (count != 0)
        s.silenceUnwritten();
    for (std::size_t c = 0; c < count; ++c)
        processChannel(s, s.buffers[c].data(), w, g, channels[c], frames);
    if (count != 0)
    {
        s.markWritten(w, frames);
        // Wraps by the mask: with length 4096, 4000 + 512 becomes 416. Without channels nothing
        // was written, so the index stays.
        s.writeIndex = (w + frames) & static_cast<std::uint32_t>(s.length - 1);
    }
}

} // namespace zeq
