/*
 * Keeps the render state of the tape colour in order: the tape channels, the gate and the
 * speaker's two convolvers, and the delay lines that line signals up with the speaker.
 * prepareChannels sizes and clears the channels and lines, while restartChannelsFrom brings a
 * voice of the same shape back to its starting values in place. The apply methods turn stored
 * settings into tape quantities and push them into the channels; setAmount reruns those it scales.
 * A latency change moves the read heads first, and the speaker's lead follows once it fits.
 */
#include "engine/savrin/SavrinState.h"

#include "engine/tape/TapeRecordStage.h"
#include "utils/platform/Random.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// A record-stage quantity: the drive compensation follows it.
template <typename Apply> void setRecordQuantity(SavrinChannel& c, Apply&& apply)
{
    apply(c.recordStage);
    c.updateDriveCompensation();
}

// Spacing, thickness, azimuth and width ratio go through here. The feedback compensation is worked
// out after the head has changed, and only while it is enabled.
template <typename Apply> void setHeadQuantity(SavrinChannel& c, Apply&& apply)
{
    apply(c.playbackHead);
    if (c.feedbackCompensationEnabled)
        c.updateFeedbackCompensation();
}

} // namespace

// ----- gate ----------------------------------------------------------------------------------------

void TextureGate::prepare(double rate) noexcept
{
    sampleRate = rate;
    // One-pole smoothing coefficient from the time constant, counted in samples: k = 99 gives 98 /
    // 100 = 0.98. A larger k brings it nearer to 1 and makes the envelope slower.
    const double k = 2.0 * timeConstant * rate;
    coefficient = (k - 1.0) / (k + 1.0);
}

// Follows the rectified detector and turns it into a gain through tanh(100 * envelope). With a
// coefficient of 0.98, a first sample of 1 from silence gives an envelope of 0.02, a level of 2
// and a gain of about 0.96. The envelope carries over between blocks. Each detector sample is read
// before its gain is written, so both may be the same buffer.
void TextureGate::process(const float* detector, std::uint32_t n, float* gains) noexcept
{
    const double c = coefficient;
    double e = envelope;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // The weights (1 - c) and c add up to 1, so a steady detector settles at its own
        // magnitude. The sum is rounded to single precision at each sample.
        e = static_cast<double>(
            static_cast<float>(std::fabs(static_cast<double>(detector[i])) * (1.0 - c) + c * e));
        // From the tape's gate level on the single-precision tanh is exactly 1.
        const float level = 100.0f * static_cast<float>(e);
        gains[i] = static_cast<double>(level) >= TapeRecordStage::gateOpen ? 1.0f : std::tanh(level);
    }
    // A detector that was not a number would hold the gate there for good.
    envelope = std::isfinite(e) ? e : 0.0;
}

// ----- speaker -------------------------------------------------------------------------------------

void SavrinSpeaker::setFormat(float rate, std::int32_t channels)
{
    // Both convolvers take the same format and response and differ in latency, one for each
    // latency mode. A load or reset therefore has to reach both.
    normal.setFormat(rate, channels);
    low.setFormat(rate, channels);
    normal.setLatency(SavrinChannel::speakerLatencyFor(static_cast<double>(rate), false));
    low.setLatency(SavrinChannel::speakerLatencyFor(static_cast<double>(rate), true));
}

void SavrinSpeaker::load(const Path& path, bool normalise)
{
    // The two loads are separate steps: if the second throws, the first convolver already holds
    // the new response. The processor therefore loads into a local speaker and replaces it on an
    // exception before swapping it in.
    normal.load(path, normalise);
    low.load(path, normalise);
}

void SavrinSpeaker::setImpulseResponse(const float* samples, std::uint32_t frameCount, float rate, bool normalise)
{
    normal.setImpulseResponse(samples, frameCount, rate, normalise);
    low.setImpulseResponse(samples, frameCount, rate, normalise);
}

void SavrinSpeaker::reset()
{
    normal.reset();
    low.reset();
}

// ----- state ---------------------------------------------------------------------------------------

SavrinStateData::SavrinStateData()
    : TapeMachineSettings(dbToGain(-3.0f), SavrinChannel::latency), channels(1)
{
    textureFilter.setCutoff(0.0f);
    textureFilter.setResonance(0.0f);
}

// Copies the channel records alone; the settings begin as in a new state. The alignment lines are
// empty until prepareChannels sizes them, but already draw on the given storage.
SavrinStateData::SavrinStateData(const SavrinStateData& other, ScratchArena* storage)
    : TapeMachineSettings(dbToGain(-3.0f), SavrinChannel::latency),
      channels(other.channels, ArenaAllocator<SavrinChannel>(storage)),
      speakerAlignment(ArenaAllocator<DelayLine>(storage)), textureAlignment(ArenaAllocator<DelayLine>(storage))
{
    arena = storage;
    bindToArena(dryDelays, arena);
    textureFilter.setCutoff(0.0f);
    textureFilter.setResonance(0.0f);
}

void SavrinStateData::prepareChannels(double sampleRate, int blockSize, std::size_t channelCount)
{
    fitTapeChannels(channels, channelCount);
    textureGate.prepare(sampleRate);
    textureGate.reset();
    // At least one frame: a negative size cast to unsigned would become a huge block.
    const auto block = static_cast<std::uint32_t>(std::max(blockSize, 1));
    const std::uint32_t lead = SavrinChannel::speakerLatencyFor(sampleRate, lowLatency);
    for (SavrinChannel& channel : channels)
    {
        channel.prepare(sampleRate, block, arena, holdsTape);
        channel.setSpeakerLead(lead);
    }
    prepareDryPath(sampleRate, blockSize, channelCount, SavrinChannel::latency);
    // A state that holds no tape gets no alignment lines. Otherwise there is one speaker line per
    // channel and at least two texture lines, even for mono; restartChannelsFrom checks for the
    // same counts.
    speakerAlignment.resize(holdsTape ? channelCount : 0);
    textureAlignment.resize(holdsTape ? std::max<std::size_t>(channelCount, 2) : 0);
    for (StateVector<DelayLine>* lines : {&speakerAlignment, &textureAlignment})
        for (DelayLine& line : *lines)
        {
            // Room for the longest latency lets followSpeakerLatency change the delay without
            // resizing the lines.
            line.resize(block, SavrinChannel::longestSpeakerLatency, arena);
            line.clear();
            // The speaker latency is a whole number of samples, so no interpolation is needed.
            line.setInterpolation(DelayLine::Truncate);
        }
    textureAhead = false;
}

// Reuses a voice's buffers instead of preparing it again, taking the records from a prototype that
// holds no tape. It returns false when counts, block size, rate or buffers do not match. The
// checks on lines and convolvers change nothing, but a later false can leave values already reset,
// so the state then needs a full preparation.
bool SavrinStateData::restartChannelsFrom(const SavrinStateData& from, double sampleRate, int blockSize,
                                          std::size_t channelCount) noexcept
{
    const std::size_t n = channelCount > 1 ? channelCount : 1;
    const auto block = static_cast<std::uint32_t>(std::max(blockSize, 1));
    const auto rate = static_cast<float>(sampleRate);
    if (!holdsTape || from.holdsTape || channels.size() != n || from.channels.empty() ||
        speakerAlignment.size() != n || textureAlignment.size() != std::max<std::size_t>(n, 2))
        return false;
    // The lines must look as prepareChannels left them. The expected capacity is the larger of the
    // longest latency and the block plus 3, so a block of 512 asks for at least 515.
    for (const StateVector<DelayLine>* lines : {&speakerAlignment, &textureAlignment})
        for (const DelayLine& line : *lines)
            if (line.getData() == nullptr || line.getMaxChunk() != block ||
                line.getDelayCapacity() != std::max(SavrinChannel::longestSpeakerLatency, block + 3) ||
                line.getInterpolation() != DelayLine::Truncate)
                return false;
    // A voice's speaker only takes the format: the response is loaded into the shared state alone.
    for (const ImpulseResponseConvolver* c : {&speakerConvolver.normal, &speakerConvolver.low})
        if (c->getEngine() != nullptr || c->getSampleRate() != rate || c->getChannels() != static_cast<std::int32_t>(n))
            return false;
    if (!restartDryPathFrom(from, sampleRate, blockSize, n, SavrinChannel::latency))
        return false;
    // A copy takes none of the prototype's values but its records'.
    restartValuesFrom(TapeProcessorData(dbToGain(-3.0f), SavrinChannel::latency));
    static_cast<SavrinStateValues&>(*this) = SavrinStateValues();
    textureFilter = ZeqFilterHelper2();
    textureFilter.setCutoff(0.0f);
    textureFilter.setResonance(0.0f);
    textureGate.prepare(sampleRate);
    // Computed after the values are reset, because it reads lowLatency.
    const std::uint32_t lead = SavrinChannel::speakerLatencyFor(sampleRate, lowLatency);
    // Records beyond the prototype's take its first one's settings, as prepareChannels adds them.
    for (std::size_t i = 0; i < n; ++i)
        if (!channels[i].restartFrom(from.channels[i < from.channels.size() ? i : 0], sampleRate, lead))
            return false;
    for (StateVector<DelayLine>* lines : {&speakerAlignment, &textureAlignment})
        for (DelayLine& line : *lines)
            line.restart();
    return true;
}

void SavrinStateData::delayBySpeakerLatency(DelayLine& line, const float* input, float* output, std::uint32_t n,
                                            std::uint32_t latency)
{
    delayThrough(line, input, output, n, static_cast<double>(latency));
}

void SavrinStateData::alignWithSpeaker(std::size_t channel, float* samples, std::uint32_t n)
{
    // Works in place. The channel must be below the number of speaker lines, which isReady checks
    // against the channel count.
    delayBySpeakerLatency(speakerAlignment[channel], samples, samples, n, speakerLatency());
}

// Called when a new texture is swapped in, so that nothing of the old one is left in the lines.
void SavrinStateData::restartTexture()
{
    textureAhead = false;
    for (DelayLine& line : textureAlignment)
        line.clear();
}

void SavrinStateData::resetChannels()
{
    for (SavrinChannel& channel : channels)
        channel.resetChannel();
    clearDryPath();
    for (DelayLine& line : speakerAlignment)
        line.clear();
    textureGate.reset();
}

// The delay lines must cover each channel, since they are indexed by channel. A state without its
// tape has no speaker lines and so is not ready.
bool SavrinStateData::isReady() const noexcept
{
    if (channels.empty() || dryDelays.size() < channels.size() || speakerAlignment.size() < channels.size())
        return false;
    for (const SavrinChannel& channel : channels)
        if (channel.bufferLength < 2 || channel.speedRing[0].empty())
            return false;
    return true;
}

// ----- the settings "Amount" scales ------------------------------------------------------------------

void SavrinStateData::applyHardness()
{
    // Amount scales the setting before the conversion: a hardness of 0.8 at an Amount of 0.5 is
    // converted as 0.4.
    const double h = TapeRecordStage::hardnessFor(hardness * amount);
    forEachChannel([h](SavrinChannel& c)
                   { setRecordQuantity(c, [h](TapeRecordStage& s) { s.setHardness(h); }); });
}

void SavrinStateData::applyHysteresis()
{
    const double r = TapeRecordStage::resistanceFor(hysteresis * amount);
    forEachChannel([r](SavrinChannel& c)
                   { setRecordQuantity(c, [r](TapeRecordStage& s) { s.setResistance(r); }); });
}

void SavrinStateData::applyNoiseGain()
{
    // Amount scales the linear gain here, not the decibels. The tiny offset keeps the factor above
    // zero when Amount is 0.
    const double gain = (widen(amount) + 1e-16) * widen(dbToGain(noiseGainDb));
    forEachChannel([gain](SavrinChannel& c) { c.noiseGain = gain; });
}

void SavrinStateData::applySpacing()
{
    // Exponential scale: a scaled spacing of 0 gives 1e-5, 0.5 about 3.2e-5 and 1 gives 1e-4.
    const double value = widen(static_cast<float>(1e-5 * std::pow(10.0, widen(spacing * amount))));
    forEachChannel([value](SavrinChannel& c)
                   { setHeadQuantity(c, [value](TapePlaybackHead& h) { h.setSpacing(value); }); });
}

void SavrinStateData::applyThickness()
{
    const double value = widen(static_cast<float>(5e-6 * std::pow(10.0, widen(thickness * amount))));
    forEachChannel([value](SavrinChannel& c)
                   { setHeadQuantity(c, [value](TapePlaybackHead& h) { h.setThickness(value); }); });
}

void SavrinStateData::applyAzimuth()
{
    // Linear, with a floor: 0 gives 0.0001, 0.5 gives 0.00055 and 1 gives 0.001.
    const double value = 0.0009 * widen(azimuth * amount) + 0.0001;
    forEachChannel([value](SavrinChannel& c)
                   { setHeadQuantity(c, [value](TapePlaybackHead& h) { h.setAzimuth(value); }); });
}

void SavrinStateData::applyTrackWidthRatio()
{
    // Runs from 1.1 at 0 to 2.0 at 1, so an Amount of 0 still leaves a ratio of 1.1.
    const double value = 0.9 * widen(trackWidthRatio * amount) + 1.1;
    forEachChannel([value](SavrinChannel& c)
                   { setHeadQuantity(c, [value](TapePlaybackHead& h) { h.setWidthRatio(value); }); });
}

void SavrinStateData::applyDrive()
{
    // The decibels are scaled, not the gain: 6 dB at an Amount of 0.5 drives by 3 dB.
    const double drive = widen(dbToGain(driveDb * amount));
    forEachChannel(
        [drive](SavrinChannel& c)
        {
            c.drive = drive;
            c.updateDriveCompensation();
        });
}

void SavrinStateData::applyDegradeDepth()
{
    applyDepth<&SavrinChannel::dropoutDepth>(1.0, degradeDepth);
}

void SavrinStateData::applyWowMod()
{
    applyDepth<&SavrinChannel::wowDepth>(0.3, wowDepth);
}

void SavrinStateData::applyFlutterMod()
{
    applyDepth<&SavrinChannel::flutterDepth>(0.05, flutterDepth);
}

void SavrinStateData::applyNoiseMod()
{
    applyDepth<&SavrinChannel::driftDepth>(0.1, randomDepth);
}

// ----- setters ------------------------------------------------------------------------------------

void SavrinStateData::switchTextureStage(bool& stage, bool v)
{
    // An unchanged value must not reach the clearing below, which would wipe the filters of
    // running channels.
    if (v == stage)
        return;
    stage = v;
    if (!postTape)
        forEachChannel([](SavrinChannel& c) { c.clearFilterStates(); });
}

void SavrinStateData::setApplyLowLatency(bool v)
{
    if (v == lowLatency)
        return; // the read heads move only when the mode changes
    lowLatency = v;
    // The base delay is set before it is read back as the heads' target, and the speaker follows
    // last because it compares the heads with that new target.
    setBaseDelay(v ? SavrinChannel::lowLatency : SavrinChannel::latency);
    const double delay = widen(baseDelay);
    forEachChannel([delay](SavrinChannel& c) { c.readHeads[0].setTarget(delay); });
    followSpeakerLatency();
}

// Needs at least one channel; the first stands for all, as leads and head targets are set on all
// alike. A shorter lead applies at once, while a longer one may need further calls until the heads
// arrive.
void SavrinStateData::followSpeakerLatency() noexcept
{
    const SavrinChannel& first = channels.front();
    const std::uint32_t lead = SavrinChannel::speakerLatencyFor(first.sampleRate, lowLatency);
    if (lead == speakerLatency())
        return;
    // A longer lead waits for the heads to reach the longer distance: it fits only there.
    const TapeReadHead& head = first.readHeads[0];
    // The target is rounded to single precision, so this tests for exact arrival.
    if (lead > speakerLatency() && head.getDistance() != static_cast<float>(head.getTargetDistance()))
        return;
    forEachChannel([lead](SavrinChannel& c) { c.setSpeakerLead(lead); });
    // What the lines held was delayed by the old latency.
    for (DelayLine& line : speakerAlignment)
        line.clear();
}

void SavrinStateData::setAmount(float v)
{
    // Stored first, because the apply methods read it.
    amount = v;
// Expands to one apply call per listed setting. A setting scaled by Amount but left off the list
// would keep its old scale until it was applied on its own.
#define ZEQ_SAVRIN_SCALED_APPLY(Name, field, apply) apply();
    ZEQ_SAVRIN_SCALED_SETTINGS(ZEQ_SAVRIN_SCALED_APPLY)
#undef ZEQ_SAVRIN_SCALED_APPLY
}

} // namespace zeq
