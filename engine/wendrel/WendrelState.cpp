#include "engine/wendrel/WendrelState.h"

#include "engine/parameters/TempoSync.h"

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

} // namespace

// ----- channel -------------------------------------------------------------------------------------

WendrelChannel::WendrelChannel()
{
    for (FlangerTapeMachine* machine : {&reference, &flanged})
    {
        machine->feedback = 0.0;
        machine->feedbackHead = 1;
        machine->readHeads[1].setDelay(widen(0.016f));
        machine->readHeads[0].setDelay(widen(WendrelStateData::normalBaseDelay));
        machine->wowRate = widen(0.1f);
    }
}

void WendrelChannel::prepare(double sampleRate)
{
    reference.prepare(sampleRate);
    flanged.prepare(sampleRate);
    for (FlangerTapeMachine* machine : {&reference, &flanged})
    {
        machine->bufferLength = static_cast<std::uint64_t>(2.0 * sampleRate);
        machine->resizeBuffers();
        machine->reset();
    }
}

void WendrelChannel::reset()
{
    reference.reset();
    flanged.reset();
}

// ----- state ---------------------------------------------------------------------------------------

WendrelStateData::WendrelStateData() : TapeProcessorData(dbToGain(-1.0f), normalBaseDelay), channels(1) {}

WendrelStateData::WendrelStateData(const WendrelStateData& other)
    : TapeProcessorData(other), channels(other.channels), lfoRateValue(other.lfoRateValue)
{
}

void WendrelStateData::prepareChannels(double sampleRate, int blockSize, std::size_t channelCount)
{
    // The getters read the first record, so even a bus without channels keeps one.
    const std::size_t n = std::max<std::size_t>(channelCount, 1);
    // Records added for a wider bus take the first record's settings, so that every channel
    // keeps sounding alike; prepare below clears what they carried over.
    if (channels.empty())
        channels.resize(1);
    if (n < channels.size())
        channels.resize(n);
    while (channels.size() < n)
        channels.push_back(channels.front());
    for (WendrelChannel& channel : channels)
        channel.prepare(sampleRate);
    prepareDryPath(sampleRate, blockSize, n, normalBaseDelay);
}

void WendrelStateData::resetChannels()
{
    for (WendrelChannel& channel : channels)
        channel.reset();
    seedInStep();
    clearDryPath();
}

bool WendrelStateData::isReady() const noexcept
{
    if (channels.empty() || dryDelays.size() < channels.size())
        return false;
    for (const WendrelChannel& channel : channels)
        if (channel.reference.bufferLength == 0 || channel.flanged.bufferLength == 0 ||
            channel.reference.speedRing[0].empty() || channel.flanged.speedRing[0].empty())
            return false;
    return true;
}

void WendrelStateData::seedInStep()
{
    forEachMachine(
        [](FlangerTapeMachine& m)
        {
            m.seedGenerators();
            m.restartDropouts();
        });
}

// ----- setters and getters -------------------------------------------------------------------------

void WendrelStateData::setFade(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.fadeWidth = widen(v); });
}

float WendrelStateData::getFade() const
{
    return static_cast<float>(firstReference().fadeWidth);
}

void WendrelStateData::setMaxRelativeDelay(float v)
{
    const double depth = lowLatency && v >= lowLatencyMaxDepth ? widen(lowLatencyMaxDepth) : widen(v);
    for (WendrelChannel& channel : channels)
        channel.flanged.flangeDepth = depth;
}

float WendrelStateData::getMaxRelativeDelay() const
{
    return static_cast<float>(firstFlanged().flangeDepth);
}

void WendrelStateData::setRelativeDelay(float v)
{
    const double position = (widen(v) + 1.0) / 2.0;
    forEachMachine([position](FlangerTapeMachine& m) { m.relativePosition = position; });
}

float WendrelStateData::getRelativeDelay() const
{
    return static_cast<float>(2.0 * firstFlanged().relativePosition - 1.0);
}

void WendrelStateData::setDelay(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.readHeads[1].setDelay(widen(v)); });
}

float WendrelStateData::getDelay() const
{
    return static_cast<float>(firstReference().readHeads[1].getDelay());
}

void WendrelStateData::setPhaseInvert(bool v)
{
    for (WendrelChannel& channel : channels)
        channel.setPhaseInvert(v);
}

bool WendrelStateData::getPhaseInvert() const
{
    return channels.front().getPhaseInvert();
}

void WendrelStateData::setMagneticHardness(float v)
{
    forEachMachine(
        [hardness = TapeRecordStage::hardnessFor(v)](FlangerTapeMachine& m)
        {
            m.recordStage.setHardness(hardness);
            m.updateDriveCompensation();
        });
}

float WendrelStateData::getMagneticHardness() const
{
    return static_cast<float>((firstReference().recordStage.getHardness() - 5.0) * -0.25);
}

void WendrelStateData::setHysteresis(float v)
{
    const double resistance = TapeRecordStage::resistanceFor(v);
    forEachMachine(
        [resistance](FlangerTapeMachine& m)
        {
            m.recordStage.setResistance(resistance);
            m.updateDriveCompensation();
        });
}

float WendrelStateData::getHysteresis() const
{
    return static_cast<float>(std::log10(firstReference().recordStage.getResistance() * 0.01) / 3.0);
}

void WendrelStateData::setNoiseGain(float v)
{
    const double gain = widen(dbToGain(v));
    forEachMachine([gain](FlangerTapeMachine& m) { m.noiseGain = gain; });
}

float WendrelStateData::getNoiseGain() const
{
    return gainToDb(static_cast<float>(firstReference().noiseGain));
}

namespace
{

template <typename Apply> void setHeadQuantity(FlangerTapeMachine& m, Apply&& apply)
{
    apply(m.playbackHead);
    if (m.feedbackCompensationEnabled)
        m.updateFeedbackCompensation();
}

} // namespace

void WendrelStateData::setSpacing(float v)
{
    const double spacing = widen(static_cast<float>(1e-5 * std::pow(10.0, widen(v))));
    forEachMachine([spacing](FlangerTapeMachine& m)
                   { setHeadQuantity(m, [spacing](TapePlaybackHead& h) { h.setSpacing(spacing); }); });
}

float WendrelStateData::getSpacing() const
{
    return static_cast<float>(std::log10(firstReference().playbackHead.getSpacing() / 1e-5));
}

void WendrelStateData::setThickness(float v)
{
    const double thickness = widen(static_cast<float>(5e-6 * std::pow(10.0, widen(v))));
    forEachMachine([thickness](FlangerTapeMachine& m)
                   { setHeadQuantity(m, [thickness](TapePlaybackHead& h) { h.setThickness(thickness); }); });
}

float WendrelStateData::getThickness() const
{
    return static_cast<float>(std::log10(firstReference().playbackHead.getThickness() / 5e-6));
}

void WendrelStateData::setAzimuth(float v)
{
    const double azimuth = widen(static_cast<float>(1e-4 + 9e-4 * widen(v)));
    forEachMachine([azimuth](FlangerTapeMachine& m)
                   { setHeadQuantity(m, [azimuth](TapePlaybackHead& h) { h.setAzimuth(azimuth); }); });
}

float WendrelStateData::getAzimuth() const
{
    return static_cast<float>((firstReference().playbackHead.getAzimuth() - 1e-4) / 9e-4);
}

void WendrelStateData::setTrackWidthRatio(float v)
{
    const double ratio = widen(static_cast<float>(1.1 + 0.9 * widen(v)));
    forEachMachine([ratio](FlangerTapeMachine& m)
                   { setHeadQuantity(m, [ratio](TapePlaybackHead& h) { h.setWidthRatio(ratio); }); });
}

float WendrelStateData::getTrackWidthRatio() const
{
    return static_cast<float>((firstReference().playbackHead.getWidthRatio() - 1.1) / 0.9);
}

void WendrelStateData::setSpeed(float v)
{
    const double speed = widen(static_cast<float>(0.1 * std::pow(10.0, widen(v))));
    forEachMachine(
        [speed](FlangerTapeMachine& m)
        {
            m.speed = speed;
            for (TapeReadHead& head : m.readHeads)
                head.setSpeed(speed);
            setHeadQuantity(m, [speed](TapePlaybackHead& h) { h.setSpeed(speed); });
        });
}

float WendrelStateData::getSpeed() const
{
    return static_cast<float>(std::log10(firstReference().speed / 0.1));
}

void WendrelStateData::setWowMod(float v)
{
    const double depth = 0.3 * widen(v);
    forEachMachine([depth](FlangerTapeMachine& m) { m.wowDepth = depth; });
}

float WendrelStateData::getWowMod() const
{
    return static_cast<float>(firstReference().wowDepth / 0.3);
}

unsigned WendrelStateData::setWowRate(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.wowRate = widen(v); });
    return NotifyWowMod; // the depth text shows the rate
}

float WendrelStateData::getWowRate() const
{
    return static_cast<float>(firstReference().wowRate);
}

void WendrelStateData::setFlutterMod(float v)
{
    const double depth = 0.05 * widen(v);
    forEachMachine([depth](FlangerTapeMachine& m) { m.flutterDepth = depth; });
}

float WendrelStateData::getFlutterMod() const
{
    return static_cast<float>(firstReference().flutterDepth / 0.05);
}

void WendrelStateData::setFlutterRate(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.flutterRate = widen(v); });
}

float WendrelStateData::getFlutterRate() const
{
    return static_cast<float>(firstReference().flutterRate);
}

void WendrelStateData::setNoiseMod(float v)
{
    const double depth = 0.1 * widen(v);
    forEachMachine([depth](FlangerTapeMachine& m) { m.driftDepth = depth; });
}

float WendrelStateData::getNoiseMod() const
{
    return static_cast<float>(firstReference().driftDepth / 0.1);
}

void WendrelStateData::setNoiseRate(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.driftRate = widen(v); });
}

float WendrelStateData::getNoiseRate() const
{
    return static_cast<float>(firstReference().driftRate);
}

void WendrelStateData::setFeedback(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.feedback = widen(v); });
}

float WendrelStateData::getFeedback() const
{
    return static_cast<float>(firstReference().feedback);
}

void WendrelStateData::setInputGain(float v)
{
    const double gain = widen(dbToGain(v));
    forEachMachine([gain](FlangerTapeMachine& m) { m.inputGain = gain; });
}

float WendrelStateData::getInputGain() const
{
    return gainToDb(static_cast<float>(firstReference().inputGain));
}

void WendrelStateData::setApplyPlayheadFilter(bool v)
{
    if (v == getApplyPlayheadFilter())
        return; // switching the head on or off clears its filters
    forEachMachine(
        [v](FlangerTapeMachine& m)
        {
            m.playbackHead.setEnabled(v);
            if (v && m.feedbackCompensationEnabled)
                m.updateFeedbackCompensation();
            else
                m.feedbackCompensation = 1.0f;
        });
}

bool WendrelStateData::getApplyPlayheadFilter() const
{
    return firstReference().playbackHead.isEnabled();
}

unsigned WendrelStateData::setNoiseReductionEncoder(int v)
{
    if (v == storedEncoderType)
        return NotifyNone; // choosing a type clears its encoder
    const bool linked = nrLink;
    forEachMachine(
        [v, linked](FlangerTapeMachine& m)
        {
            m.setNoiseReductionEncoder(v);
            if (linked)
                m.setNoiseReductionDecoder(v);
        });
    storedEncoderType = v;
    if (!linked)
        return NotifyNone;
    storedDecoderType = v;
    return NotifyDecoder;
}

int WendrelStateData::getNoiseReductionEncoder() const
{
    return static_cast<int>(firstReference().encoderType);
}

void WendrelStateData::setNoiseReductionDecoder(int v)
{
    if (v == storedDecoderType)
        return; // choosing a type clears its decoder
    forEachMachine([v](FlangerTapeMachine& m) { m.setNoiseReductionDecoder(v); });
    storedDecoderType = v;
}

int WendrelStateData::getNoiseReductionDecoder() const
{
    return static_cast<int>(firstReference().decoderType);
}

unsigned WendrelStateData::setFlangeMode(int v)
{
    if (v == getFlangeMode())
        return NotifyNone; // manual mode moves the flange to the start
    for (WendrelChannel& channel : channels)
        channel.setFlangeMode(v);
    if (v != static_cast<int>(FlangeMode::Manual))
        return NotifyNone;
    forEachMachine([](FlangerTapeMachine& m) { m.relativePosition = 0.0; });
    return NotifyRelativeDelay;
}

int WendrelStateData::getFlangeMode() const
{
    return channels.front().getFlangeMode();
}

void WendrelStateData::setLfoFreq(float v, bool synced, float tempo)
{
    lfoRateValue = v;
    float rate = synced ? tempo * oneSixtieth / v : v;
    if (!std::isfinite(rate) || rate < 0.0f) // the LFO stands still rather than run wild
        rate = 0.0f;
    forEachMachine([rate](FlangerTapeMachine& m) { m.lfoRate = rate; });
}

float WendrelStateData::getLfoFreq() const
{
    return lfoRateValue;
}

void WendrelStateData::setLfoPhase(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoPhaseOffset = v; });
}

float WendrelStateData::getLfoPhase() const
{
    return firstReference().lfoPhaseOffset;
}

void WendrelStateData::setLfoShape(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoShape = v; });
}

float WendrelStateData::getLfoShape() const
{
    return firstReference().lfoShape;
}

void WendrelStateData::setLfoSymmetry(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoSymmetry = v; });
}

float WendrelStateData::getLfoSymmetry() const
{
    return firstReference().lfoSymmetry;
}

void WendrelStateData::setLfoSwing(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.lfoSwing = v; });
}

float WendrelStateData::getLfoSwing() const
{
    return firstReference().lfoSwing;
}

void WendrelStateData::setApplyRecordHead(bool v)
{
    if (v == getApplyRecordHead())
        return; // switching the stage clears its running state
    forEachMachine([v](FlangerTapeMachine& m) { m.recordStage.setEnabled(v); });
}

bool WendrelStateData::getApplyRecordHead() const
{
    return firstReference().recordStage.isEnabled();
}

void WendrelStateData::setApplyTransport(bool v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.transportEnabled = v; });
}

bool WendrelStateData::getApplyTransport() const
{
    return firstReference().transportEnabled;
}

void WendrelStateData::setDrive(float v)
{
    const double drive = widen(dbToGain(v));
    forEachMachine(
        [drive](FlangerTapeMachine& m)
        {
            m.drive = drive;
            m.updateDriveCompensation();
        });
}

float WendrelStateData::getDrive() const
{
    return gainToDb(static_cast<float>(firstReference().drive));
}

void WendrelStateData::setNoiseSync(bool v)
{
    if (v == noiseSync)
        return; // the generators are seeded afresh only when the switch changes
    noiseSync = v;
    if (!v)
    {
        seedInStep();
        return;
    }
    // Every machine's drift generator seeded from two draws and stepped once, its draw the
    // first target; the dropout generator keeps running.
    forEachMachine(
        [](FlangerTapeMachine& m)
        {
            const auto r1 = static_cast<std::int32_t>(zeq::rand());
            const auto r2 = static_cast<std::int32_t>(zeq::rand());
            m.driftStateA = r1 ^ r2;
            m.driftStateB = (r1 ^ r2) + r2;
            m.driftTarget = widen(static_cast<float>(static_cast<double>(r2) / 4294967296.0));
        });
}

bool WendrelStateData::getNoiseSync() const
{
    return noiseSync;
}

unsigned WendrelStateData::setNrLink(bool v)
{
    if (v == nrLink)
        return NotifyNone; // linking copies the encoder type to the decoder, which clears it
    nrLink = v;
    if (!v)
        return NotifyNone;
    setNoiseReductionDecoder(static_cast<int>(firstReference().encoderType));
    return NotifyDecoder;
}

bool WendrelStateData::getNrLink() const
{
    return nrLink;
}

void WendrelStateData::setDegradeDepth(float v)
{
    forEachMachine([v](FlangerTapeMachine& m) { m.dropoutDepth = widen(v); });
}

float WendrelStateData::getDegradeDepth() const
{
    return static_cast<float>(firstReference().dropoutDepth);
}

void WendrelStateData::setDegradeRate(float v)
{
    // A new rate restarts the dropout timing; the refresh's rewrite of the rate in force, which
    // may come back through the mapping a few ulps off, is stored without a restart.
    const double rate = firstReference().dropoutRate;
    const bool restart = std::fabs(static_cast<double>(v) - rate) > 1e-6 * std::fabs(rate);
    forEachMachine(
        [v, restart](FlangerTapeMachine& m)
        {
            m.dropoutRate = widen(v);
            if (restart)
                m.restartDropouts();
        });
}

float WendrelStateData::getDegradeRate() const
{
    return static_cast<float>(firstReference().dropoutRate);
}

void WendrelStateData::setApplyNoiseGate(bool v)
{
    if (v == getApplyNoiseGate())
        return; // switching the gate clears the stage's running state
    forEachMachine([v](FlangerTapeMachine& m) { m.recordStage.setNoiseGate(v); });
}

bool WendrelStateData::getApplyNoiseGate() const
{
    return firstReference().recordStage.getNoiseGate();
}

unsigned WendrelStateData::setApplyCompander(bool v)
{
    // Switching on sets the stored types, which clears their sections: only when it was off.
    // Switching off only bypasses, whatever the types in force.
    if (v && applyCompander)
        return NotifyNone;
    applyCompander = v;
    const int encoder = storedEncoderType;
    const int decoder = storedDecoderType;
    forEachMachine(
        [v, encoder, decoder](FlangerTapeMachine& m)
        {
            if (v)
            {
                m.setNoiseReductionEncoder(encoder);
                m.setNoiseReductionDecoder(decoder);
            }
            else
            {
                // Bypassed, not reset: switching back on continues with the old filter states.
                m.encoderType = NoiseReductionType::None;
                m.decoderType = NoiseReductionType::None;
            }
        });
    return NotifyEncoder | NotifyDecoder;
}

bool WendrelStateData::getApplyCompander() const
{
    return applyCompander;
}

void WendrelStateData::setApplyFeedbackCompensation(bool v)
{
    forEachMachine(
        [v](FlangerTapeMachine& m)
        {
            m.feedbackCompensationEnabled = v;
            if (v && m.playbackHead.isEnabled())
                m.updateFeedbackCompensation();
            else
                m.feedbackCompensation = 1.0f;
        });
}

bool WendrelStateData::getApplyFeedbackCompensation() const
{
    return firstReference().feedbackCompensationEnabled;
}

unsigned WendrelStateData::setApplyLowLatency(bool v, float currentMaxRelativeDelay)
{
    if (v == lowLatency)
        return NotifyNone; // the main heads move only when the mode changes
    lowLatency = v;
    baseDelay = v ? lowLatencyBaseDelay : normalBaseDelay;
    unsigned notify = NotifyNone;
    if (v)
    {
        setMaxRelativeDelay(currentMaxRelativeDelay);
        notify = NotifyMaxRelativeDelay;
    }
    const double delay = widen(baseDelay);
    forEachMachine([delay](FlangerTapeMachine& m) { m.readHeads[0].setDelay(delay); });
    return notify;
}

bool WendrelStateData::getApplyLowLatency() const
{
    return lowLatency;
}

} // namespace zeq
