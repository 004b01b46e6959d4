#include "engine/savrin/SavrinState.h"

#include "utils/platform/Random.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double widen(float v) noexcept
{
    return static_cast<double>(v);
}

constexpr std::uint64_t notifyWowMod = savrinNotifyBit(SavrinParam::WowMod);
constexpr std::uint64_t notifyEncoder = savrinNotifyBit(SavrinParam::NoiseReductionEncoder);
constexpr std::uint64_t notifyDecoder = savrinNotifyBit(SavrinParam::NoiseReductionDecoder);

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
    const double k = 2.0 * timeConstant * rate;
    coefficient = (k - 1.0) / (k + 1.0);
}

void TextureGate::process(const float* detector, std::uint32_t n, float* gains) noexcept
{
    const double c = coefficient;
    double e = envelope;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        e = static_cast<double>(
            static_cast<float>(std::fabs(static_cast<double>(detector[i])) * (1.0 - c) + c * e));
        gains[i] = std::tanh(100.0f * static_cast<float>(e));
    }
    // A detector that was not a number would hold the gate there for good.
    envelope = std::isfinite(e) ? e : 0.0;
}

// ----- state ---------------------------------------------------------------------------------------

SavrinStateData::SavrinStateData()
    : TapeProcessorData(dbToGain(-3.0f), SavrinChannel::latency), channels(1), textureGain(dbToGain(-12.0f))
{
    textureFilter.setCutoff(0.0f);
    textureFilter.setResonance(0.0f);
}

SavrinStateData::SavrinStateData(const SavrinStateData& other)
    : TapeProcessorData(dbToGain(-3.0f), SavrinChannel::latency), channels(other.channels),
      textureGain(dbToGain(-12.0f))
{
    textureFilter.setCutoff(0.0f);
    textureFilter.setResonance(0.0f);
}

void SavrinStateData::prepareChannels(double sampleRate, int blockSize, std::size_t channelCount)
{
    // The getters read the first record, so even a bus without channels keeps one.
    const std::size_t n = std::max<std::size_t>(channelCount, 1);
    if (channels.empty())
        channels.resize(1);
    if (n < channels.size())
        channels.resize(n);
    while (channels.size() < n)
        channels.push_back(channels.front());
    textureGate.prepare(sampleRate);
    textureGate.reset();
    const auto block = static_cast<std::uint32_t>(std::max(blockSize, 1));
    for (SavrinChannel& channel : channels)
        channel.prepare(sampleRate, block);
    prepareDryPath(sampleRate, blockSize, channelCount, SavrinChannel::latency);
}

void SavrinStateData::resetChannels()
{
    for (SavrinChannel& channel : channels)
        channel.resetChannel();
    clearDryPath();
    textureGate.reset();
}

bool SavrinStateData::isReady() const noexcept
{
    if (channels.empty() || dryDelays.size() < channels.size())
        return false;
    for (const SavrinChannel& channel : channels)
        if (channel.bufferLength < 2 || channel.speedRing[0].empty())
            return false;
    return true;
}

void SavrinStateData::seedInStep()
{
    forEachChannel(
        [](SavrinChannel& c)
        {
            c.seedGenerators();
            c.restartDropouts();
        });
}

// ----- the settings "Amount" scales ------------------------------------------------------------------

void SavrinStateData::applyHardness()
{
    const double h = TapeRecordStage::hardnessFor(hardness * amount);
    forEachChannel(
        [h](SavrinChannel& c)
        {
            c.recordStage.setHardness(h);
            c.updateDriveCompensation();
        });
}

void SavrinStateData::applyHysteresis()
{
    const double r = TapeRecordStage::resistanceFor(hysteresis * amount);
    forEachChannel(
        [r](SavrinChannel& c)
        {
            c.recordStage.setResistance(r);
            c.updateDriveCompensation();
        });
}

void SavrinStateData::applyNoiseGain()
{
    const double gain = (widen(amount) + 1e-16) * widen(dbToGain(noiseGainDb));
    forEachChannel([gain](SavrinChannel& c) { c.noiseGain = gain; });
}

void SavrinStateData::applySpacing()
{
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
    const double value = 0.0009 * widen(azimuth * amount) + 0.0001;
    forEachChannel([value](SavrinChannel& c)
                   { setHeadQuantity(c, [value](TapePlaybackHead& h) { h.setAzimuth(value); }); });
}

void SavrinStateData::applyTrackWidthRatio()
{
    const double value = 0.9 * widen(trackWidthRatio * amount) + 1.1;
    forEachChannel([value](SavrinChannel& c)
                   { setHeadQuantity(c, [value](TapePlaybackHead& h) { h.setWidthRatio(value); }); });
}

void SavrinStateData::applyDrive()
{
    const double drive = widen(dbToGain(driveDb * amount));
    forEachChannel(
        [drive](SavrinChannel& c)
        {
            c.drive = drive;
            c.updateDriveCompensation();
        });
}

// ----- setters and getters -------------------------------------------------------------------------

void SavrinStateData::setMagneticHardness(float v)
{
    hardness = v;
    applyHardness();
}

float SavrinStateData::getMagneticHardness() const
{
    return hardness;
}

void SavrinStateData::setHysteresis(float v)
{
    hysteresis = v;
    applyHysteresis();
}

float SavrinStateData::getHysteresis() const
{
    return hysteresis;
}

void SavrinStateData::setNoiseGain(float v)
{
    noiseGainDb = v;
    applyNoiseGain();
}

float SavrinStateData::getNoiseGain() const
{
    return noiseGainDb;
}

void SavrinStateData::setSpacing(float v)
{
    spacing = v;
    applySpacing();
}

float SavrinStateData::getSpacing() const
{
    return spacing;
}

void SavrinStateData::setThickness(float v)
{
    thickness = v;
    applyThickness();
}

float SavrinStateData::getThickness() const
{
    return thickness;
}

void SavrinStateData::setAzimuth(float v)
{
    azimuth = v;
    applyAzimuth();
}

float SavrinStateData::getAzimuth() const
{
    return azimuth;
}

void SavrinStateData::setTrackWidthRatio(float v)
{
    trackWidthRatio = v;
    applyTrackWidthRatio();
}

float SavrinStateData::getTrackWidthRatio() const
{
    return trackWidthRatio;
}

void SavrinStateData::setSpeed(float v)
{
    speed = v;
    const double scale = widen(static_cast<float>(0.1 * std::pow(10.0, widen(v))));
    forEachChannel(
        [scale](SavrinChannel& c)
        {
            c.speed = scale;
            c.readHeads[0].setScale(scale);
            setHeadQuantity(c, [scale](TapePlaybackHead& h) { h.setSpeed(scale); });
        });
}

float SavrinStateData::getSpeed() const
{
    return speed;
}

void SavrinStateData::setWowMod(float v)
{
    wowDepth = v;
    const double depth = 0.3 * widen(v * amount);
    forEachChannel([depth](SavrinChannel& c) { c.wowDepth = depth; });
}

float SavrinStateData::getWowMod() const
{
    return wowDepth;
}

std::uint64_t SavrinStateData::setWowRate(float v)
{
    forEachChannel([v](SavrinChannel& c) { c.wowRate = widen(v); });
    return notifyWowMod; // the depth's text shows the rate
}

float SavrinStateData::getWowRate() const
{
    return static_cast<float>(first().wowRate);
}

void SavrinStateData::setFlutterMod(float v)
{
    flutterDepth = v;
    const double depth = 0.05 * widen(v * amount);
    forEachChannel([depth](SavrinChannel& c) { c.flutterDepth = depth; });
}

float SavrinStateData::getFlutterMod() const
{
    return flutterDepth;
}

void SavrinStateData::setFlutterRate(float v)
{
    forEachChannel([v](SavrinChannel& c) { c.flutterRate = widen(v); });
}

float SavrinStateData::getFlutterRate() const
{
    return static_cast<float>(first().flutterRate);
}

void SavrinStateData::setNoiseMod(float v)
{
    randomDepth = v;
    const double depth = 0.1 * widen(v * amount);
    forEachChannel([depth](SavrinChannel& c) { c.driftDepth = depth; });
}

float SavrinStateData::getNoiseMod() const
{
    return randomDepth;
}

void SavrinStateData::setNoiseRate(float v)
{
    forEachChannel([v](SavrinChannel& c) { c.driftRate = widen(v); });
}

float SavrinStateData::getNoiseRate() const
{
    return static_cast<float>(first().driftRate);
}

void SavrinStateData::setInputGain(float v)
{
    const double gain = widen(dbToGain(v));
    forEachChannel([gain](SavrinChannel& c) { c.inputGain = gain; });
}

float SavrinStateData::getInputGain() const
{
    return gainToDb(static_cast<float>(first().inputGain));
}

void SavrinStateData::setApplyPlayheadFilter(bool v)
{
    if (v == getApplyPlayheadFilter())
        return; // switching the head on or off clears its filters
    forEachChannel(
        [v](SavrinChannel& c)
        {
            c.playbackHead.setEnabled(v);
            if (v && c.feedbackCompensationEnabled)
                c.updateFeedbackCompensation();
            else
                c.feedbackCompensation = 1.0f;
        });
}

bool SavrinStateData::getApplyPlayheadFilter() const
{
    return first().playbackHead.isEnabled();
}

std::uint64_t SavrinStateData::setNoiseReductionEncoder(int v)
{
    if (v == storedEncoderType)
        return 0; // choosing a type clears its encoder
    const bool linked = nrLink;
    forEachChannel(
        [v, linked](SavrinChannel& c)
        {
            c.setNoiseReductionEncoder(v);
            if (linked)
                c.setNoiseReductionDecoder(v);
        });
    storedEncoderType = v;
    if (!linked)
        return 0;
    storedDecoderType = v;
    return notifyDecoder;
}

int SavrinStateData::getNoiseReductionEncoder() const
{
    return static_cast<int>(first().encoderType);
}

void SavrinStateData::setNoiseReductionDecoder(int v)
{
    if (v == storedDecoderType)
        return; // choosing a type clears its decoder
    forEachChannel([v](SavrinChannel& c) { c.setNoiseReductionDecoder(v); });
    storedDecoderType = v;
}

int SavrinStateData::getNoiseReductionDecoder() const
{
    return static_cast<int>(first().decoderType);
}

void SavrinStateData::setApplyRecordHead(bool v)
{
    if (v == getApplyRecordHead())
        return; // switching the stage clears its running state
    forEachChannel([v](SavrinChannel& c) { c.recordStage.setEnabled(v); });
}

bool SavrinStateData::getApplyRecordHead() const
{
    return first().recordStage.isEnabled();
}

void SavrinStateData::setApplyTransport(bool v)
{
    forEachChannel([v](SavrinChannel& c) { c.transportEnabled = v; });
}

bool SavrinStateData::getApplyTransport() const
{
    return first().transportEnabled;
}

std::uint64_t SavrinStateData::setNrLink(bool v)
{
    if (v == nrLink)
        return 0; // linking copies the encoder type to the decoder, which clears it
    nrLink = v;
    if (!v)
        return 0;
    setNoiseReductionDecoder(static_cast<int>(first().encoderType));
    return notifyDecoder;
}

bool SavrinStateData::getNrLink() const
{
    return nrLink;
}

void SavrinStateData::setDrive(float v)
{
    driveDb = v;
    applyDrive();
}

float SavrinStateData::getDrive() const
{
    return driveDb;
}

void SavrinStateData::setNoiseSync(bool v)
{
    if (v == noiseSync)
        return; // the generators are seeded afresh only when the switch changes
    noiseSync = v;
    if (!v)
    {
        seedInStep();
        return;
    }
    forEachChannel(
        [](SavrinChannel& c)
        {
            const auto r1 = static_cast<std::int32_t>(zeq::rand());
            const auto r2 = static_cast<std::int32_t>(zeq::rand());
            c.driftStateA = r1 ^ r2;
            c.driftStateB = (r1 ^ r2) + r2;
        });
}

bool SavrinStateData::getNoiseSync() const
{
    return noiseSync;
}

void SavrinStateData::setSpeakerMix(float v)
{
    speakerMix = v;
}

float SavrinStateData::getSpeakerMix() const
{
    return speakerMix;
}

void SavrinStateData::setSampleGain(float v)
{
    textureGain = dbToGain(v);
}

float SavrinStateData::getSampleGain() const
{
    return gainToDb(textureGain);
}

void SavrinStateData::setSampleMode(int v)
{
    postTape = v != 0;
}

int SavrinStateData::getSampleMode() const
{
    return postTape ? 1 : 0;
}

void SavrinStateData::setCutoff(float v)
{
    cutoff = v;
}

float SavrinStateData::getCutoff() const
{
    return cutoff;
}

void SavrinStateData::setDegradeDepth(float v)
{
    degradeDepth = v;
    const double depth = widen(v * amount);
    forEachChannel([depth](SavrinChannel& c) { c.dropoutDepth = depth; });
}

float SavrinStateData::getDegradeDepth() const
{
    return degradeDepth;
}

void SavrinStateData::setDegradeRate(float v)
{
    // A new rate restarts the dropout timing; the refresh's rewrite of the rate in force is
    // stored without a restart.
    const double rate = first().dropoutRate;
    const bool restart = std::fabs(static_cast<double>(v) - rate) > 1e-6 * std::fabs(rate);
    forEachChannel(
        [v, restart](SavrinChannel& c)
        {
            c.dropoutRate = widen(v);
            if (restart)
                c.restartDropouts();
        });
}

float SavrinStateData::getDegradeRate() const
{
    return static_cast<float>(first().dropoutRate);
}

void SavrinStateData::setApplyNoiseGate(bool v)
{
    if (v == getApplyNoiseGate())
        return; // switching the gate clears the stage's running state
    forEachChannel([v](SavrinChannel& c) { c.recordStage.setNoiseGate(v); });
}

bool SavrinStateData::getApplyNoiseGate() const
{
    return first().recordStage.getNoiseGate();
}

void SavrinStateData::setApplyGate(bool v)
{
    if (v == applyGate)
        return; // a texture before the tape changes what the tape's filters hold
    applyGate = v;
    if (!postTape)
        forEachChannel([](SavrinChannel& c) { c.clearFilterStates(); });
}

bool SavrinStateData::getApplyGate() const
{
    return applyGate;
}

std::uint64_t SavrinStateData::setApplyCompander(bool v)
{
    // Switching on sets the stored types, which clears their sections: only when it was off.
    // Switching off only bypasses, whatever the types in force.
    if (v && applyCompander)
        return 0;
    applyCompander = v;
    const int encoder = storedEncoderType;
    const int decoder = storedDecoderType;
    forEachChannel(
        [v, encoder, decoder](SavrinChannel& c)
        {
            if (v)
            {
                c.setNoiseReductionEncoder(encoder);
                c.setNoiseReductionDecoder(decoder);
            }
            else
            {
                c.encoderType = NoiseReductionType::None;
                c.decoderType = NoiseReductionType::None;
            }
        });
    return notifyEncoder | notifyDecoder;
}

bool SavrinStateData::getApplyCompander() const
{
    return applyCompander;
}

void SavrinStateData::setApplyTexture(bool v)
{
    if (v == applyTexture)
        return; // as for the gate
    applyTexture = v;
    if (!postTape)
        forEachChannel([](SavrinChannel& c) { c.clearFilterStates(); });
}

bool SavrinStateData::getApplyTexture() const
{
    return applyTexture;
}

void SavrinStateData::setApplySpeaker(bool v)
{
    applySpeaker = v;
}

bool SavrinStateData::getApplySpeaker() const
{
    return applySpeaker;
}

void SavrinStateData::setSpeakerGain(float v)
{
    speakerGain = dbToGain(v);
}

float SavrinStateData::getSpeakerGain() const
{
    return gainToDb(speakerGain);
}

void SavrinStateData::setApplyLowLatency(bool v)
{
    if (v == lowLatency)
        return; // the read heads move only when the mode changes
    lowLatency = v;
    baseDelay = v ? SavrinChannel::lowLatency : SavrinChannel::latency;
    const double delay = widen(baseDelay);
    forEachChannel([delay](SavrinChannel& c) { c.readHeads[0].setTarget(delay); });
}

bool SavrinStateData::getApplyLowLatency() const
{
    return lowLatency;
}

void SavrinStateData::setAmount(float v)
{
    amount = v;
    applyHardness();
    applyHysteresis();
    setDegradeDepth(degradeDepth);
    applyNoiseGain();
    applySpacing();
    applyThickness();
    applyAzimuth();
    applyTrackWidthRatio();
    setWowMod(wowDepth);
    setFlutterMod(flutterDepth);
    setNoiseMod(randomDepth);
    applyDrive();
}

float SavrinStateData::getAmount() const
{
    return amount;
}

} // namespace zeq
