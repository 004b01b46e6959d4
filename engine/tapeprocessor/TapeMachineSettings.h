#pragma once

#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeParameterTable.h"
#include "engine/tapeprocessor/TapeProcessorData.h"
#include "utils/vector/DspMath.h"

#include <cmath>
#include <cstdint>

namespace zeq
{

// The tape settings every tape processor exposes, written into every tape machine of its render
// data alike and read back from its primary machine. Derived (a TapeProcessorData) provides
//   template <class F> void forEachMachine(F&& f): f(machine) for every machine of every channel;
//   const Machine& primaryMachine() const: the machine the getters read;
//   static constexpr double wowDepthScale: the wow depth of the full "WowMod" value;
//   static constexpr TapeRowMask encoderRow, decoderRow: its noise-reduction rows, announced when
//       a setter changes the other's value.
// The setters follow the setter rule of TapeProcessorData: nothing is cleared, restarted or
// reseeded for a value already in force.
template <class Derived, class Machine> class TapeMachineSettings
{
public:
    void setMagneticHardness(float v)
    {
        const double hardness = TapeRecordStage::hardnessFor(v);
        self().forEachMachine(
            [hardness](Machine& m)
            {
                m.recordStage.setHardness(hardness);
                m.updateDriveCompensation();
            });
    }
    float getMagneticHardness() const
    {
        return static_cast<float>((primary().recordStage.getHardness() - 5.0) * -0.25);
    }

    void setHysteresis(float v)
    {
        const double resistance = TapeRecordStage::resistanceFor(v);
        self().forEachMachine(
            [resistance](Machine& m)
            {
                m.recordStage.setResistance(resistance);
                m.updateDriveCompensation();
            });
    }
    float getHysteresis() const
    {
        return static_cast<float>(std::log10(primary().recordStage.getResistance() * 0.01) / 3.0);
    }

    void setNoiseGain(float v)
    {
        const double gain = widen(dbToGain(v));
        self().forEachMachine([gain](Machine& m) { m.noiseGain = gain; });
    }
    float getNoiseGain() const { return gainToDb(static_cast<float>(primary().noiseGain)); }

    void setSpacing(float v)
    {
        const double spacing = widen(static_cast<float>(1e-5 * std::pow(10.0, widen(v))));
        forEachHead([spacing](TapePlaybackHead& h) { h.setSpacing(spacing); });
    }
    float getSpacing() const
    {
        return static_cast<float>(std::log10(primary().playbackHead.getSpacing() / 1e-5));
    }

    void setThickness(float v)
    {
        const double thickness = widen(static_cast<float>(5e-6 * std::pow(10.0, widen(v))));
        forEachHead([thickness](TapePlaybackHead& h) { h.setThickness(thickness); });
    }
    float getThickness() const
    {
        return static_cast<float>(std::log10(primary().playbackHead.getThickness() / 5e-6));
    }

    void setAzimuth(float v)
    {
        const double azimuth = widen(static_cast<float>(1e-4 + 9e-4 * widen(v)));
        forEachHead([azimuth](TapePlaybackHead& h) { h.setAzimuth(azimuth); });
    }
    float getAzimuth() const
    {
        return static_cast<float>((primary().playbackHead.getAzimuth() - 1e-4) / 9e-4);
    }

    void setTrackWidthRatio(float v)
    {
        const double ratio = widen(static_cast<float>(1.1 + 0.9 * widen(v)));
        forEachHead([ratio](TapePlaybackHead& h) { h.setWidthRatio(ratio); });
    }
    float getTrackWidthRatio() const
    {
        return static_cast<float>((primary().playbackHead.getWidthRatio() - 1.1) / 0.9);
    }

    // The tape speed scales every read head's distance, so head times stay what they are.
    void setSpeed(float v)
    {
        const double speed = widen(static_cast<float>(0.1 * std::pow(10.0, widen(v))));
        self().forEachMachine(
            [speed](Machine& m)
            {
                m.speed = speed;
                for (TapeReadHead& head : m.readHeads)
                    head.setSpeed(speed);
                setHeadQuantity(m, [speed](TapePlaybackHead& h) { h.setSpeed(speed); });
            });
    }
    float getSpeed() const { return static_cast<float>(std::log10(primary().speed / 0.1)); }

    void setWowMod(float v)
    {
        const double depth = Derived::wowDepthScale * widen(v);
        self().forEachMachine([depth](Machine& m) { m.wowDepth = depth; });
    }
    float getWowMod() const { return static_cast<float>(primary().wowDepth / Derived::wowDepthScale); }

    void setWowRate(float v)
    {
        self().forEachMachine([v](Machine& m) { m.wowRate = widen(v); });
    }
    float getWowRate() const { return static_cast<float>(primary().wowRate); }

    void setFlutterMod(float v)
    {
        const double depth = 0.05 * widen(v);
        self().forEachMachine([depth](Machine& m) { m.flutterDepth = depth; });
    }
    float getFlutterMod() const { return static_cast<float>(primary().flutterDepth / 0.05); }

    void setFlutterRate(float v)
    {
        self().forEachMachine([v](Machine& m) { m.flutterRate = widen(v); });
    }
    float getFlutterRate() const { return static_cast<float>(primary().flutterRate); }

    void setNoiseMod(float v)
    {
        const double depth = 0.1 * widen(v);
        self().forEachMachine([depth](Machine& m) { m.driftDepth = depth; });
    }
    float getNoiseMod() const { return static_cast<float>(primary().driftDepth / 0.1); }

    void setNoiseRate(float v)
    {
        self().forEachMachine([v](Machine& m) { m.driftRate = widen(v); });
    }
    float getNoiseRate() const { return static_cast<float>(primary().driftRate); }

    void setFeedback(float v)
    {
        self().forEachMachine([v](Machine& m) { m.feedback = widen(v); });
    }
    float getFeedback() const { return static_cast<float>(primary().feedback); }

    void setInputGain(float v)
    {
        const double gain = widen(dbToGain(v));
        self().forEachMachine([gain](Machine& m) { m.inputGain = gain; });
    }
    float getInputGain() const { return gainToDb(static_cast<float>(primary().inputGain)); }

    void setApplyPlayheadFilter(bool v)
    {
        if (v == getApplyPlayheadFilter())
            return; // switching the head on or off clears its filters
        self().forEachMachine(
            [v](Machine& m)
            {
                m.playbackHead.setEnabled(v);
                if (v && m.feedbackCompensationEnabled)
                    m.updateFeedbackCompensation();
                else
                    m.feedbackCompensation = 1.0f;
            });
    }
    bool getApplyPlayheadFilter() const { return primary().playbackHead.isEnabled(); }

    TapeRowMask setNoiseReductionEncoder(int v)
    {
        Derived& d = self();
        if (v == d.storedEncoderType)
            return 0; // choosing a type clears its encoder
        const bool linked = d.nrLink;
        d.forEachMachine(
            [v, linked](Machine& m)
            {
                m.setNoiseReductionEncoder(v);
                if (linked)
                    m.setNoiseReductionDecoder(v);
            });
        d.storedEncoderType = v;
        if (!linked)
            return 0;
        d.storedDecoderType = v;
        return Derived::decoderRow;
    }
    int getNoiseReductionEncoder() const { return static_cast<int>(primary().encoderType); }

    void setNoiseReductionDecoder(int v)
    {
        Derived& d = self();
        if (v == d.storedDecoderType)
            return; // choosing a type clears its decoder
        d.forEachMachine([v](Machine& m) { m.setNoiseReductionDecoder(v); });
        d.storedDecoderType = v;
    }
    int getNoiseReductionDecoder() const { return static_cast<int>(primary().decoderType); }

    void setApplyRecordHead(bool v)
    {
        if (v == getApplyRecordHead())
            return; // switching the stage clears its running state
        self().forEachMachine([v](Machine& m) { m.recordStage.setEnabled(v); });
    }
    bool getApplyRecordHead() const { return primary().recordStage.isEnabled(); }

    void setApplyTransport(bool v)
    {
        self().forEachMachine([v](Machine& m) { m.transportEnabled = v; });
    }
    bool getApplyTransport() const { return primary().transportEnabled; }

    void setDrive(float v)
    {
        const double drive = widen(dbToGain(v));
        self().forEachMachine(
            [drive](Machine& m)
            {
                m.drive = drive;
                m.updateDriveCompensation();
            });
    }
    float getDrive() const { return gainToDb(static_cast<float>(primary().drive)); }

    // On: every machine's drift generator seeded from two draws (0..32767 each) so that the
    // channels wander apart; the dropout generator keeps running. Off: the fixed seeds, the same
    // for every channel, and the dropout timing restarted.
    template <class Draw> void setNoiseSync(bool v, Draw&& draw)
    {
        Derived& d = self();
        if (v == d.noiseSync)
            return; // the generators are seeded afresh only when the switch changes
        d.noiseSync = v;
        if (!v)
        {
            seedInStep();
            return;
        }
        d.forEachMachine(
            [&draw](Machine& m)
            {
                const auto r1 = static_cast<std::int32_t>(draw());
                const auto r2 = static_cast<std::int32_t>(draw());
                m.driftStateA = r1 ^ r2;
                m.driftStateB = (r1 ^ r2) + r2;
                m.driftTarget = widen(static_cast<float>(static_cast<double>(r2) / 4294967296.0));
            });
    }
    bool getNoiseSync() const { return self().noiseSync; }

    TapeRowMask setNrLink(bool v)
    {
        Derived& d = self();
        if (v == d.nrLink)
            return 0; // linking copies the encoder type to the decoder, which clears it
        d.nrLink = v;
        if (!v)
            return 0;
        setNoiseReductionDecoder(static_cast<int>(primary().encoderType));
        return Derived::decoderRow;
    }
    bool getNrLink() const { return self().nrLink; }

    void setDegradeDepth(float v)
    {
        self().forEachMachine([v](Machine& m) { m.dropoutDepth = widen(v); });
    }
    float getDegradeDepth() const { return static_cast<float>(primary().dropoutDepth); }

    void setDegradeRate(float v)
    {
        // A new rate restarts the dropout timing; the refresh's rewrite of the rate in force, which
        // may come back through the mapping a few ulps off, is stored without a restart.
        const double rate = primary().dropoutRate;
        const bool restart = std::fabs(static_cast<double>(v) - rate) > 1e-6 * std::fabs(rate);
        self().forEachMachine(
            [v, restart](Machine& m)
            {
                m.dropoutRate = widen(v);
                if (restart)
                    m.restartDropouts();
            });
    }
    float getDegradeRate() const { return static_cast<float>(primary().dropoutRate); }

    void setApplyNoiseGate(bool v)
    {
        if (v == getApplyNoiseGate())
            return; // switching the gate clears the stage's running state
        self().forEachMachine([v](Machine& m) { m.recordStage.setNoiseGate(v); });
    }
    bool getApplyNoiseGate() const { return primary().recordStage.getNoiseGate(); }

    TapeRowMask setApplyCompander(bool v)
    {
        // Switching on sets the stored types, which clears their sections: only when it was off.
        // Switching off only bypasses, whatever the types in force.
        Derived& d = self();
        if (v && d.applyCompander)
            return 0;
        d.applyCompander = v;
        const int encoder = d.storedEncoderType;
        const int decoder = d.storedDecoderType;
        d.forEachMachine(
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
        return Derived::encoderRow | Derived::decoderRow;
    }
    bool getApplyCompander() const { return self().applyCompander; }

    void setApplyFeedbackCompensation(bool v)
    {
        self().forEachMachine(
            [v](Machine& m)
            {
                m.feedbackCompensationEnabled = v;
                if (v && m.playbackHead.isEnabled())
                    m.updateFeedbackCompensation();
                else
                    m.feedbackCompensation = 1.0f;
            });
    }
    bool getApplyFeedbackCompensation() const { return primary().feedbackCompensationEnabled; }

    // The fixed generator seeds in every machine and the dropout timing restarted, so that all
    // channels carry the same modulation.
    void seedInStep()
    {
        self().forEachMachine(
            [](Machine& m)
            {
                m.seedGenerators();
                m.restartDropouts();
            });
    }

protected:
    static constexpr double widen(float v) noexcept { return static_cast<double>(v); }

private:
    Derived& self() noexcept { return static_cast<Derived&>(*this); }
    const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
    const Machine& primary() const { return self().primaryMachine(); }

    // A playback-head quantity, then the feedback compensation that follows the head's response.
    template <typename Apply> static void setHeadQuantity(Machine& m, Apply&& apply)
    {
        apply(m.playbackHead);
        if (m.feedbackCompensationEnabled)
            m.updateFeedbackCompensation();
    }
    template <typename Apply> void forEachHead(Apply apply)
    {
        self().forEachMachine([&apply](Machine& m) { setHeadQuantity(m, apply); });
    }
};

} // namespace zeq
