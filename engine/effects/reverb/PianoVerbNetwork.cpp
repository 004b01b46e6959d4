/*
 * Runs 36 feedback delay lines as strings and adds their filtered sum to the dry signal in place.
 * Preparing sizes the lines and filters and then derives the gains; process works in chunks of at
 * most 64 frames: read the lines, disperse, decay, mix, low-pass, output, then write back with the
 * input added. Parameter setters on other threads only leave bits in an atomic mask, which process
 * empties once per call before it touches audio. Restarting repeats the result of preparing
 * without allocating, so both paths must end in the same decay update.
 */
#include "engine/effects/reverb/PianoVerbNetwork.h"

#include "engine/effects/reverb/ReverbBuffers.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DenormalGuard.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kTwoPi = 6.283185307179586;

// Output signs of line k for channels 0 and 1, by k & 3.
constexpr float signs[4][2] = {{1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}};

// Room for one full chunk of 64 floats. The result can be null, which process checks before it
// touches the channels.
float* takeBuffer(ScratchArena& arena)
{
    return static_cast<float*>(arena.allocate(PianoVerbNetwork::kChunk * sizeof(float)));
}

} // namespace

// Note number, allpass coefficient and decay factor of each note. The factor is the note's decay
// in seconds when the decay time is 30, since decaySeconds multiplies by decay / 30.
const std::array<PianoVerbNetwork::NoteRow, PianoVerbNetwork::kNotes> PianoVerbNetwork::notes = {{
    {21.0f, -0.974, 30.507293198924376},
    {22.0f, -0.972, 24.32382057387515},
    {23.0f, -0.971, 38.47176238932174},
    {24.0f, -0.969, 29.231162238568956},
    {25.0f, -0.966, 27.980549748313813},
    {26.0f, -0.964, 31.80085112035193},
    {27.0f, -0.961, 30.016006493915032},
    {28.0f, -0.959, 36.36175112359384},
    {29.0f, -0.956, 29.777503625690375},
    {30.0f, -0.953, 35.48696383864066},
    {31.0f, -0.949, 22.66754186501203},
    {32.0f, -0.946, 18.6747764728183},
}};

PianoVerbNetwork::Line::Line(const Line& other) : Line(other, nullptr) {}

PianoVerbNetwork::Line::Line(const Line& other, ScratchArena* arena)
    : delayFrames(other.delayFrames), decayGain(other.decayGain), allpass(other.allpass),
      outputGains(other.outputGains, ArenaAllocator<float>(arena))
{
    delay.copyFrom(other.delay, arena);
}

PianoVerbNetwork::Line& PianoVerbNetwork::Line::operator=(const Line& other)
{
    if (this != &other)
    {
        delay.copyFrom(other.delay, static_cast<ScratchArena*>(nullptr));
        delayFrames = other.delayFrames;
        decayGain = other.decayGain;
        allpass = other.allpass;
        outputGains = other.outputGains;
    }
    return *this;
}

PianoVerbNetwork::PianoVerbNetwork(const PianoVerbNetwork& other) : PianoVerbNetwork(other, nullptr) {}

// Lines are added one by one with the arena, because Line's plain copy would put their samples on
// the heap. The atomic mask cannot be copied, so its value is loaded and pending marks carry over
// to the copy.
PianoVerbNetwork::PianoVerbNetwork(const PianoVerbNetwork& other, ScratchArena* arena)
    : prepared(other.prepared), sampleRate(other.sampleRate), channelCount(other.channelCount),
      blockSize(other.blockSize), decayTime(other.decayTime), mix(other.mix), width(other.width),
      pedal(other.pedal), cloneArena(arena), normalisation(other.normalisation),
      loopLowPass(other.loopLowPass, arena), lines(ArenaAllocator<Line>(arena)),
      outputLowPass(other.outputLowPass, ArenaAllocator<OnePoleFilter>(arena)),
      outputHighPass(other.outputHighPass, ArenaAllocator<OnePoleFilter>(arena)), inputGain(other.inputGain),
      changes(other.changes.load(std::memory_order_acquire))
{
    lines.reserve(other.lines.size());
    for (const Line& l : other.lines)
        lines.emplace_back(l, arena);
}

PianoVerbNetwork::~PianoVerbNetwork()
{
    freeReverbBufferPair(loopLowPass);
}

float PianoVerbNetwork::linePeriod(int k, float rate) noexcept
{
    const NoteRow& row = notes[static_cast<std::size_t>(k % kNotes)];
    const float octave = static_cast<float>(k / kNotes);
    const float exponent = -(octave - 1.0f) * 0.00041666668f - (row.note - 69.0f) * 0.083333336f;
    return std::exp2(exponent) * rate * 0.0022727272f;
}

float PianoVerbNetwork::lineDelay(int k, float rate) noexcept
{
    const double t = notes[static_cast<std::size_t>(k % kNotes)].allpass;
    return static_cast<float>(std::floor(static_cast<double>(linePeriod(k, rate)) + 0.5 - (1.0 - t) / (1.0 + t)));
}

// Below half pedal the time is divided by 30: with decay 30, note 21 rings for about 30.5 seconds
// with the pedal down and about one second with it up.
float PianoVerbNetwork::decaySeconds(int k, float decay, float pedalValue) noexcept
{
    const NoteRow& row = notes[static_cast<std::size_t>(k % kNotes)];
    float t = static_cast<float>(static_cast<double>(decay) * row.decayFactor * (1.0 / 30.0));
    if (pedalValue < 0.5f)
        t *= 0.033333335f; // dampers down
    return t;
}

// Gain changes glide over 10 ms, 480 frames at 48000 Hz.
std::int32_t PianoVerbNetwork::rampFrames() const noexcept
{
    return static_cast<std::int32_t>(sampleRate * 0.01f);
}

void PianoVerbNetwork::prepare(float rate, int block, unsigned channels)
{
    sampleRate = rate;
    blockSize = block;
    channelCount = channels;
    // Set before rebuild, which returns at once on an unprepared network, as updateDecay does.
    prepared = true;
    rebuild();
}

void PianoVerbNetwork::rebuild()
{
    if (!prepared)
        return;
    const float fs = sampleRate;
    const unsigned n = channelCount;
    lines.reserve(kLines);
    // Preparing again keeps the lines already there and only tops the list up to 36.
    while (lines.size() < std::size_t(kLines))
        lines.emplace_back(cloneArena);
    loopLowPass.resize(kLines);
    const auto lowPass = static_cast<float>(std::exp(-kTwoPi * 15000.0 / fs));
    for (std::size_t k = 0; k < static_cast<std::size_t>(kLines); ++k)
        loopLowPass.setCoefficient(k, lowPass);
    // One 100 Hz corner serves both output filters; at 48000 Hz the coefficient is about 0.987.
    const auto corner = static_cast<float>(std::exp(-kTwoPi * 100.0 / fs));
    outputLowPass.assign(n, OnePoleFilter{corner, 0.0f});
    outputHighPass.assign(n, OnePoleFilter{corner, 0.0f});
    const float spread = n > 0 ? 1.0f / std::sqrt(static_cast<float>(n)) : 0.0f;
    for (int k = 0; k < kLines; ++k)
    {
        Line& l = lines[static_cast<std::size_t>(k)];
        l.delayFrames = lineDelay(k, fs);
        // One second is far more than the longest string needs, about 1746 frames at 48000 Hz.
        // Truncated reads lose nothing because lineDelay returns whole frames.
        l.delay.resize(128, static_cast<std::uint32_t>(fs), cloneArena);
        l.delay.setInterpolation(DelayLine::Truncate);
        l.allpass.setCoefficient(static_cast<float>(notes[static_cast<std::size_t>(k % kNotes)].allpass));
        // Only the first two channels get wet sound; the others keep their dry signal alone.
        l.outputGains.assign(n, 0.0f);
        for (unsigned ch = 0; ch < std::min(n, 2u); ++ch)
            l.outputGains[ch] = signs[k & 3][ch] * spread;
        l.delay.clear();
    }
    loopLowPass.reset();
    for (OnePoleFilter& f : outputLowPass)
        f.setState(0.0f);
    for (OnePoleFilter& f : outputHighPass)
        f.setState(0.0f);
    updateDecay();
}

// Sets each string's loop gain and, from all of them together, the input gain. The gain is 10^(-3
// * period / t): note 21 with t = 30.5 s and a period of 16 / 440 s gets about 0.992 per trip.
void PianoVerbNetwork::updateDecay()
{
    if (!prepared)
        return;
    const std::int32_t r = rampFrames();
    double sum = 0.0;
    for (int k = 0; k < kLines; ++k)
    {
        const NoteRow& row = notes[static_cast<std::size_t>(k % kNotes)];
        const float t = decaySeconds(k, decayTime, pedal);
        // 60 dB in t seconds, per period of the note's nominal pitch.
        const float g = std::pow(10.0f, (-0.006818182f / t) * std::exp2((row.note - 69.0f) * -0.083333336f));
        lines[static_cast<std::size_t>(k)].decayGain.setTarget(g, r);
        sum += static_cast<double>(g) * static_cast<double>(g);
    }
    // The factor is 1 / 36, so m is the mean squared loop gain. Gains near 1 shrink the input: m =
    // 0.98 gives sqrt(0.02 / 1.98), about 0.1. Gains below 1 keep the root real.
    const double m = sum * 0.027777777777777776;
    normalisation = static_cast<float>(std::sqrt((1.0 - m) / (1.0 + m)));
    inputGain.setTarget(normalisation * pedal, r);
}

// Needs the lines to exist already, which State::restartFrom checks beforehand. Decay ramps start
// from zero as in new lines, while the input ramp is taken over from the values, and the closing
// updateDecay sets the targets of both.
void PianoVerbNetwork::restartFrom(const PianoVerbNetwork& values)
{
    decayTime = values.decayTime;
    mix = values.mix;
    width = values.width;
    pedal = values.pedal;
    normalisation = values.normalisation;
    inputGain = values.inputGain;
    changes.store(values.changes.load(std::memory_order_acquire), std::memory_order_release);
    // rebuild's starting point, in place.
    for (int k = 0; k < kLines; ++k)
    {
        Line& l = lines[static_cast<std::size_t>(k)];
        l.decayGain = LinearRamp(0.0f);
        l.allpass.reset();
        l.delay.restart();
    }
    loopLowPass.reset();
    for (OnePoleFilter& f : outputLowPass)
        f.setState(0.0f);
    for (OnePoleFilter& f : outputHighPass)
        f.setState(0.0f);
    updateDecay();
}

void PianoVerbNetwork::reset()
{
    for (Line& l : lines)
        l.delay.clear();
    loopLowPass.reset();
    for (OnePoleFilter& f : outputLowPass)
        f.setState(0.0f);
    for (OnePoleFilter& f : outputHighPass)
        f.setState(0.0f);
}

void PianoVerbNetwork::process(ScratchArena& arena, float* const* channels, unsigned available,
                               std::uint32_t frames)
{
    if (!prepared || channels == nullptr || lines.size() != static_cast<std::size_t>(kLines))
        return;
    // The exchange reads and clears the mask in one step, so a mark set while this call runs stays
    // for the next one.
    const std::uint32_t pending = changes.exchange(0, std::memory_order_acq_rel);
    if ((pending & ChangeDecay) != 0)
        updateDecay();
    // A width change is kept and acknowledged; no step of the network reads it.
    if ((pending & ChangePedal) != 0)
        inputGain.setTarget(normalisation * pedal, rampFrames());

    const unsigned n = std::min(available, channelCount);
    const DenormalGuard denormals;
    // Gives the temporary buffers back to the arena on every way out of the function.
    const ScopedArenaMark scope(arena);
    float* buffers[kLines];
    bool ok = true;
    for (float*& b : buffers)
        ok = (b = takeBuffer(arena)) != nullptr && ok;
    float* ramp = takeBuffer(arena);
    float* out = takeBuffer(arena);
    // At least one pointer is requested, so zero channels do not turn into a zero-size allocation
    // that could look like a failure.
    auto** in = static_cast<float**>(arena.allocate(sizeof(float*) * std::max(1u, n)));
    ok = ok && ramp != nullptr && out != nullptr && in != nullptr;
    for (unsigned ch = 0; ok && ch < n; ++ch)
        ok = (in[ch] = takeBuffer(arena)) != nullptr;
    // Nothing has been written to the channels yet, so a full arena leaves the dry signal as it
    // was.
    if (!ok)
        return;
    const float feed = channelCount > 0 ? 1.0f / std::sqrt(static_cast<float>(channelCount)) : 0.0f;

    for (std::uint32_t p = 0; p < frames;)
    {
        // 150 frames run as chunks of 64, 64 and 22. The lines are read before the chunk is
        // written back, which relies on each delay being at least a chunk long; the shortest at
        // 48000 Hz is 888 frames.
        const std::uint32_t L = std::min(kChunk, frames - p);
        const auto li = static_cast<std::int32_t>(L);
        // Input through the pedal's gain.
        if (inputGain.isRamping())
        {
            inputGain.render(ramp, li);
            for (unsigned ch = 0; ch < n; ++ch)
                for (std::uint32_t i = 0; i < L; ++i)
                    in[ch][i] = channels[ch][p + i] * ramp[i];
        }
        else
        {
            const float g = inputGain.current();
            for (unsigned ch = 0; ch < n; ++ch)
                for (std::uint32_t i = 0; i < L; ++i)
                    in[ch][i] = channels[ch][p + i] * g;
        }
        // The strings: whole-frame reads, dispersion, decay.
        for (int k = 0; k < kLines; ++k)
        {
            Line& l = lines[static_cast<std::size_t>(k)];
            float* b = buffers[k];
            l.delay.read(b, l.delayFrames, l.delayFrames, L);
            l.allpass.processBlock(b, L);
            if (l.decayGain.isRamping())
            {
                l.decayGain.render(ramp, li);
                for (std::uint32_t i = 0; i < L; ++i)
                    b[i] *= ramp[i];
            }
            else
            {
                const float g = l.decayGain.current();
                for (std::uint32_t i = 0; i < L; ++i)
                    b[i] *= g;
            }
        }
        // 36 is not a power of two, so the mix runs as one block of 2^5 = 32 lines and one of 2^2
        // = 4 lines.
        hadamardTransform(buffers, L, 5, true);
        hadamardTransform(buffers + 32, L, 2, true);
        loopLowPass.processLowPass(buffers, L);
        // Wet sound on top of the dry signal.
        const float wet = mix;
        for (unsigned ch = 0; ch < n; ++ch)
        {
            std::fill(out, out + L, 0.0f);
            bool any = false;
            for (int k = 0; k < kLines; ++k)
            {
                const float g = wet * lines[static_cast<std::size_t>(k)].outputGains[ch];
                if (g == 0.0f)
                    continue;
                any = true;
                const float* b = buffers[k];
                for (std::uint32_t i = 0; i < L; ++i)
                    out[i] += b[i] * g;
            }
            // With no line feeding the channel (mix 0, or a channel past the second) the filters
            // still run until their states reach zero, so their remainder fades out instead of
            // stopping.
            if (!any && outputLowPass[ch].state == 0.0f && outputHighPass[ch].state == 0.0f)
                continue;
            outputLowPass[ch].processLowPass(out, L);
            outputHighPass[ch].processHighPass(out, L);
            float* y = channels[ch] + p;
            for (std::uint32_t i = 0; i < L; ++i)
                y[i] += out[i];
        }
        // Feedback with the input spread over every string.
        for (unsigned ch = 0; ch < n; ++ch)
            for (int k = 0; k < kLines; ++k)
            {
                // The buffers go back into the lines with the input added. It comes from the
                // copies in in, because channels already holds wet sound by now. Each string gets
                // the sum of the channels divided by the square root of the prepared count.
                float* b = buffers[k];
                for (std::uint32_t i = 0; i < L; ++i)
                    b[i] += in[ch][i] * feed;
            }
        for (int k = 0; k < kLines; ++k)
        {
            DelayLine& d = lines[static_cast<std::size_t>(k)].delay;
            d.write(buffers[k], L);
            d.advance(L);
        }
        p += L;
    }
}

// Walks whole delay buffers, so its cost grows with the sample rate. A line without a buffer is
// skipped, and a NaN or infinity fails whatever the limit.
bool PianoVerbNetwork::stateBounded(float limit) const noexcept
{
    auto fine = [limit](float v) { return std::isfinite(v) && std::fabs(v) <= limit; };
    for (const Line& l : lines)
    {
        const float* d = l.delay.getData();
        for (std::uint32_t i = 0; d != nullptr && i < l.delay.getBufferSize(); ++i)
            if (!fine(d[i]))
                return false;
        if (!fine(l.allpass.state) || !fine(l.decayGain.current()))
            return false;
    }
    for (std::size_t k = 0; k < loopLowPass.size(); ++k)
        if (!fine(loopLowPass.getState(k)))
            return false;
    for (const OnePoleFilter& f : outputLowPass)
        if (!fine(f.state))
            return false;
    for (const OnePoleFilter& f : outputHighPass)
        if (!fine(f.state))
            return false;
    return true;
}

} // namespace zeq
