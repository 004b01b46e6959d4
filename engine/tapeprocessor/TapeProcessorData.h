#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/tapeprocessor/TapeConstants.h"
#include "utils/render/StateVector.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

// One channel record per channel, at least one (the getters read the first); records added for a
// wider bus take the first record's settings, so that every channel keeps sounding alike, and
// preparing them clears what they carried over. Returns the number of records.
template <class Records> std::size_t fitTapeChannels(Records& records, std::size_t channelCount)
{
    const std::size_t n = channelCount > 1 ? channelCount : 1;
    if (records.empty())
        records.resize(1);
    if (n < records.size())
        records.resize(n);
    records.reserve(n);
    while (records.size() < n)
        records.push_back(records.front());
    return n;
}

// The value last set for a float parameter and what its getter gave right after. Getters of
// converted quantities (decibels kept as gains, head and tape quantities behind powers of ten)
// come back a few ulps off the value set; while the getter still gives the same, the value set
// is what reads back, so a state saved, restored and saved again is the same. valid: the two
// differ by rounding only (a value the setter limited reads back limited).
struct TapeSetValue
{
    float value = 0.0f;
    float readBack = 0.0f;
    bool valid = false;
};

// The render data every tape processor keeps beside its channel records: the values that act on
// the mix, the stored noise-reduction choices, the base delay and the dry path delayed by it.
//
// Setters of the tape processors follow one rule: the engine's refresh writes every modulatable
// parameter again on each change and while an envelope glides, so a setter that clears state
// (record stage, filters, noise-reduction sections, the tape), restarts a schedule or reseeds
// noise does so only when the value in force changes; an explicit change of the value always
// does. No setter clears anything for a value it already holds.
class TapeProcessorData
{
public:
    TapeProcessorData(float initialOutputPad, float initialBaseDelay);
    // Copies every field, the dry delay lines with their contents included. With an arena (a
    // render clone's) the lines are laid there, and so is what the copy prepares later.
    TapeProcessorData(const TapeProcessorData& other, ScratchArena* arena = nullptr);
    TapeProcessorData& operator=(const TapeProcessorData&) = delete;
    virtual ~TapeProcessorData() = default;

    // One dry line per channel for delays up to maxDelay seconds, in pieces of at most blockSize.
    void prepareDryPath(double sampleRate, int blockSize, std::size_t channelCount, float maxDelay);
    void clearDryPath();
    // The values a copy of `from` takes, into a state that holds its tape; and the dry lines
    // started over as prepareDryPath leaves them, by their written marks. False, nothing
    // changed, when the lines are not laid out for that rate, block and channel count.
    bool restartDryPathFrom(const TapeProcessorData& from, double sampleRate, int blockSize,
                            std::size_t channelCount, float maxDelay) noexcept;
    void restartValuesFrom(const TapeProcessorData& from) noexcept;
    std::size_t dryChannelCount() const noexcept { return dryDelays.size(); }

    // Audio thread. Channel i's input into its line, read back delaySamples later into dry;
    // written before it is read, so the delay may be shorter than the block.
    void delayDry(std::size_t channel, const float* input, float* dry, std::uint32_t n, double delaySamples);
    // Audio thread. Input through a line into output, delaySamples later, in pieces no longer
    // than the line was laid out for (input and output may be the same).
    static void delayThrough(DelayLine& line, const float* input, float* output, std::uint32_t n,
                             double delaySamples);
    // out = out x ((mix x outputGain) x outputPad) + dry x (1 - mix): gain and pad act on the wet
    // signal only.
    void mixWetAndDry(float* out, const float* dry, std::uint32_t n) const;

    // The setters and getters of the mix values ("Mix", "OutputGain" in dB, "OutputPad" in dB).
    void setMix(float v);
    float getMix() const;
    void setOutputGain(float v);
    float getOutputGain() const;
    void setOutputPad(float v);
    float getOutputPad() const;

    TapeSetValue& setValueOf(std::size_t row) noexcept { return setValues[row]; }
    const TapeSetValue& setValueOf(std::size_t row) const noexcept { return setValues[row]; }

    // Where a render clone lays its records, tapes and lines (null: on the heap); a state that
    // holds no tape (the prototype, which voices clone) has none to copy.
    ScratchArena* arena = nullptr;
    bool holdsTape = true;
    StateVector<DelayLine> dryDelays;
    float mix = 1.0f;
    float outputGain = 1.0f;
    bool noiseSync = false;
    bool nrLink = true;
    bool applyCompander = false;
    int storedEncoderType = 0;
    int storedDecoderType = 0;
    float baseDelay;
    // The base delay for readers off the thread that sets it (a value's text on a host thread).
    float baseDelayNow() const noexcept
    {
        return std::atomic_ref<float>(const_cast<float&>(baseDelay)).load(std::memory_order_relaxed);
    }
    void setBaseDelay(float seconds) noexcept
    {
        std::atomic_ref<float>(baseDelay).store(seconds, std::memory_order_relaxed);
    }
    bool lowLatency = false;
    float outputPad;

    // Rows a processor's table may have.
    static constexpr std::size_t maxParameters = 64;

private:
    std::array<TapeSetValue, maxParameters> setValues{};
};

} // namespace zeq
