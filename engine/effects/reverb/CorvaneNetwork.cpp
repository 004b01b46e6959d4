/*
 * Runs a feedback delay network: process reads a set of delay lines, mixes them with a Hadamard
 * transform, adds the mix to the output through per-line taps, then filters it, adds the new input
 * and writes it back to the lines. prepare sizes all storage for kMaxLines through configure,
 * while restartFrom brings a network of the same format back to its starting state in the storage
 * it already has. The update methods each recompute one group of derived values from the settings.
 * Changes reach them as bits in marks, which process takes and applies before it renders a block,
 * so the lines do not change halfway through one.
 */
#include "engine/effects/reverb/CorvaneNetwork.h"

#include "engine/dsp/core/Primes.h"
#include "engine/dsp/filters/Biquad.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Takes one chunk of floats from the arena. process tests the result for null, and gives the
// memory back by restoring its mark.
float* takeBuffer(ScratchArena& arena)
{
    return static_cast<float*>(arena.allocate(CorvaneNetwork::kChunk * sizeof(float)));
}

} // namespace

CorvaneNetwork::Line::Line(ScratchArena* arena)
    : inputTaps(ArenaAllocator<float>(arena)), outputTaps(ArenaAllocator<float>(arena))
{
}

// A plain copy passes a null arena, so the new line is not tied to the arena of its source.
CorvaneNetwork::Line::Line(const Line& other) : Line(other, nullptr) {}

// The tap vectors take the arena through their allocator, but the delay takes it as an argument of
// copyFrom, so its samples are copied in the body.
CorvaneNetwork::Line::Line(const Line& other, ScratchArena* arena)
    : lfo(other.lfo), lengthRamp(other.lengthRamp), baseLength(other.baseLength), currentDelay(other.currentDelay),
      gain(other.gain), modulationDepth(other.modulationDepth),
      inputTaps(other.inputTaps, ArenaAllocator<float>(arena)), outputTaps(other.outputTaps, ArenaAllocator<float>(arena))
{
    delay.copyFrom(other.delay, arena);
}

CorvaneNetwork::Line& CorvaneNetwork::Line::operator=(const Line& other)
{
    if (this != &other)
    {
        lfo = other.lfo;
        // The null arena matches the plain copy constructor.
        delay.copyFrom(other.delay, static_cast<ScratchArena*>(nullptr));
        lengthRamp = other.lengthRamp;
        baseLength = other.baseLength;
        currentDelay = other.currentDelay;
        gain = other.gain;
        modulationDepth = other.modulationDepth;
        inputTaps = other.inputTaps;
        outputTaps = other.outputTaps;
    }
    return *this;
}

CorvaneNetwork::CorvaneNetwork() : decayFilters(kMaxLines)
{
    decayFilters.resize(kMaxLines);
    diffuserChains.gain = diffusion;
    diffuserChains.startDelayMs = diffusionStart.load();
    diffuserChains.longestStartDelayMs = kLongestDiffusionStart;
}

CorvaneNetwork::CorvaneNetwork(const CorvaneNetwork& other) : CorvaneNetwork(other, nullptr)
{
    diffuserChains = other.diffuserChains;
}

// Copies a network into an arena. The atomics cannot be copied as such, so each is loaded. The
// pending marks come along, so the clone's first process call applies changes that its source has
// not yet applied. The arena is kept in cloneArena, because a later configure or updateQuality of
// the clone takes its samples there; it must therefore outlive the clone.
CorvaneNetwork::CorvaneNetwork(const CorvaneNetwork& other, ScratchArena* arena)
    : prepared(other.prepared), sampleRate(other.sampleRate), channelCount(other.channelCount),
      blockSize(other.blockSize), modulationDepth(other.modulationDepth), modulationRate(other.modulationRate),
      roomSize(other.roomSize), decayTime(other.decayTime), lowDecay(other.lowDecay), highDecay(other.highDecay),
      lowCrossover(other.lowCrossover), highCrossover(other.highCrossover), mix(other.mix), shape(other.shape),
      quality(other.quality), mode(other.mode), freeze(other.freeze), diffusion(other.diffusion), width(other.width),
      lowCut(other.lowCut), highCut(other.highCut), diffusionOn(other.diffusionOn.load()),
      diffusionStart(other.diffusionStart.load()), clearOnChange(other.clearOnChange), preDelay(other.preDelay),
      mixMode(other.mixMode), cloneArena(arena), rolloff(other.rolloff), decayFilters(other.decayFilters, arena),
      dcBlockers(other.dcBlockers, arena), lines(ArenaAllocator<Line>(arena)),
      rolloffFilters(other.rolloffFilters, ArenaAllocator<OnePoleFilter>(arena)),
      diffuserChains(other.diffuserChains, arena), preDelayLines(ArenaAllocator<DelayLine>(arena)),
      inputGain(other.inputGain), marks(other.marks.load())
{
    // Keeps the spare capacity as well as the lines. Each line is then built in place with the
    // arena, since the plain copy constructor would pass a null one.
    lines.reserve(std::max<std::size_t>(other.lines.capacity(), other.lines.size()));
    for (const Line& l : other.lines)
        lines.emplace_back(l, arena);
    preDelayLines.resize(other.preDelayLines.size());
    for (std::size_t c = 0; c < preDelayLines.size(); ++c)
        preDelayLines[c].copyFrom(other.preDelayLines[c], arena);
}

CorvaneNetwork::~CorvaneNetwork() = default;

// Maps the mode to an interpolation the lines take: 0 and 2 pass through and any other value, such
// as 3 or -1, becomes 1.
int CorvaneNetwork::interpolationFor(int m) noexcept
{
    return m == 0 || m == 2 ? m : 1;
}

// Spreads n lengths as a geometric series. The ratio f makes the last term 1 / (2e) of the first:
// with 16 lines, shape 0 gives a spread of 2 to 1 and shape 1 gives 16 to 1. The factor g makes n
// + 1 terms add up to n * T, so the mean length stays near T = room / 340 * rate; a room of 17 at
// 48000 gives T = 2400.
void CorvaneNetwork::computeLineLengths(float room, float shapeValue, float rate, int n, std::uint32_t* out)
{
    const double N = n;
    const double e = std::pow(N / 2.0, static_cast<double>(shapeValue));
    const double f = std::pow(2.0 * e, -1.0 / (N - 1.0));
    const double T = static_cast<double>(room) * (1.0 / 340.0) * static_cast<double>(rate);
    const double g = (1.0 - f) * N * T / (1.0 - std::pow(f, N + 1.0));
    for (int i = 0; i < n; ++i)
    {
        const double v = std::pow(f, i) * g;
        // When f is exactly 1, g is 0 / 0. The finite check turns that into 0, and the clamp keeps
        // the cast to 32 bits defined.
        const double clamped = std::isfinite(v) ? std::clamp(v, 0.0, 4294967295.0) : 0.0;
        // Different primes share no factor, so the echoes of two lines seldom fall together.
        out[i] = nextPrime(static_cast<std::uint32_t>(clamped));
    }
    // The series falls when f is below 1. Sorting puts the shortest line at index 0, and the tap
    // methods choose channels by that index.
    std::sort(out, out + n);
}

// Derives the LFO rate and depth from the line's length, so baseLength must be set first. The
// frequency is a sixteenth of the line's loop rate times modulationRate: 2400 samples at 48000
// loop 20 times a second, giving 1.25 Hz at rate 1. The depth is the swing in samples at which a
// sine of that frequency bends the pitch by about modulationDepth cents; 10 cents here need about
// 35 samples.
void CorvaneNetwork::lineModulation(Line& l, bool incrementFromTable)
{
    const float F = sampleRate;
    const float frequency = 0.0625f / l.baseLength * (F * modulationRate);
    l.lfo.frequency = frequency;
    l.modulationDepth = static_cast<float>(static_cast<double>(modulationDepth) * std::log(2.0) * static_cast<double>(F) /
                                           (2.0 * kPi * 1200.0 * static_cast<double>(frequency)));
    // Both branches compute frequency / F * 2^32, where 2^32 is one full turn of the phase, and
    // differ only in the order of the float operations and so in rounding. 1.25 Hz at 48000 gives
    // about 111848 per sample.
    if (incrementFromTable)
        l.lfo.increment = static_cast<std::uint32_t>(frequency * 256.0f / F * 16777216.0f);
    else
        l.lfo.increment = static_cast<std::uint32_t>(4294967296.0f / F * frequency);
}

// Jumps the line to its new length without a glide, since both currentDelay and the ramp are set
// to it. setPhase is true when the network is built or restarted and false for a change of length
// while it runs, so that the LFO goes on from where it was. Even lines start at phase 0 and odd
// ones half a turn later.
void CorvaneNetwork::configureLine(Line& l, int index, std::uint32_t length, bool setPhase)
{
    l.baseLength = static_cast<float>(length);
    l.currentDelay = l.baseLength;
    l.lengthRamp.reset(l.baseLength);
    lineModulation(l, true);
    if (setPhase)
        l.lfo.phase = static_cast<std::uint32_t>(std::fmod(index * 0.5, 1.0) * 4294967296.0);
}

// A rate of zero or less leaves prepared false, and configure, the update methods and process then
// return without doing anything.
void CorvaneNetwork::prepare(float rate, int block, unsigned channels)
{
    sampleRate = rate;
    blockSize = block;
    channelCount = channels;
    prepared = rate > 0.0f;
    configure();
}

// Sizes everything and builds the derived values from the current settings. This is the step that
// takes memory; the later updates work within these sizes.
void CorvaneNetwork::configure()
{
    if (!prepared)
        return;
    const float F = sampleRate;
    const int N = lineCount();
    const unsigned C = channelCount;
    lines.reserve(kMaxLines);
    // Sized for 16 lines first, so that a later change of the line count takes no memory.
    decayFilters.resize(kMaxLines);
    dcBlockers.resize(kMaxLines);
    decayFilters.resize(static_cast<std::size_t>(N));
    dcBlockers.resize(static_cast<std::size_t>(N));
    rolloffFilters.resize(C);
    preDelayLines.resize(C);
    for (DelayLine& d : preDelayLines)
    {
        // Room for 0.1 s plus 64 samples, 4864 at 48000, which bounds the preDelay that process
        // can read back. Truncation loses nothing there, because process reads at a whole number
        // of samples.
        d.resize(128, static_cast<std::uint32_t>(0.1f * F) + 64, cloneArena);
        d.setInterpolation(DelayLine::Truncate);
    }
    const int m = interpolationFor(mode);
    while (lines.size() < std::size_t(kMaxLines))
        lines.emplace_back(cloneArena);
    // All kMaxLines lines get samples and taps although only the first N will sound, so a later
    // rise in the line count finds them ready.
    for (int i = 0; i < kMaxLines; ++i)
    {
        Line& l = lines[static_cast<std::size_t>(i)];
        l.lfo.setSampleRate(F);
        l.lfo.waveform = 0;
        l.lfo.table = waveTables[0];
        l.lfo.phaseOffset = 0;
        l.lfo.phase = static_cast<std::uint32_t>(std::fmod(i * 0.5, 1.0) * 4294967296.0);
        l.delay.resize(128, static_cast<std::uint32_t>(F), cloneArena);
        l.delay.setInterpolation(m);
        l.inputTaps.resize(C, 0.0f);
        l.outputTaps.resize(C, 0.0f);
    }
    std::uint32_t lengths[kMaxLines];
    computeLineLengths(roomSize, shape, F, N, lengths);
    for (int i = 0; i < N; ++i)
        configureLine(lines[static_cast<std::size_t>(i)], i, lengths[i], true);
    diffuserChains.gain = diffusion;
    diffuserChains.startDelayMs = std::clamp(diffusionStart.load(std::memory_order_relaxed), 0.0f, kLongestDiffusionStart);
    diffuserChains.longestStartDelayMs = kLongestDiffusionStart;
    diffuserChains.arena = cloneArena;
    diffuserChains.prepare(F, static_cast<std::uint32_t>(std::max(blockSize, 0)), C);
    reset();
    // Needs the baseLength that configureLine stored, because each line's loss depends on its
    // length.
    updateDecay();
    updateOutputTaps();
    updateInputTaps();
    for (OnePoleFilter& r : rolloffFilters)
        r.setCoefficient(onePoleCoefficient(rolloff / F));
    updateDiffusion();
}

// Brings a used network to the state configure would give it with the settings of values, without
// resizing the delay samples. It returns false when the rate, block size, channel count or any
// buffer does not fit, and the caller then has to prepare a network some other way.
bool CorvaneNetwork::restartFrom(const CorvaneNetwork& values, float rate, int block, unsigned channels)
{
    if (!prepared || sampleRate != rate || blockSize != block || channelCount != channels ||
        lines.size() != std::size_t(kMaxLines) || preDelayLines.size() != channels ||
        rolloffFilters.size() != channels)
        return false;
    for (const Line& l : lines)
        if (l.delay.getBufferSize() == 0 || l.inputTaps.size() != channels || l.outputTaps.size() != channels)
            return false;
    for (const DelayLine& d : preDelayLines)
        if (d.getBufferSize() == 0)
            return false;
    const float startMs =
        std::clamp(values.diffusionStart.load(std::memory_order_relaxed), 0.0f, kLongestDiffusionStart);
    // Comes after the plain checks because it acts on the chains, and before the settings are
    // copied, so a refusal leaves this network's own settings as they were.
    if (!diffuserChains.restart(rate, static_cast<std::uint32_t>(std::max(block, 0)), channels,
                                values.diffusion, startMs, kLongestDiffusionStart))
        return false;
    // The settings are copied one by one because buffers and cloneArena must stay this network's
    // own. They have to be in place before the line count, lengths and decay are worked out below.
    modulationDepth = values.modulationDepth;
    modulationRate = values.modulationRate;
    roomSize = values.roomSize;
    decayTime = values.decayTime;
    lowDecay = values.lowDecay;
    highDecay = values.highDecay;
    lowCrossover = values.lowCrossover;
    highCrossover = values.highCrossover;
    mix = values.mix;
    shape = values.shape;
    quality = values.quality;
    mode = values.mode;
    freeze = values.freeze;
    diffusion = values.diffusion;
    width = values.width;
    lowCut = values.lowCut;
    highCut = values.highCut;
    diffusionOn.store(values.diffusionOn.load());
    diffusionStart.store(values.diffusionStart.load());
    clearOnChange = values.clearOnChange;
    preDelay = values.preDelay;
    mixMode = values.mixMode;
    rolloff = values.rolloff;
    inputGain = values.inputGain;
    // Changes still pending in the prototype are carried over, so the next process call applies
    // them.
    marks.store(values.marks.load());
    // configure's steps on what it sized, from new lines and filters.
    const float F = sampleRate;
    const int N = lineCount();
    decayFilters.resize(kMaxLines);
    dcBlockers.resize(kMaxLines);
    decayFilters.resize(static_cast<std::size_t>(N));
    dcBlockers.resize(static_cast<std::size_t>(N));
    for (OnePoleFilter& r : rolloffFilters)
        r = OnePoleFilter{};
    for (DelayLine& d : preDelayLines)
    {
        d.restart();
        d.setInterpolation(DelayLine::Truncate);
    }
    const int m = interpolationFor(mode);
    for (int i = 0; i < kMaxLines; ++i)
    {
        Line& l = lines[static_cast<std::size_t>(i)];
        // Fresh LFO and ramp objects drop the phase and the half-finished ramps of the previous
        // use; only the storage of the delay and taps is kept.
        l.lfo = LFOHelper();
        l.lengthRamp = LinearRamp();
        l.baseLength = 0.0f;
        l.currentDelay = 0.0f;
        l.gain = LinearRamp();
        l.modulationDepth = 0.0f;
        l.lfo.setSampleRate(F);
        l.lfo.waveform = 0;
        l.lfo.table = waveTables[0];
        l.lfo.phaseOffset = 0;
        l.lfo.phase = static_cast<std::uint32_t>(std::fmod(i * 0.5, 1.0) * 4294967296.0);
        l.delay.restart();
        l.delay.setInterpolation(m);
        std::fill(l.inputTaps.begin(), l.inputTaps.end(), 0.0f);
        std::fill(l.outputTaps.begin(), l.outputTaps.end(), 0.0f);
    }
    std::uint32_t lengths[kMaxLines];
    computeLineLengths(roomSize, shape, F, N, lengths);
    for (int i = 0; i < N; ++i)
        configureLine(lines[static_cast<std::size_t>(i)], i, lengths[i], true);
    // reset's, but for the lines and diffusers, which restarted.
    decayFilters.reset();
    dcBlockers.reset();
    for (OnePoleFilter& r : rolloffFilters)
        r.setState(0.0f);
    updateDecay();
    updateOutputTaps();
    updateInputTaps();
    for (OnePoleFilter& r : rolloffFilters)
        r.setCoefficient(onePoleCoefficient(rolloff / F));
    updateDiffusion();
    return true;
}

// Clears what is sounding in the lines, the filters and the diffusers. Settings, LFO phases, ramps
// and the pre-delay lines keep their state.
void CorvaneNetwork::reset()
{
    // Silence by the written marks: a value changed under a sounding voice (clear on change)
    // clears no second of line on the audio thread.
    for (Line& l : lines)
        l.delay.restart();
    decayFilters.reset();
    dcBlockers.reset();
    for (OnePoleFilter& r : rolloffFilters)
        r.setState(0.0f);
    diffuserChains.reset();
}

void CorvaneNetwork::rebuild()
{
    if (!prepared)
        return;
    diffuserChains.gain = diffusion;
    // Held within the longest start delay that the chains were prepared for.
    diffuserChains.startDelayMs = std::clamp(diffusionStart.load(std::memory_order_relaxed), 0.0f, kLongestDiffusionStart);
    diffuserChains.rebuild();
}

// Applies a change of line count. Nearly everything depends on that count: the lengths, the 1 /
// sqrt(N) in the decay gains and the scale of the output taps. The filters are therefore resized
// first, and updateLengths then brings decay and modulation up to date as well.
void CorvaneNetwork::updateQuality()
{
    if (!prepared)
        return;
    const int N = lineCount();
    decayFilters.resize(static_cast<std::size_t>(N));
    dcBlockers.resize(static_cast<std::size_t>(N));
    rolloffFilters.resize(channelCount);
    for (int i = 0; i < N; ++i)
    {
        Line& l = lines[static_cast<std::size_t>(i)];
        l.lfo.setSampleRate(sampleRate);
        l.lfo.waveform = 0;
        l.lfo.table = waveTables[0];
        // Sized for every line count when prepared: a line in an arena would take new samples.
        if (l.delay.getBufferSize() == 0)
            l.delay.resize(128, static_cast<std::uint32_t>(sampleRate), cloneArena);
        l.inputTaps.resize(channelCount, 0.0f);
        l.outputTaps.resize(channelCount, 0.0f);
    }
    updateMode();
    updateLengths();
    updateOutputTaps();
    updateInputTaps();
}

void CorvaneNetwork::updateDiffusion()
{
    if (!prepared)
        return;
    diffuserChains.gain = diffusion;
    diffuserChains.setGain();
}

// Recomputes the lengths while the LFO phases run on.
void CorvaneNetwork::updateLengths()
{
    if (!prepared)
        return;
    const int N = lineCount();
    std::uint32_t lengths[kMaxLines];
    computeLineLengths(roomSize, shape, sampleRate, N, lengths);
    for (int i = 0; i < N; ++i)
        configureLine(lines[static_cast<std::size_t>(i)], i, lengths[i], false);
    // A line's gain is its loss per pass, so a new length with the old gain would change the decay
    // time.
    updateDecay();
    updateModulation();
}

// Sets each line's loss per pass so that all lines fade at one rate in dB per second, whatever
// their length. The slope of -600 / (decayTime * roomSize) reaches -60 dB after decayTime *
// roomSize / 10 seconds; freeze uses a slope so small that the sound barely fades. With decayTime
// 6 and roomSize 10 the slope is -10 dB/s, and a line of 0.05 s loses 0.5 dB per pass, a gain t of
// about 0.944.
void CorvaneNetwork::updateDecay()
{
    if (!prepared)
        return;
    const int N = lineCount();
    const float F = sampleRate;
    const float slope = freeze ? -0.006f : -600.0f / (decayTime * roomSize);
    const auto ramp = static_cast<std::int32_t>(F * 0.01f);
    const float normal = 1.0f / std::sqrt(static_cast<float>(N));
    double sum = 0.0;
    for (int i = 0; i < N; ++i)
    {
        Line& l = lines[static_cast<std::size_t>(i)];
        const float a = l.baseLength / F * slope;
        // r and u are the gains per pass of the low and high bands. A lowDecay of 2 halves the
        // loss in dB, so lows last twice as long as the middle band.
        const double r = std::pow(10.0, 0.05 * a / lowDecay);
        const double t = std::pow(10.0, 0.05 * a);
        const double u = std::pow(10.0, 0.05 * a / highDecay);
        // The shelves carry only the ratio to the middle gain t, since the line's gain already
        // applies t itself. With lowCut or highCut a cut filter takes the shelf's place and, being
        // inside the loop, bites deeper on each pass.
        const OnePoleCoeffs low = lowCut ? OnePoleSection::makeHighPass(lowCrossover / F)
                                         : OnePoleSection::makeShelf(lowCrossover / F, r / t, 1.0);
        const OnePoleCoeffs high = highCut ? OnePoleSection::makeLowPass(highCrossover / F)
                                           : OnePoleSection::makeShelf(highCrossover / F, 1.0, u / t);
        decayFilters.setSection(static_cast<std::size_t>(i), BiquadCoeffs::fromTwoFirstOrder(low, high));
        // A corner of 1 Hz keeps a constant offset from building up in the loop.
        dcBlockers.setCoefficient(static_cast<std::size_t>(i), static_cast<float>(onePoleCoefficient(1.0 / F)));
        // The factor 1 / sqrt(N) offsets the growth caused by a Hadamard matrix of plus and minus
        // ones: 0.25 for 16 lines. Without it the loop would gain energy on each pass. The ramp of
        // about 10 ms avoids a click.
        l.gain.setTarget(static_cast<float>(t) * normal, ramp);
        sum += std::pow(10.0, 0.1 * a);
    }
    // p is the mean energy kept per pass. Scaling the input by sqrt((1 - p) / (1 + p)) keeps long
    // decays from sounding louder than short ones: a loss of 0.5 dB gives p of about 0.891 and an
    // input gain of about 0.24. The max guards the root when p exceeds 1.
    const double p = sum / N;
    inputGain.setTarget(static_cast<float>(std::sqrt(std::max(0.0, (1.0 - p) / (1.0 + p)))), ramp);
}

// Covers all lines, not just the ones in use, so a later rise in the line count finds the same
// interpolation everywhere.
void CorvaneNetwork::updateMode()
{
    if (!prepared)
        return;
    const int m = interpolationFor(mode);
    for (Line& l : lines)
        l.delay.setInterpolation(m);
}

void CorvaneNetwork::updateModulation()
{
    if (!prepared)
        return;
    for (int i = 0; i < lineCount(); ++i)
        lineModulation(lines[static_cast<std::size_t>(i)], false);
}

// Decides how much of each line reaches each channel. The scales make the squared taps of a fed
// channel add up to 1, so the wet level does not depend on the line count.
void CorvaneNetwork::updateOutputTaps()
{
    if (!prepared)
        return;
    const int N = lineCount();
    const unsigned C = channelCount;
    // Width 1 gives an angle of 0, so c is 1 and s is 0 and even and odd lines go to opposite
    // sides. Width 0 gives 45 degrees, where both sides receive every line equally.
    const float theta = (1.0f - width) * 3.14159265f / 4.0f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    for (int i = 0; i < N; ++i)
    {
        StateVector<float>& t = lines[static_cast<std::size_t>(i)].outputTaps;
        if (C == 1)
            t[0] = (i % 2 == 0 ? 1.0f : -1.0f) / std::sqrt(static_cast<float>(N));
        else if (C == 2)
        {
            // Half the lines carry c and half carry s on each side, and c * c + s * s is 1, hence
            // 2 / N; for 16 lines h is about 0.354.
            const float h = std::sqrt(2.0f / static_cast<float>(N));
            t[0] = (i % 2 == 0 ? c : s) * h;
            t[1] = (i % 2 == 0 ? s : c) * h;
        }
        else if (C == 4 || C == 5 || C == 6 || C == 7 || C == 8 || C == 12)
        {
            float h = std::sqrt(4.0f / static_cast<float>(N));
            // Flips the sign of every second group of four lines, such as 4 to 7.
            if ((i & 4) != 0)
                h = -h;
            const int q = i % 4;
            // First channel of the second pair. Lines with q of 0 or 1 feed channels 0 and 1, the
            // others feed rear and rear + 1. The remaining channels, such as 2 and 3 of 6, get no
            // reverb.
            unsigned rear = 2;
            if (C == 5)
                rear = 3;
            else if (C == 6 || C == 7 || C == 8)
                rear = 4;
            else if (C == 12)
                rear = 5;
            std::fill(t.begin(), t.end(), 0.0f);
            const float first = (q % 2 == 0 ? c : s) * h;
            const float second = (q % 2 == 0 ? s : c) * h;
            const unsigned pair = q < 2 ? 0 : rear;
            t[pair] = first;
            t[pair + 1] = second;
        }
        else if (static_cast<unsigned>(i) < std::min<unsigned>(C, static_cast<unsigned>(N)))
        {
            // For other channel counts, such as 3, line i alone feeds channel i at full level.
            std::fill(t.begin(), t.end(), 0.0f);
            t[static_cast<std::size_t>(i)] = 1.0f;
        }
    }
}

void CorvaneNetwork::updateInputTaps()
{
    if (!prepared || channelCount == 0)
        return;
    for (int i = 0; i < lineCount(); ++i)
    {
        StateVector<float>& t = lines[static_cast<std::size_t>(i)].inputTaps;
        std::fill(t.begin(), t.end(), 0.0f);
        t[static_cast<std::size_t>(i) % channelCount] = 1.0f;
    }
}

// Stores the cutoff even before preparation, when configure will turn it into a coefficient.
void CorvaneNetwork::setRolloff(float hz)
{
    if (hz == rolloff)
        return;
    // At 19999 and above process skips these filters, so their state is left over from earlier
    // sound. It is cleared when the filters come back into use, for instance on a change from
    // 20000 to 8000.
    if (rolloff >= 19999.0f && hz < 19999.0f)
        for (OnePoleFilter& r : rolloffFilters)
            r.setState(0.0f);
    rolloff = hz;
    if (prepared)
        for (OnePoleFilter& r : rolloffFilters)
            r.setCoefficient(onePoleCoefficient(hz / sampleRate));
}

// Gives the largest chunk that process may handle at once. A delay moves from currentDelay towards
// a target no shorter than baseLength less the modulation depth, as long as the LFO stays within
// 1, so the smaller of the two holds for the whole call. A line of 101 samples with a depth of
// 35.3 allows 65. The lower limit of 1 keeps the loop in process moving.
std::uint32_t CorvaneNetwork::chunkLength() const noexcept
{
    // Every read must reach back past the chunk it is about to write.
    float shortest = static_cast<float>(kChunk);
    for (int i = 0; i < lineCount() && static_cast<std::size_t>(i) < lines.size(); ++i)
    {
        const Line& l = lines[static_cast<std::size_t>(i)];
        shortest = std::min(shortest, std::min(l.currentDelay, l.baseLength - std::fabs(l.modulationDepth)));
    }
    const auto n = static_cast<std::int32_t>(std::floor(shortest));
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(n, 1, static_cast<std::int32_t>(kChunk)));
}

// Renders in place: channels holds the dry input and receives the mix. available may be less than
// the prepared channel count; the missing inputs are then silent and the missing outputs are
// skipped.
void CorvaneNetwork::process(ScratchArena& arena, float* const* channels, unsigned available, std::uint32_t frames)
{
    if (!prepared || channels == nullptr)
        return;
    // Takes all marks in one step, so a mark set during the updates below is kept for the next
    // call instead of being lost.
    const std::uint32_t pending = marks.exchange(0, std::memory_order_acq_rel);
    // Goes first because it can change the line count that the following updates loop over.
    if ((pending & MarkQuality) != 0)
        updateQuality();
    if ((pending & MarkDiffusers) != 0)
        rebuild();
    if ((pending & MarkDiffusion) != 0)
        updateDiffusion();
    if ((pending & MarkLengths) != 0)
        updateLengths();
    if ((pending & MarkDecay) != 0)
        updateDecay();
    if ((pending & MarkMode) != 0)
        updateMode();
    if ((pending & MarkModulation) != 0)
        updateModulation();
    if ((pending & MarkOutputTaps) != 0)
        updateOutputTaps();
    // Only changes to the structure of the network clear the sound; decay, modulation and output
    // taps change under a running tail.
    if (clearOnChange && (pending & (MarkQuality | MarkDiffusers | MarkDiffusion | MarkLengths | MarkMode)) != 0)
        reset();

    const int N = lineCount();
    const unsigned C = channelCount;
    // Whole samples: 0.0625 s at 48000 is 3000.
    const double P = std::trunc(static_cast<double>(preDelay) * static_cast<double>(sampleRate));
    const ScratchArena::Mark start = arena.getMark();
    float* lineBuffers[kMaxLines];
    bool ok = true;
    for (int i = 0; i < N; ++i)
        ok = (lineBuffers[i] = takeBuffer(arena)) != nullptr && ok;
    auto** in = static_cast<float**>(arena.allocate(sizeof(float*) * std::max(1u, C)));
    float* rampBuffer = takeBuffer(arena);
    ok = ok && in != nullptr && rampBuffer != nullptr;
    for (unsigned c = 0; ok && c < C; ++c)
        ok = (in[c] = takeBuffer(arena)) != nullptr;
    // Without all the buffers the block passes through dry and unscaled, and the arena goes back
    // to where it was.
    if (!ok)
    {
        arena.restoreMark(start);
        return;
    }
    float wet = mix;
    float dry = 1.0f - mix;
    // Mode 1 uses square roots, so an even mix gives about 0.707 to each side and keeps the power
    // constant; otherwise the two gains add up to 1.
    if (mixMode == 1)
    {
        wet = std::sqrt(std::max(0.0f, wet));
        dry = std::sqrt(std::max(0.0f, dry));
    }
    const bool diffuse = diffusionOn.load(std::memory_order_relaxed);
    const bool rolled = rolloff < 19999.0f;
    const std::uint32_t limit = chunkLength();

    for (std::uint32_t done = 0; done < frames;)
    {
        const std::uint32_t n = std::min(frames - done, limit);
        const auto ni = static_cast<std::int32_t>(n);
        // Network input: the scaled, pre-delayed (and diffused) channels.
        const bool ramping = inputGain.isRamping();
        // Rendered once per chunk and shared by all channels, so they follow the same ramp. The
        // buffer is used again below for the line gains and the filtered wet sum.
        if (ramping)
            inputGain.render(rampBuffer, ni);
        const float g = inputGain.current();
        for (unsigned c = 0; c < C; ++c)
        {
            if (c >= available)
                std::fill(in[c], in[c] + n, 0.0f);
            const float* x = c < available ? channels[c] + done : in[c];
            if (ramping)
                for (std::uint32_t k = 0; k < n; ++k)
                    in[c][k] = x[k] * rampBuffer[k];
            else
                for (std::uint32_t k = 0; k < n; ++k)
                    in[c][k] = x[k] * g;
            DelayLine& pre = preDelayLines[c];
            // Written before it is read, so that a pre-delay of 0 returns the chunk just written.
            pre.write(in[c], n);
            pre.read(in[c], P, P, n);
            pre.advance(n);
        }
        if (diffuse)
            diffuserChains.process(in, n);

        for (int i = 0; i < N; ++i)
        {
            Line& l = lines[static_cast<std::size_t>(i)];
            // The LFO is read once per chunk, and the read glides from the old delay to the new
            // one. The 32-bit phase wraps by itself at a full turn.
            l.lfo.phase += n * l.lfo.increment;
            const float v = l.lfo.valueAt(l.lfo.phase) * l.modulationDepth;
            const float base = l.lengthRamp.advance(ni);
            const float bound = static_cast<float>(n) - 1e-10f;
            // The delay may change by no more than about the chunk's length, so the read position
            // does not run backwards through the line.
            const float D = std::clamp(base + v - l.currentDelay, -bound, bound);
            const float next = l.currentDelay + D;
            l.delay.read(lineBuffers[i], l.currentDelay, next, n);
            l.currentDelay = next;
            if (l.gain.isRamping())
            {
                l.gain.render(rampBuffer, ni);
                for (std::uint32_t k = 0; k < n; ++k)
                    lineBuffers[i][k] *= rampBuffer[k];
            }
            else
            {
                const float lg = l.gain.current();
                for (std::uint32_t k = 0; k < n; ++k)
                    lineBuffers[i][k] *= lg;
            }
        }
        // Mixes the lines into one another in place. The result serves both the output taps and
        // the feedback.
        hadamardTransform(lineBuffers, n, static_cast<std::uint32_t>(quality), false);

        for (unsigned c = 0; c < std::min(C, available); ++c)
        {
            float* y = channels[c] + done;
            // The dry signal can be scaled in place because the network input was already copied
            // from it above.
            for (std::uint32_t k = 0; k < n; ++k)
                y[k] *= dry;
            if (rolled)
            {
                // The wet sum is gathered on its own so that the rolloff filter does not touch the
                // dry signal.
                std::fill(rampBuffer, rampBuffer + n, 0.0f);
                for (int i = 0; i < N; ++i)
                {
                    const float f = wet * lines[static_cast<std::size_t>(i)].outputTaps[c];
                    if (f != 0.0f)
                        for (std::uint32_t k = 0; k < n; ++k)
                            rampBuffer[k] += f * lineBuffers[i][k];
                }
                rolloffFilters[c].processLowPass(rampBuffer, n);
                for (std::uint32_t k = 0; k < n; ++k)
                    y[k] += rampBuffer[k];
            }
            else
                for (int i = 0; i < N; ++i)
                {
                    const float f = wet * lines[static_cast<std::size_t>(i)].outputTaps[c];
                    if (f != 0.0f)
                        for (std::uint32_t k = 0; k < n; ++k)
                            y[k] += f * lineBuffers[i][k];
                }
        }

        // Filters after the output was taken, so decay shaping and DC blocking act on the feedback
        // path alone.
        decayFilters.process(lineBuffers, n);
        dcBlockers.processHighPass(lineBuffers, n);
        for (int i = 0; i < N; ++i)
        {
            Line& l = lines[static_cast<std::size_t>(i)];
            for (unsigned c = 0; c < C; ++c)
            {
                const float t = l.inputTaps[c];
                if (t == 1.0f)
                    for (std::uint32_t k = 0; k < n; ++k)
                        lineBuffers[i][k] += in[c][k];
                else if (t != 0.0f)
                    for (std::uint32_t k = 0; k < n; ++k)
                        lineBuffers[i][k] += t * in[c][k];
            }
            // The input joins behind the filters and is written only after this chunk was read,
            // which is why chunkLength keeps chunks no longer than the shortest delay.
            l.delay.write(lineBuffers[i], n);
            l.delay.advance(n);
        }
        done += n;
    }
    arena.restoreMark(start);
}

} // namespace zeq
