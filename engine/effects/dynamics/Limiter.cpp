/*
 * Limits a stereo signal with a look-ahead of one millisecond: each frame goes into a ring buffer,
 * its peak steers a gain that moves in straight lines, and the delayed frame leaves multiplied by
 * that gain. The ramp (gain, step, target), the ring and its write position live in LimiterState,
 * so they carry on from block to block. prepare() or restartFrom() must size the ring for the
 * sample rate before process() runs; otherwise the audio passes through untouched.
 */
#include "engine/effects/dynamics/Limiter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled by registerLimiterTable() and read through ids(), which has the tables registered first.
// The position is the meaning: the constructor binds gainIn to 0, threshold to 1, release to 2,
// ceiling to 3 and mix to 4.
std::array<unsigned, 5> limiterIds{};

void registerLimiterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    limiterIds = {
        r.registerFloat(dynamicsFloat("Gain", 1.0f, 0.25f, 4.0f, Gain)),
        r.registerFloat(dynamicsFloat("Threshold", 0.5f, 0.1f, 1.0f, Gain)),
        r.registerFloat(dynamicsFloat("Release", 0.01f, 0.0f, 1.0f, Seconds)),
        r.registerFloat(dynamicsFloat("Ceiling", 1.0f, 0.1f, 1.0f, Gain)),
        r.registerFloat(dynamicsFloat("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent)),
    };
}

using State = LimiterState;

// A threshold set to nothing would divide by zero; the smallest one keeps the gains finite.
constexpr float smallestThreshold = 1e-6f;

} // namespace

ZEQ_PARAMETER_TABLE(Limiter, &registerLimiterTable);

// ----- state -------------------------------------------------------------------------------------------

LimiterState::LimiterState(const LimiterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), gainIn(other.gainIn), threshold(other.threshold), release(other.release),
      ceiling(other.ceiling), gain(other.gain), step(other.step), target(other.target), mix(other.mix),
      lookahead(other.lookahead), writePosition(other.writePosition), buffers(arena)
{
    // The outer vector is sized with the arena before the samples are copied, so the copy has
    // buffers of its own and shares none with the other state.
    buffers.resize(other.buffers.size(), arena);
    for (std::size_t c = 0; c < other.buffers.size(); ++c)
    {
        buffers[c].resize(other.buffers[c].size());
        std::copy(other.buffers[c].begin(), other.buffers[c].end(), buffers[c].begin());
    }
}

ElementState* LimiterState::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void LimiterState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    if (!(sampleRate > 0.0f))
        return;
    // The look-ahead keeps its fraction for the ramp, while the ring uses whole frames. At 44100
    // Hz it is 44.1: 45 frames are allocated and the ring runs over 44. At 500 Hz it is 0.5, one
    // frame is allocated and the ring length 0 makes process() return early.
    lookahead = sampleRate * 0.001f;
    const float size = std::ceil(sampleRate * 0.001f);
    const std::size_t frames = size >= 1.0f && size < 1e7f ? static_cast<std::size_t>(size) : 1;
    buffers.resize(getBusChannelCount(0), buffers.getArena());
    for (ArenaVector<float>& buffer : buffers)
        buffer.resize(frames);
    // A shorter look-ahead after a lower rate: the position comes back inside it.
    const std::int32_t modulus = static_cast<std::int32_t>(lookahead);
    // A write position of 90 from a higher rate becomes 90 % 44 = 2. The test for zero avoids a
    // division by zero.
    if (modulus > 0)
        writePosition %= modulus;
    else
        writePosition = 0;
}

bool LimiterState::restartable() const
{
    // Exact type, not a cast test: a derived state could hold fields that restartFrom() does not
    // copy.
    return typeid(*this) == typeid(LimiterState);
}

// A copy prepared: the prototype's look-ahead contents, cut or padded with zeros to the length,
// written into the buffers this state already has.
bool LimiterState::restartFrom(const ElementState& prototype)
{
    // Unchecked cast: the caller must pass a LimiterState.
    const auto& from = static_cast<const LimiterState&>(prototype);
    const float sampleRate = getSampleRate();
    if (!(sampleRate > 0.0f))
        return false;
    const float size = std::ceil(sampleRate * 0.001f);
    const std::size_t frames = size >= 1.0f && size < 1e7f ? static_cast<std::size_t>(size) : 1;
    const std::size_t n = getBusChannelCount(0);
    // All refusals come before the first write, so a false return leaves this state as it was.
    // Past these checks the resizes below only shrink or keep a size and need no new memory.
    if (buffers.size() < n)
        return false;
    for (std::size_t c = 0; c < n; ++c)
        if (buffers[c].size() < frames)
            return false;
    restartValuesFrom(from);
    gainIn = from.gainIn;
    threshold = from.threshold;
    release = from.release;
    ceiling = from.ceiling;
    gain = from.gain;
    step = from.step;
    target = from.target;
    mix = from.mix;
    writePosition = from.writePosition;
    buffers.resize(n);
    for (std::size_t c = 0; c < n; ++c)
    {
        ArenaVector<float>& buffer = buffers[c];
        buffer.resize(frames);
        // Channels the prototype lacks keep nothing and become silent; with 45 frames there and 97
        // here, the last 52 are zeros.
        const std::size_t kept = c < from.buffers.size() ? std::min(frames, from.buffers[c].size()) : 0;
        if (kept > 0)
            std::copy(from.buffers[c].begin(), from.buffers[c].begin() + static_cast<std::ptrdiff_t>(kept),
                      buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(kept), buffer.end(), 0.0f);
    }
    // Taken from this state's own rate and not from the prototype, whose rate may differ; the
    // copied write position is then folded into the new ring.
    lookahead = sampleRate * 0.001f;
    const std::int32_t modulus = static_cast<std::int32_t>(lookahead);
    if (modulus > 0)
        writePosition %= modulus;
    else
        writePosition = 0;
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 5>& Limiter::ids()
{
    registerParameterTables();
    return limiterIds;
}

Limiter::Limiter(const String& name) : BasicProcessingElement(String("Limiter"), name)
{
    setStates(new State(this), new State(this));
    const std::array<unsigned, 5>& id = ids();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::gainIn>(*this, id[0]),
        bindStateField<State, float, &State::threshold>(*this, id[1]),
        bindStateField<State, float, &State::release>(*this, id[2]),
        bindStateField<State, float, &State::ceiling>(*this, id[3]),
        bindStateField<State, float, &State::mix>(*this, id[4]),
    };
    registerParameters(String("Limiter"), &floats, nullptr, nullptr, nullptr);
}

Limiter::~Limiter()
{
    // Sent from here, while the object is still a complete Limiter; the base destructors run
    // afterwards.
    emitDestroyed();
}

unsigned Limiter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, ids());
}

bool Limiter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The older attribute names are applied after the base class has read the node. Mix has no
    // such name, and the base class's result is not passed on.
    BasicProcessingElement::readAttributes(node, version);
    const std::array<unsigned, 5>& id = ids();
    applyLegacyFloat(*this, node, version, "LimiterGain", id[0]);
    applyLegacyFloat(*this, node, version, "LimiterThreshold", id[1]);
    applyLegacyFloat(*this, node, version, "LimiterRelease", id[2]);
    applyLegacyFloat(*this, node, version, "LimiterCeiling", id[3]);
    return true;
}

std::int32_t Limiter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void Limiter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr || getChannelCount() != 2 || s.buffers.size() != 2)
        return;
    const float lookahead = s.lookahead;
    const std::int32_t modulus = static_cast<std::int32_t>(lookahead);
    // Guards the indexing below: the ring must have at least one frame and fit in both buffers.
    if (modulus < 1 || static_cast<std::size_t>(modulus) > s.buffers[0].size() ||
        static_cast<std::size_t>(modulus) > s.buffers[1].size())
        return;
    // Done before the loop because every input sample enters the ring and steers a gain that is
    // kept across blocks.
    silenceNonFinite(channels, 2, frames);
    const float fs = getSampleRate();
    const float threshold = std::max(s.threshold, smallestThreshold);
    // Brings a signal held at the threshold up to the ceiling. With threshold 0.5 and ceiling 1, a
    // peak of 1.0 gets gain 0.5 and leaves at 0.5 * 2 = 1; quiet passages are doubled.
    const float outputScale = s.ceiling / threshold;
    float* left = channels[0];
    float* right = channels[1];
    float* bufferLeft = s.buffers[0].data();
    float* bufferRight = s.buffers[1].data();
    std::int32_t position = s.writePosition < modulus && s.writePosition >= 0 ? s.writePosition : 0;
    for (unsigned i = 0; i < frames; ++i)
    {
        const float l = s.gainIn * left[i];
        const float r = s.gainIn * right[i];
        bufferLeft[position] = l;
        bufferRight[position] = r;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        if (peak > threshold)
        {
            // A new ramp starts only when this peak asks for less gain than the present target, so
            // weaker peaks do not disturb a running attack. From gain 1, threshold 0.5, peak 1.0
            // and look-ahead 44.1, the step is -0.5 / 44.1, about -0.0113 per frame.
            const float t = std::min(threshold / peak, s.target);
            if (t != s.target)
            {
                s.step = (t - s.gain) / lookahead;
                s.target = t;
            }
        }

        // The slot after the one just written holds the oldest frame, so a ring of 44 delays by 43
        // frames. With a ring of 1, read equals position and there is no delay.
        const std::int32_t read = position + 1 == modulus ? 0 : position + 1;
        // Mix blends the factor, not two signals: at 0 the factor is 1, and the output is still
        // delayed and still carries gainIn.
        const float w = (outputScale * s.gain - 1.0f) * s.mix + 1.0f;
        left[i] = bufferLeft[read] * w;
        right[i] = bufferRight[read] * w;

        s.gain += s.step;
        if (s.step >= 0.0f)
        {
            if (s.gain >= s.target)
                s.step = 0.0f;
            // Cuts off the overshoot of the last step; a gain at rest also passes through here
            // unchanged.
            s.gain = std::min(s.target, s.gain);
        }
        else if (s.gain <= s.target)
        {
            // The attack is over; the release climbs back to 1.
            s.gain = s.target;
            s.target = 1.0f;
            const float releaseFrames = fs * s.release;
            // Also catches a NaN product. Without a release time the gain returns to 1 at once and
            // the division below is not reached.
            if (s.release == 0.0f || !(releaseFrames > 0.0f))
            {
                s.step = 0.0f;
                s.gain = 1.0f;
            }
            else
                s.step = (1.0f - s.gain) / releaseFrames;
        }
        position = read;
    }
    s.writePosition = position;
}

} // namespace zeq
