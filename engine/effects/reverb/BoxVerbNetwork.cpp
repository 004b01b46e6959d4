/*
 * Turns the input channels into the sound of a box-shaped room, in place, from mirrored early
 * images and sixteen feedback delay lines tuned to room modes. Reconfigure sizes everything and
 * settles it at once; after that, setters leave marks which the next process call turns into 100
 * ms ramps. Each sub-block goes from input lines through early taps to the output, and the taps of
 * matching channel numbers are also summed to feed the late lines. These are read, heard,
 * filtered, mixed, fed and written back, so a sub-block must not outlast the shortest line.
 */
#include "engine/effects/reverb/BoxVerbNetwork.h"

#include "engine/dsp/filters/Biquad.h"
#include "engine/effects/reverb/BoxVerbLoops.h"
#include "engine/effects/reverb/ReverbBuffers.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DenormalGuard.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Holds one sub-block of at most kChunk frames. A failed allocation comes back as null, which
// process checks before it touches a channel.
float* takeBuffer(ScratchArena& arena)
{
    return static_cast<float*>(arena.allocate(BoxVerbNetwork::kChunk * sizeof(float)));
}

using boxverb::RampSpan;

// The sources are placed again every block: a ramp already heading for the value keeps going
// instead of starting its 100 ms over, so the glide does not depend on the block sizes.
void moveTo(LinearRamp& ramp, float value, std::int32_t frames)
{
    // Only gliding calls may be skipped. With 0 frames the call goes through even for an equal
    // target, because the ramp may still be on its way there.
    if (frames > 0 && ramp.getTarget() == value)
        return;
    ramp.setTarget(value, frames);
}

// Looks ahead without moving the ramp, so the caller must advance it by the same n afterwards,
// once for each sub-block.
RampSpan span(const LinearRamp& r, std::uint32_t n)
{
    return {r.current(), r.peek(static_cast<std::int32_t>(n))};
}

// Givens rotations in Sylvester order: each half first, then the pairs across the halves.
void rotate(const boxverb::Loops& loops, float* const* b, int order, float c, float s, std::uint32_t n)
{
    if (order < 1)
        return;
    // Order 4 covers 16 buffers: two groups of 8 are rotated within themselves, then buffer k is
    // paired with k + 8. That makes 32 rotations in all, 8 on each of the four levels.
    const int half = 1 << (order - 1);
    if (order > 1)
    {
        rotate(loops, b, order - 1, c, s, n);
        rotate(loops, b + half, order - 1, c, s, n);
    }
    for (int k = 0; k < half; ++k)
        loops.rotate(b[k], b[k + half], c, s, n);
}

// The standing-wave amplitude of a mode at a point of the unit room.
float modeShape(const BoxVerbNetwork::Triple& m, const BoxVerbNetwork::Position& p)
{
    // x and y are measured from the middle of the room, z is folded through 2z - 1. At (0.5, 0.5,
    // 0.5) mode {1, 1, 0} gives 0.707 * 0.707 * 1 = 0.5, while a 2 in x or y gives cos(pi / 2),
    // nearly 0.
    const double halfPi = kPi * 0.5;
    return static_cast<float>(std::cos(m.y * halfPi * p.y) * std::cos(m.x * halfPi * p.x) *
                              std::cos(m.z * kPi * (2.0 * p.z - 1.0)));
}

} // namespace

// Entry k tunes line k and sets its gains in both matrices. No entry may be {0, 0, 0}, as
// modeDelay would divide by zero; reordering them changes which lines the rotations pair first.
const std::array<BoxVerbNetwork::Triple, BoxVerbNetwork::kLines> BoxVerbNetwork::modes = {{
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 0},
    {1, 2, 0}, {0, 2, 1}, {0, 1, 2}, {2, 0, 1}, {1, 0, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2},
}};

// Counts of reflections along x, y and z. The first entry is the direct path, and the odd or even
// parity of the others decides mirroring and sign in updateEarlyTaps.
const std::array<BoxVerbNetwork::Triple, BoxVerbNetwork::kImages> BoxVerbNetwork::images = {{
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1},
    {2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {0, 1, 2}, {2, 0, 1}, {1, 0, 2}, {2, 1, 1}, {1, 2, 1},
    {1, 1, 2}, {3, 1, 0}, {1, 3, 0}, {0, 3, 1}, {0, 1, 3}, {3, 0, 1}, {1, 0, 3},
}};

BoxVerbNetwork::Line::Line(const Line& other) : Line(other, nullptr) {}

// The delay's contents need copyFrom to say where the new buffer lives; a null arena is what the
// plain copy passes.
BoxVerbNetwork::Line::Line(const Line& other, ScratchArena* arena) : gain(other.gain), length(other.length)
{
    delay.copyFrom(other.delay, arena);
}

BoxVerbNetwork::Line& BoxVerbNetwork::Line::operator=(const Line& other)
{
    if (this != &other)
    {
        delay.copyFrom(other.delay, static_cast<ScratchArena*>(nullptr));
        gain = other.gain;
        length = other.length;
    }
    return *this;
}

BoxVerbNetwork::BoxVerbNetwork() : absorption(kLines), air(kLines) {}

BoxVerbNetwork::BoxVerbNetwork(const BoxVerbNetwork& other) : BoxVerbNetwork(other, nullptr) {}

// Each container gets the arena's allocator, so a clone's storage comes from there. Marks still
// pending are carried along, so the clone's first process applies changes the original had not yet
// picked up.
BoxVerbNetwork::BoxVerbNetwork(const BoxVerbNetwork& other, ScratchArena* arena)
    : prepared(other.prepared), sampleRate(other.sampleRate), roomWidth(other.roomWidth),
      roomHeight(other.roomHeight), roomDepth(other.roomDepth), diffusion(other.diffusion),
      decayTime(other.decayTime), lowCrossover(other.lowCrossover), highCrossover(other.highCrossover),
      lowAbsorption(other.lowAbsorption), midAbsorption(other.midAbsorption), highAbsorption(other.highAbsorption),
      preDelay(other.preDelay), mix(other.mix), earlyGain(other.earlyGain), lateGain(other.lateGain),
      cloneArena(arena), absorption(other.absorption, arena), air(other.air, arena),
      dcBlockers(other.dcBlockers, arena), modeDelays(other.modeDelays), minimumModeDelay(other.minimumModeDelay),
      lines(ArenaAllocator<Line>(arena)), inputLines(ArenaAllocator<DelayLine>(arena)),
      inputMatrix(other.inputMatrix, ArenaAllocator<LinearRamp>(arena)),
      outputMatrix(other.outputMatrix, ArenaAllocator<LinearRamp>(arena)),
      sources(other.sources, ArenaAllocator<Position>(arena)),
      listeners(other.listeners, ArenaAllocator<Position>(arena)), taps(other.taps, ArenaAllocator<Tap>(arena)),
      changes(other.changes.load(std::memory_order_acquire))
{
    // The lines are built one by one because each needs the arena for its own buffer. Reserving
    // first keeps the vector from moving lines already built.
    lines.reserve(other.lines.size());
    for (const Line& l : other.lines)
        lines.emplace_back(l, arena);
    inputLines.resize(other.inputLines.size());
    for (std::size_t j = 0; j < inputLines.size(); ++j)
        inputLines[j].copyFrom(other.inputLines[j], arena);
}

BoxVerbNetwork::~BoxVerbNetwork()
{
    freeReverbLineBuffers(absorption);
    freeReverbLineBuffers(air);
    freeReverbBufferPair(dcBlockers);
}

// The result is in frames and grows with the room. Mode {1, 0, 0} in a room 4 wide gives
// 0.005882353 / 0.25 = 0.02353 s, or about 1129 frames at 48000. The dimensions must be above
// zero.
float BoxVerbNetwork::modeDelay(int k, float width, float height, float depth, float rate) noexcept
{
    const Triple& m = modes[static_cast<std::size_t>(k)];
    const float x = static_cast<float>(m.x) / width;
    const float y = static_cast<float>(m.y) / height;
    const float z = static_cast<float>(m.z) / depth;
    return 0.005882353f / std::sqrt(x * x + y * y + z * z) * rate;
}

void BoxVerbNetwork::mixLines(float* const* buffers, float amount, std::uint32_t n)
{
    mixLines(boxverb::loopsFor(activeSimdLevel()), buffers, amount, n);
}

void BoxVerbNetwork::mixLines(const boxverb::Loops& loops, float* const* buffers, float amount, std::uint32_t n)
{
    // Amount 0 gives cosine 1 and sine 0, leaving the lines unmixed. Amount 1 gives 0.707 for
    // both, so after four levels each line holds all sixteen at a weight of 0.25 in size.
    // Rotations keep the total energy, so mixing does not change the decay.
    const double theta = kPi * 0.25 * static_cast<double>(amount);
    rotate(loops, buffers, 4, static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)), n);
}

std::uint32_t BoxVerbNetwork::subBlockLength() const noexcept
{
    // A line moving towards a longer delay is still as short as it was: never read what the
    // sub-block has not written yet.
    float shortest = minimumModeDelay;
    // Both ends of each glide are covered: minimumModeDelay holds the shortest target, current()
    // the present length. A linear ramp stays between them, so the result holds for a whole
    // process call.
    for (const Line& l : lines)
        shortest = std::min(shortest, l.length.current());
    // At least one frame, or the loop in process would not move on. The cap is compared as a
    // float, before the cast, so a very long delay cannot overflow the integer.
    const float frames = std::max(1.0f, std::floor(shortest));
    return frames < static_cast<float>(kChunk) ? static_cast<std::uint32_t>(frames) : kChunk;
}

const BoxVerbNetwork::Tap& BoxVerbNetwork::tap(unsigned output, unsigned input, int image) const
{
    // Laid out by output, then input, then image: with two sources, output 1 and input 0 start at
    // 2 * kImages. The stride is the full source count, not the channels of the current bus, and
    // tapAt must use the same formula.
    return taps[(static_cast<std::size_t>(output) * sources.size() + input) * kImages + static_cast<std::size_t>(image)];
}

BoxVerbNetwork::Tap& BoxVerbNetwork::tapAt(unsigned output, unsigned input, int image)
{
    return taps[(static_cast<std::size_t>(output) * sources.size() + input) * kImages + static_cast<std::size_t>(image)];
}

const LinearRamp& BoxVerbNetwork::inputGain(int lineIndex, unsigned input) const
{
    // Rows are lines and columns sources, the other way round from outputMatrix, whose rows are
    // listeners.
    return inputMatrix[static_cast<std::size_t>(lineIndex) * sources.size() + input];
}

const LinearRamp& BoxVerbNetwork::outputGain(unsigned output, int lineIndex) const
{
    return outputMatrix[static_cast<std::size_t>(output) * kLines + static_cast<std::size_t>(lineIndex)];
}

// Allocates, and drops all earlier sound and gains. The sources and listeners are sized first
// because the tap and matrix strides depend on their counts, and the final update needs everything
// in place.
void BoxVerbNetwork::reconfigure(float rate, int, unsigned inputs, unsigned outputs)
{
    prepared = true;
    sampleRate = rate;
    sources.resize(inputs);
    // Bit 0 of the index picks the side and bit 1 the end: source 3 sits at x 0.5, z -0.5.
    // Listeners use the opposite z, and from index 4 on the places repeat. restartFrom repeats
    // this layout and must stay in step.
    for (unsigned j = 0; j < inputs; ++j)
        sources[j] = {static_cast<float>(j & 1u) - 0.5f, 0.5f, 0.5f - static_cast<float>((j >> 1) & 1u)};
    listeners.resize(outputs);
    for (unsigned i = 0; i < outputs; ++i)
        listeners[i] = {static_cast<float>(i & 1u) - 0.5f, 0.5f, static_cast<float>((i >> 1) & 1u) - 0.5f};
    // One second in frames, the longest delay the input and late lines are sized for.
    const auto maxDelay = static_cast<std::uint32_t>(rate);
    inputLines.resize(inputs);
    for (DelayLine& d : inputLines)
    {
        d.resize(kChunk, maxDelay, cloneArena);
        d.setInterpolation(DelayLine::Linear);
    }
    taps.assign(static_cast<std::size_t>(outputs) * inputs * kImages, Tap{});
    inputMatrix.assign(static_cast<std::size_t>(kLines) * inputs, LinearRamp(0.0f));
    outputMatrix.assign(static_cast<std::size_t>(outputs) * kLines, LinearRamp(0.0f));
    absorption.resize(kLines);
    air.resize(kLines);
    dcBlockers.resize(kLines);
    lines.resize(kLines);
    for (Line& l : lines)
    {
        l.delay.resize(kChunk, maxDelay, cloneArena);
        l.delay.setInterpolation(DelayLine::Linear);
    }
    clearAndUpdate();
}

// Takes over the settings but keeps this network's own sample rate, channel counts and buffers, so
// it resizes nothing. Source places are not copied: they return to the default layout until the
// owner places them again.
void BoxVerbNetwork::restartFrom(const BoxVerbNetwork& values)
{
    roomWidth = values.roomWidth;
    roomHeight = values.roomHeight;
    roomDepth = values.roomDepth;
    diffusion = values.diffusion;
    decayTime = values.decayTime;
    lowCrossover = values.lowCrossover;
    highCrossover = values.highCrossover;
    lowAbsorption = values.lowAbsorption;
    midAbsorption = values.midAbsorption;
    highAbsorption = values.highAbsorption;
    preDelay = values.preDelay;
    mix = values.mix;
    earlyGain = values.earlyGain;
    lateGain = values.lateGain;
    modeDelays = values.modeDelays;
    minimumModeDelay = values.minimumModeDelay;
    // Marks taken over here cost at most a recomputation: the updates below already set the same
    // targets, and moveTo leaves a ramp alone when its target is unchanged.
    changes.store(values.changes.load(std::memory_order_acquire), std::memory_order_release);
    // reconfigure's layout, in place.
    for (unsigned j = 0; j < sources.size(); ++j)
        sources[j] = {static_cast<float>(j & 1u) - 0.5f, 0.5f, 0.5f - static_cast<float>((j >> 1) & 1u)};
    for (unsigned i = 0; i < listeners.size(); ++i)
        listeners[i] = {static_cast<float>(i & 1u) - 0.5f, 0.5f, static_cast<float>((i >> 1) & 1u) - 0.5f};
    std::fill(taps.begin(), taps.end(), Tap{});
    for (Line& l : lines)
    {
        l.gain = LinearRamp(0.0f);
        l.length = LinearRamp(0.0f);
        l.delay.restart();
    }
    for (DelayLine& d : inputLines)
        d.restart();
    for (LinearRamp& r : inputMatrix)
        r.reset(0.0f);
    for (LinearRamp& r : outputMatrix)
        r.reset(0.0f);
    absorption.reset();
    air.reset();
    dcBlockers.reset();
    // With 0 frames the values hold at once instead of gliding up from the zeros above. Line
    // delays must come before the decay filters, which read the new line lengths.
    updateLineDelays(0);
    updateEarlyTaps(0);
    updateDecayFilters(0);
    updateInputMatrix(0);
    updateOutputMatrix(0);
}

void BoxVerbNetwork::reset()
{
    // Before reconfigure nothing is sized, so there is nothing to clear.
    if (!prepared)
        return;
    clearAndUpdate();
}

// Expects the containers to be sized. Lines and filter states are emptied together, since either
// one alone would let old sound ring on; then each value is set without a glide, line delays ahead
// of the filters that depend on them.
void BoxVerbNetwork::clearAndUpdate()
{
    for (Line& l : lines)
        l.delay.clear();
    for (DelayLine& d : inputLines)
        d.clear();
    for (LinearRamp& r : inputMatrix)
        r.reset(0.0f);
    for (LinearRamp& r : outputMatrix)
        r.reset(0.0f);
    absorption.reset();
    air.reset();
    dcBlockers.reset();
    updateLineDelays(0);
    updateEarlyTaps(0);
    updateDecayFilters(0);
    updateInputMatrix(0);
    updateOutputMatrix(0);
}

void BoxVerbNetwork::setSourcePosition(unsigned index, float x, float y, float z)
{
    // An index beyond the configured sources is ignored, so the owner may place more than the bus
    // has.
    if (index >= sources.size())
        return;
    // The owner places its sources every block: a source that stays put changes no tap or gain.
    const Position& now = sources[index];
    if (now.x == x && now.y == y && now.z == z)
        return;
    sources[index] = {x, y, z};
    // Only these two depend on the sources. The work waits for the next process call, so several
    // moves within a block cost one update.
    mark(ChangeEarlyTaps | ChangeInputMatrix);
}

void BoxVerbNetwork::updateLineDelays(std::int32_t r)
{
    float shortest = 0.0f;
    // Without lines the loop does not run and the minimum stays 0. New lengths reach the air
    // filters only when updateDecayFilters runs afterwards.
    for (int k = 0; k < kLines && !lines.empty(); ++k)
    {
        const float d = modeDelay(k, roomWidth, roomHeight, roomDepth, sampleRate);
        modeDelays[static_cast<std::size_t>(k)] = d;
        moveTo(lines[static_cast<std::size_t>(k)].length, d, r);
        shortest = k == 0 ? d : std::min(shortest, d);
    }
    minimumModeDelay = shortest;
}

void BoxVerbNetwork::updateEarlyTaps(std::int32_t r)
{
    const float W = roomWidth, H = roomHeight, D = roomDepth;
    // A tenth of the room's diagonal: 4 by 3 by 5 gives 0.707. It is the distance at which an
    // image has half gain.
    const float ref = 0.1f * std::sqrt(W * W + H * H + D * D);
    // Paired with the dry gain sqrt(1 - mix) in process, so the two powers add up to 1: a mix of
    // 0.5 gives 0.707 each.
    const float wet = std::sqrt(std::max(0.0f, mix));
    const float fs = sampleRate;
    // An odd number of reflections along an axis flips the source's coordinate there. With width 4
    // and both source and listener at x -0.5, image {0, 0, 0} gives dx = 2 * -0.5 + 2 = 1 and {1,
    // 0, 0} gives 2 * (2 + 1.5) + 2 = 9.
    auto mirrored = [](int n, float p) { return (n & 1) != 0 ? 1.0f - p : p; };
    for (unsigned i = 0; i < listeners.size(); ++i)
    {
        const Position& l = listeners[i];
        for (unsigned j = 0; j < sources.size(); ++j)
        {
            const Position& s = sources[j];
            for (int k = 0; k < kImages; ++k)
            {
                const Triple& m = images[static_cast<std::size_t>(k)];
                const float dx = W * 0.5f * (2.0f * static_cast<float>(m.x) + mirrored(m.x, s.x)) - l.x * W;
                const float dy = H * 0.5f * (2.0f * static_cast<float>(m.y) + mirrored(m.y, s.y)) - l.y * H;
                const float dz = D * 0.5f * (2.0f * static_cast<float>(m.z) + mirrored(m.z, s.z)) - l.z * D;
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Stays at 1 or below even when source and listener meet, where a plain 1 / d
                // would blow up. A distance of one diagonal gives 1 / 11.
                float gain = ref / (ref + d);
                // The sign follows the parity of the reflection count: {1, 0, 0} and {2, 1, 0} are
                // inverted, {1, 1, 0} and {3, 1, 0} are not.
                if ((((m.x & 1) + (m.y & 1) + (m.z & 1)) & 1) != 0)
                    gain = -gain;
                Tap& t = tapAt(i, j, k);
                moveTo(t.gain, gain * wet, r);
                // In frames, with preDelay in seconds: a distance of 3.4 at 48000 is 480 frames
                // before the pre-delay.
                moveTo(t.delay, d * fs * 0.0029411765f + fs * preDelay, r);
            }
        }
    }
}

void BoxVerbNetwork::updateDecayFilters(std::int32_t r)
{
    const double fs = sampleRate;
    const double t = decayTime;
    // Decibels lost per pass, spread over decayTime. An absorption of 0.1 gives -0.915 dB at a
    // time of 1 and half that at 2. Absorptions must stay below 1, where the logarithm ends.
    const double low = 20.0 * std::log10(1.0 - static_cast<double>(lowAbsorption)) / t;
    const double mid = 20.0 * std::log10(1.0 - static_cast<double>(midAbsorption)) / t;
    const double high = 20.0 * std::log10(1.0 - static_cast<double>(highAbsorption)) / t;
    // The least damped band becomes the line's plain gain and the shelf only cuts from there.
    // Absorptions of 0.1, 0.17 and 0.2 at a time of 1 give a gain of 0.9 and shelves of 0, -0.70
    // and -1.02 dB, so the filter adds no boost to the feedback.
    const double a = std::max({low, mid, high});
    // A fraction of the sample rate, kept under one half at low rates: 48000 gives 0.208, while
    // 22050 is held at 0.316.
    const double f = std::min(10000.0, 0.31622776601683794 * fs) / fs;
    // A one-pole coefficient for a corner of 1 Hz, about 0.99987 at 48000. It keeps an offset from
    // building up in the feedback.
    const auto blocker = static_cast<float>(std::exp(-2.0 * kPi / fs));
    for (int k = 0; k < kLines && !lines.empty(); ++k)
    {
        Line& l = lines[static_cast<std::size_t>(k)];
        const auto index = static_cast<std::size_t>(k);
        absorption.setSection(index, BiquadCoeffs::makeDualShelf(low - a, mid - a, high - a,
                                                                 lowCrossover / fs, highCrossover / fs));
        moveTo(l.gain, static_cast<float>(std::pow(10.0, a * 0.05)), r);
        // Loss in the highs by travel time, so that longer lines lose more per pass: 1129 frames
        // at 48000 give -1.6 dB. It uses the length the ramp is heading for, as the coefficients
        // do not glide with it.
        const double q = -68.0 * (static_cast<double>(l.length.getTarget()) / fs);
        air.setSection(index, BiquadCoeffs::makeDualShelf(0.0, 0.001 * q, q, 0.1 * f, f));
        dcBlockers.setCoefficient(index, blocker);
    }
}

void BoxVerbNetwork::updateInputMatrix(std::int32_t r)
{
    const std::size_t n = sources.size();
    if (n == 0)
        return;
    // The small start value keeps the division finite when all the shapes are zero.
    double sum = 1e-10;
    for (int k = 0; k < kLines; ++k)
        for (std::size_t j = 0; j < n; ++j)
        {
            const double g = modeShape(modes[static_cast<std::size_t>(k)], sources[j]);
            sum += g * g;
        }
    // Makes the squares of the whole matrix add up to the number of sources. The scale is shared,
    // so moving one source changes the gains of the others too.
    const auto scale = static_cast<float>(std::sqrt(static_cast<double>(n) / sum));
    for (int k = 0; k < kLines; ++k)
        for (std::size_t j = 0; j < n; ++j)
            moveTo(inputMatrix[static_cast<std::size_t>(k) * n + j],
                   modeShape(modes[static_cast<std::size_t>(k)], sources[j]) * scale, r);
}

void BoxVerbNetwork::updateOutputMatrix(std::int32_t r)
{
    const std::size_t n = listeners.size();
    if (n == 0)
        return;
    double sum = 1e-10;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < kLines; ++k)
        {
            const double g = modeShape(modes[static_cast<std::size_t>(k)], listeners[i]);
            sum += g * g;
        }
    // The squares add up to 16 * mix * lateGain squared: a mix of 0.25 at lateGain 1 gives 4. This
    // matrix already holds the wet level and late gain, so process applies neither again.
    const auto scale = static_cast<float>(std::sqrt(16.0 * std::max(0.0, static_cast<double>(mix)) / sum)) * lateGain;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < kLines; ++k)
            moveTo(outputMatrix[i * kLines + static_cast<std::size_t>(k)],
                   modeShape(modes[static_cast<std::size_t>(k)], listeners[i]) * scale, r);
}

void BoxVerbNetwork::process(ScratchArena& arena, float* const* channels, unsigned available, std::uint32_t frames)
{
    if (!prepared || channels == nullptr || lines.size() != static_cast<std::size_t>(kLines))
        return;
    // Takes the marks and clears them in one step, so a change made during this block is kept for
    // the next. The updates below run line delays before decay filters for the reason given in
    // restartFrom.
    const std::uint32_t pending = changes.exchange(0, std::memory_order_acq_rel);
    const auto r = static_cast<std::int32_t>(sampleRate * 0.1f);
    if ((pending & ChangeLineDelays) != 0)
        updateLineDelays(r);
    if ((pending & ChangeEarlyTaps) != 0)
        updateEarlyTaps(r);
    if ((pending & ChangeDecayFilters) != 0)
        updateDecayFilters(r);
    if ((pending & ChangeInputMatrix) != 0)
        updateInputMatrix(r);
    if ((pending & ChangeOutputMatrix) != 0)
        updateOutputMatrix(r);

    // The bus may be narrower than the configured room. Only these channels are touched, while the
    // strides and ramps go on using the full counts.
    const unsigned inputs = std::min(available, inputCount());
    const unsigned outputs = std::min(available, outputCount());
    const unsigned sized = inputCount();
    const DenormalGuard denormals;
    const ScopedArenaMark scope(arena);
    float* buffers[kLines];
    bool ok = true;
    for (float*& b : buffers)
        ok = (b = takeBuffer(arena)) != nullptr && ok;
    float* tapBuffer = takeBuffer(arena);
    // At least one pointer is asked for, so a bus without inputs does not request zero bytes and
    // risk a null that reads as failure.
    auto** accumulated = static_cast<float**>(arena.allocate(sizeof(float*) * std::max(1u, inputs)));
    ok = ok && tapBuffer != nullptr && accumulated != nullptr;
    for (unsigned j = 0; ok && j < inputs; ++j)
        ok = (accumulated[j] = takeBuffer(arena)) != nullptr;
    // No channel has been written yet, so on a failed allocation the input passes through
    // unchanged.
    if (!ok)
        return;

    const boxverb::Loops& loops = boxverb::loopsFor(activeSimdLevel());
    const float dry = std::sqrt(std::max(0.0f, 1.0f - mix));
    const std::uint32_t B = subBlockLength();
    for (std::uint32_t p = 0; p < frames;)
    {
        const std::uint32_t L = std::min(B, frames - p);
        const auto li = static_cast<std::int32_t>(L);
        for (unsigned j = 0; j < inputs; ++j)
        {
            // The channels are both input and output: the dry sound must be stored before the loop
            // below scales it and the taps add to it.
            inputLines[j].write(channels[j] + p, L);
            std::fill(accumulated[j], accumulated[j] + kChunk, 0.0f);
        }
        for (unsigned i = 0; i < outputs; ++i)
        {
            loops.scale(channels[i] + p, RampSpan{dry, dry}, L);
        }
        // Early sound: every image of every source at every listener.
        const float early = earlyGain;
        for (unsigned i = 0; i < outputs; ++i)
        {
            float* y = channels[i] + p;
            for (unsigned j = 0; j < inputs; ++j)
                for (int k = 0; k < kImages; ++k)
                {
                    Tap& t = tapAt(i, j, k);
                    const RampSpan g = span(t.gain, L);
                    // A tap resting at zero skips the read, but both its ramps still advance so
                    // that they arrive on time.
                    if (!g.moving() && g.first == 0.0f)
                    {
                        t.gain.advance(li);
                        t.delay.advance(li);
                        continue;
                    }
                    // The start must be taken before advance moves the ramp; the read then glides
                    // from d0 to d1 across the sub-block.
                    const float d0 = t.delay.current();
                    const float d1 = t.delay.advance(li);
                    inputLines[j].readWith(loops.read, tapBuffer, d0, d1, L);
                    // Only taps from a source to the listener of the same number feed the late
                    // lines, and they do so before the early gain, so turning early sound down
                    // does not starve the tail.
                    loops.tap(y, i == j ? accumulated[j] : nullptr, tapBuffer, g, early, L);
                    t.gain.advance(li);
                }
        }
        // Taps of outputs or inputs beyond this bus still move with time.
        for (unsigned i = 0; i < outputCount(); ++i)
            for (unsigned j = 0; j < sized; ++j)
                if (i >= outputs || j >= inputs)
                    for (int k = 0; k < kImages; ++k)
                    {
                        tapAt(i, j, k).gain.advance(li);
                        tapAt(i, j, k).delay.advance(li);
                    }
        // Only after all listeners have read, since the taps count back from the position of the
        // sub-block just written.
        for (unsigned j = 0; j < inputs; ++j)
            inputLines[j].advance(L);
        // Late sound.
        for (int k = 0; k < kLines; ++k)
        {
            Line& l = lines[static_cast<std::size_t>(k)];
            const float d0 = l.length.current();
            const float d1 = l.length.advance(li);
            // Reads ahead of this sub-block's write, which works only because L is no longer than
            // the shortest line.
            l.delay.readWith(loops.read, buffers[k], d0, d1, L);
            loops.scale(buffers[k], span(l.gain, L), L);
            l.gain.advance(li);
        }
        for (unsigned i = 0; i < outputs; ++i)
            for (int k = 0; k < kLines; ++k)
            {
                LinearRamp& g = outputMatrix[static_cast<std::size_t>(i) * kLines + static_cast<std::size_t>(k)];
                // The late sound is taken here, before filters and mixing, so these shape only
                // what goes round again.
                loops.addScaled(channels[i] + p, buffers[k], span(g, L), L);
                g.advance(li);
            }
        absorption.process(buffers, L);
        air.process(buffers, L);
        dcBlockers.processHighPass(buffers, L);
        mixLines(loops, buffers, diffusion, L);
        // All configured inputs are visited to keep the ramps in time, but only those on the bus
        // add sound. New sound joins after the filters and the mix, so its first pass is undamped
        // by them.
        for (int k = 0; k < kLines; ++k)
            for (unsigned j = 0; j < sized; ++j)
            {
                LinearRamp& g = inputMatrix[static_cast<std::size_t>(k) * sized + j];
                if (j < inputs)
                    loops.addScaled(buffers[k], accumulated[j], span(g, L), L);
                g.advance(li);
            }
        for (int k = 0; k < kLines; ++k)
        {
            DelayLine& d = lines[static_cast<std::size_t>(k)].delay;
            // Closes the loop: what is written here comes back after the line's delay.
            d.write(buffers[k], L);
            d.advance(L);
        }
        p += L;
    }
    // Outputs beyond the sized ones keep what came in.
}

// Scans the whole of each late and input line and the DC blockers' states, so its cost grows with
// the sample rate. NaN and infinity fail whatever the limit, and a line without a buffer passes.
bool BoxVerbNetwork::stateBounded(float limit) const noexcept
{
    auto fine = [limit](float v) { return std::isfinite(v) && std::fabs(v) <= limit; };
    auto lineFine = [&](const DelayLine& d)
    {
        const float* data = d.getData();
        for (std::uint32_t i = 0; data != nullptr && i < d.getBufferSize(); ++i)
            if (!fine(data[i]))
                return false;
        return true;
    };
    for (const Line& l : lines)
        if (!lineFine(l.delay))
            return false;
    for (const DelayLine& d : inputLines)
        if (!lineFine(d))
            return false;
    for (std::size_t k = 0; k < dcBlockers.size(); ++k)
        if (!fine(dcBlockers.getState(k)))
            return false;
    return true;
}

} // namespace zeq
