#pragma once

#include "engine/tape/TapeMachine.h"
#include "engine/tape/TapeRecordStage.h"
#include "engine/tapeprocessor/TapeParameterTable.h"
#include "engine/tapeprocessor/TapeProcessorData.h"
#include "utils/platform/Random.h"
#include "utils/vector/DspMath.h"

#include <cmath>
#include <cstdint>

namespace zeq
{

// The rows of a processor's table whose changed signals the shared setters ask for.
struct TapeSettingRows
{
    TapeRowMask encoder = 0;
    TapeRowMask decoder = 0;
    TapeRowMask wowMod = 0;
};

// The settings every tape processor applies alike to all its machines: the record stage, the
// playback head, the transport, the noise reduction and the compander, the dropouts, input gain,
// drive and feedback. Setters write every machine; getters read the first one.
//
// Derived provides
//   template <class F> void forEachMachine(F&& f): f(machine) for every machine of every channel;
//   const Machine& firstMachine() const: the machine the getters read (it always exists);
//   static constexpr TapeSettingRows settingRows: its rows for the announcements;
// and may provide
//   static constexpr double wowDepthScale: the wow depth of the full "WowMod" value (0.3 if not).
template <class Derived, class Machine> class TapeMachineSettings : public TapeProcessorData
{
public:
    using TapeProcessorData::TapeProcessorData;

    void setMagneticHardness(float v)
    {
        machines(
            [hardness = TapeRecordStage::hardnessFor(v)](Machine& m)
            {
                m.recordStage.setHardness(hardness);
                m.updateDriveCompensation();
            });
    }
    float getMagneticHardness() const
    {
        return static_cast<float>((first().recordStage.getHardness() - 5.0) * -0.25);
    }

    void setHysteresis(float v)
    {
        machines(
            [resistance = TapeRecordStage::resistanceFor(v)](Machine& m)
            {
                m.recordStage.setResistance(resistance);
                m.updateDriveCompensation();
            });
    }
    float getHysteresis() const
    {
        return static_cast<float>(std::log10(first().recordStage.getResistance() * 0.01) / 3.0);
    }

    void setNoiseGain(float v)
    {
        machines([gain = widen(dbToGain(v))](Machine& m) { m.noiseGain = gain; });
    }
    float getNoiseGain() const { return gainToDb(static_cast<float>(first().noiseGain)); }

    void setSpacing(float v)
    {
        const double spacing = widen(static_cast<float>(1e-5 * std::pow(10.0, widen(v))));
        headQuantity([spacing](TapePlaybackHead& h) { h.setSpacing(spacing); });
    }
    float getSpacing() const
    {
        return static_cast<float>(std::log10(first().playbackHead.getSpacing() / 1e-5));
    }

    void setThickness(float v)
    {
        const double thickness = widen(static_cast<float>(5e-6 * std::pow(10.0, widen(v))));
        headQuantity([thickness](TapePlaybackHead& h) { h.setThickness(thickness); });
    }
    float getThickness() const
    {
        return static_cast<float>(std::log10(first().playbackHead.getThickness() / 5e-6));
    }

    void setAzimuth(float v)
    {
        const double azimuth = widen(static_cast<float>(1e-4 + 9e-4 * widen(v)));
        headQuantity([azimuth](TapePlaybackHead& h) { h.setAzimuth(azimuth); });
    }
    float getAzimuth() const { return static_cast<float>((first().playbackHead.getAzimuth() - 1e-4) / 9e-4); }

    void setTrackWidthRatio(float v)
    {
        const double ratio = widen(static_cast<float>(1.1 + 0.9 * widen(v)));
        headQuantity([ratio](TapePlaybackHead& h) { h.setWidthRatio(ratio); });
    }
    float getTrackWidthRatio() const
    {
        return static_cast<float>((first().playbackHead.getWidthRatio() - 1.1) / 0.9);
    }

    // The travel, every read head's scale and the playback head follow the tape speed.
    void setSpeed(float v)
    {
        const double speed = widen(static_cast<float>(0.1 * std::pow(10.0, widen(v))));
        machines(
            [speed](Machine& m)
            {
                m.speed = speed;
                for (TapeReadHead& head : m.readHeads)
                    head.setSpeed(speed);
                m.setPlaybackSpeed(speed);
                if (m.feedbackCompensationEnabled)
                    m.updateFeedbackCompensation();
            });
    }
    float getSpeed() const { return static_cast<float>(std::log10(first().speed / 0.1)); }

    void setWowMod(float v)
    {
        machines([depth = wowScale() * widen(v)](Machine& m) { m.wowDepth = depth; });
    }
    float getWowMod() const { return static_cast<float>(first().wowDepth / wowScale()); }

    TapeRowMask setWowRate(float v)
    {
        machines([v](Machine& m) { m.wowRate = widen(v); });
        return Derived::settingRows.wowMod; // the depth text shows the rate
    }
    float getWowRate() const { return static_cast<float>(first().wowRate); }

    void setFlutterMod(float v)
    {
        machines([depth = 0.05 * widen(v)](Machine& m) { m.flutterDepth = depth; });
    }
    float getFlutterMod() const { return static_cast<float>(first().flutterDepth / 0.05); }

    void setFlutterRate(float v)
    {
        machines([v](Machine& m) { m.flutterRate = widen(v); });
    }
    float getFlutterRate() const { return static_cast<float>(first().flutterRate); }

    void setNoiseMod(float v)
    {
        machines([depth = 0.1 * widen(v)](Machine& m) { m.driftDepth = depth; });
    }
    float getNoiseMod() const { return static_cast<float>(first().driftDepth / 0.1); }

    void setNoiseRate(float v)
    {
        machines([v](Machine& m) { m.driftRate = widen(v); });
    }
    float getNoiseRate() const { return static_cast<float>(first().driftRate); }

    void setFeedback(float v)
    {
        machines([v](Machine& m) { m.feedback = widen(v); });
    }
    float getFeedback() const { return static_cast<float>(first().feedback); }

    void setInputGain(float v)
    {
        machines([gain = widen(dbToGain(v))](Machine& m) { m.inputGain = gain; });
    }
    float getInputGain() const { return gainToDb(static_cast<float>(first().inputGain)); }

    void setApplyPlayheadFilter(bool v)
    {
        if (v == getApplyPlayheadFilter())
            return; // switching the head on or off clears its filters
        machines(
            [v](Machine& m)
            {
                m.playbackHead.setEnabled(v);
                if (v && m.feedbackCompensationEnabled)
                    m.updateFeedbackCompensation();
                else
                    m.feedbackCompensation = 1.0f;
            });
    }
    bool getApplyPlayheadFilter() const { return first().playbackHead.isEnabled(); }

    TapeRowMask setNoiseReductionEncoder(int v)
    {
        if (v == storedEncoderType)
            return 0; // choosing a type clears its encoder
        const bool linked = nrLink;
        machines(
            [v, linked](Machine& m)
            {
                m.setNoiseReductionEncoder(v);
                if (linked)
                    m.setNoiseReductionDecoder(v);
            });
        storedEncoderType = v;
        if (!linked)
            return 0;
        storedDecoderType = v;
        return Derived::settingRows.decoder;
    }
    int getNoiseReductionEncoder() const { return static_cast<int>(first().encoderType); }

    void setNoiseReductionDecoder(int v)
    {
        if (v == storedDecoderType)
            return; // choosing a type clears its decoder
        machines([v](Machine& m) { m.setNoiseReductionDecoder(v); });
        storedDecoderType = v;
    }
    int getNoiseReductionDecoder() const { return static_cast<int>(first().decoderType); }

    void setApplyRecordHead(bool v)
    {
        if (v == getApplyRecordHead())
            return; // switching the stage clears its running state
        machines([v](Machine& m) { m.recordStage.setEnabled(v); });
    }
    bool getApplyRecordHead() const { return first().recordStage.isEnabled(); }

    void setApplyTransport(bool v)
    {
        machines([v](Machine& m) { m.transportEnabled = v; });
    }
    bool getApplyTransport() const { return first().transportEnabled; }

    void setDrive(float v)
    {
        machines(
            [drive = widen(dbToGain(v))](Machine& m)
            {
                m.drive = drive;
                m.updateDriveCompensation();
            });
    }
    float getDrive() const { return gainToDb(static_cast<float>(first().drive)); }

    void setNoiseSync(bool v)
    {
        setNoiseSyncWith(v, [] { return zeq::rand(); });
    }

    // The same with the draws (0..32767 each) from a generator of the caller's.
    template <class Draw> void setNoiseSyncWith(bool v, Draw&& draw)
    {
        if (v == noiseSync)
            return; // the generators are seeded afresh only when the switch changes
        noiseSync = v;
        if (!v)
        {
            seedInStep();
            return;
        }
        // Every machine's drift generator seeded from two draws, its draw the first target; the
        // dropout generator keeps running.
        machines(
            [&draw](Machine& m)
            {
                const auto r1 = static_cast<std::int32_t>(draw());
                const auto r2 = static_cast<std::int32_t>(draw());
                m.driftStateA = r1 ^ r2;
                m.driftStateB = (r1 ^ r2) + r2;
                m.driftTarget = widen(static_cast<float>(static_cast<double>(r2) / 4294967296.0));
            });
    }
    bool getNoiseSync() const { return noiseSync; }

    TapeRowMask setNrLink(bool v)
    {
        if (v == nrLink)
            return 0; // linking copies the encoder type to the decoder, which clears it
        nrLink = v;
        if (!v)
            return 0;
        setNoiseReductionDecoder(static_cast<int>(first().encoderType));
        return Derived::settingRows.decoder;
    }
    bool getNrLink() const { return nrLink; }

    void setDegradeDepth(float v)
    {
        machines([v](Machine& m) { m.dropoutDepth = widen(v); });
    }
    float getDegradeDepth() const { return static_cast<float>(first().dropoutDepth); }

    void setDegradeRate(float v)
    {
        // A new rate restarts the dropout timing; the refresh's rewrite of the rate in force,
        // which may come back through the mapping a few ulps off, is stored without a restart.
        const double rate = first().dropoutRate;
        const bool restart = std::fabs(static_cast<double>(v) - rate) > 1e-6 * std::fabs(rate);
        machines(
            [v, restart](Machine& m)
            {
                m.dropoutRate = widen(v);
                if (restart)
                    m.restartDropouts();
            });
    }
    float getDegradeRate() const { return static_cast<float>(first().dropoutRate); }

    void setApplyNoiseGate(bool v)
    {
        if (v == getApplyNoiseGate())
            return; // switching the gate clears the stage's running state
        machines([v](Machine& m) { m.recordStage.setNoiseGate(v); });
    }
    bool getApplyNoiseGate() const { return first().recordStage.getNoiseGate(); }

    TapeRowMask setApplyCompander(bool v)
    {
        // Switching on sets the stored types, which clears their sections: only when it was off.
        // Switching off only bypasses, whatever the types in force.
        if (v && applyCompander)
            return 0;
        applyCompander = v;
        const int encoder = storedEncoderType;
        const int decoder = storedDecoderType;
        machines(
            [v, encoder, decoder](Machine& m)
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
        return Derived::settingRows.encoder | Derived::settingRows.decoder;
    }
    bool getApplyCompander() const { return applyCompander; }

    void setApplyFeedbackCompensation(bool v)
    {
        machines(
            [v](Machine& m)
            {
                m.feedbackCompensationEnabled = v;
                if (v && m.playbackHead.isEnabled())
                    m.updateFeedbackCompensation();
                else
                    m.feedbackCompensation = 1.0f;
            });
    }
    bool getApplyFeedbackCompensation() const { return first().feedbackCompensationEnabled; }

protected:
    TapeMachineSettings(const TapeMachineSettings&) = default;
    TapeMachineSettings(const TapeMachineSettings& other, ScratchArena* arena) : TapeProcessorData(other, arena) {}

    static constexpr double widen(float v) noexcept { return static_cast<double>(v); }

    // The fixed generator seeds and a restarted dropout schedule on every machine, so that
    // channels and resets sound alike.
    void seedInStep()
    {
        machines(
            [](Machine& m)
            {
                m.seedGenerators();
                m.restartDropouts();
            });
    }

private:
    static constexpr double wowScale() noexcept
    {
        if constexpr (requires { Derived::wowDepthScale; })
            return Derived::wowDepthScale;
        else
            return 0.3;
    }

    template <class F> void machines(F&& f) { static_cast<Derived&>(*this).forEachMachine(f); }
    const Machine& first() const { return static_cast<const Derived&>(*this).firstMachine(); }

    template <class Apply> void headQuantity(Apply&& apply)
    {
        machines(
            [&apply](Machine& m)
            {
                apply(m.playbackHead);
                if (m.feedbackCompensationEnabled)
                    m.updateFeedbackCompensation();
            });
    }
};

} // namespace zeq
