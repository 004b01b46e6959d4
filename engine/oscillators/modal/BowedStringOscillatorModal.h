#pragma once

#include "engine/dsp/banks/ModalString.h"
#include "engine/oscillators/modal/BowGesture.h"
#include "engine/synth/Oscillator.h"

#include <atomic>
#include <bit>
#include <cstdint>

namespace zeq
{

class BowedStringOscillatorModal;

// One voice: the string, the bow gesture and the voice's parameter values.
class BowedStringOscillatorModalState : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    BowedStringOscillatorModalState(const BowedStringOscillatorModalState& other) noexcept = default;
    ~BowedStringOscillatorModalState() override;

    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    // Takes the note's velocity, updates the string and starts the gesture; the string keeps
    // ringing from an earlier note.
    void trigger(RenderContext& context) override;
    // The string damps quickly from the next block and the gesture ramps down.
    void onVoiceEnd(RenderContext& context) override;

    // The string row, the modes and the gesture from the parameters, at the given tempo.
    void updateFromParameters(double tempo);

    ModalString string;
    BowGesture gesture;

    float bowForce = 0.7f;
    float bowVelocity = 0.25f;
    float bowPosition = 0.2f;
    float absorbtion = 0.5f;
    float airAbsorbtion = 0.1f;
    float decay = 1.0f;
    float velToForce = 0.0f;
    float velToVelocity = 1.0f;
    float frequency = 0.0f; // of the note, Hz
    double noteVelocity = 0.0;
    float bridgeVolume = 1.0f;
    float bowVolume = 0.0f;
    float dynamicFriction = 0.35f;
    float inharmonicity = 0.1f;
    float tensionMult = 1.0f;
    std::int32_t playingMode = 0;
    std::int32_t instrument = 2;
    std::int32_t stringNumber = 0;
    float strokeDuration = 0.2f;
    float strokeFreq = 2.0f;
    float strokePulseWidth = 0.25f;
    float strokePhaseOffset = std::bit_cast<float>(0x3E96C16Cu);
    float bouncingDamp = 0.1f;
    float manualBowPosition = 0.0f;
    float strokeAttackSlope = 1.0f;
    float strokeReleaseSlope = 1.0f;
};

// "BowedStringOscillatorModal": a bowed violin, viola or cello string as up to 250 modes, excited
// through a friction law by a bow whose force and velocity follow one of nine playing modes. The
// string's pitch follows the note; the voice is mono, copied to every channel of its bus.
class BowedStringOscillatorModal : public Oscillator
{
public:
    struct StringRow
    {
        const char* name;
        double density;  // kg/m
        double radius;   // m
        double tension;  // N
        double youngs;   // Pa
    };
    static constexpr int instrumentCount = 3;
    static constexpr int stringsPerInstrument = 4;
    // Per instrument (Violin, Viola, Cello) its strings from the highest to the lowest.
    static const StringRow& stringRow(int row);
    // The row an instrument's string plays: Instrument x 4 + (3 - StringNumber), held to the table.
    static int rowOf(int instrument, int stringNumber);
    static const char* instrumentName(int instrument);

    BowedStringOscillatorModal();
    ~BowedStringOscillatorModal() override;

    unsigned toParameterId(unsigned id) const override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;

    bool isSyncedToHost() const noexcept { return syncToHost.load(std::memory_order_relaxed); }
    // Converts the prototype's stroke duration and rate between seconds and beats at the last
    // tempo, so strokes keep their length and rate, and announces both.
    void setSyncedToHost(bool on);
    double getLastTempo() const noexcept { return lastTempo.load(std::memory_order_relaxed); }

    static unsigned bowForceId();
    static unsigned bowVelocityId();
    static unsigned bowPositionId();
    static unsigned absorbtionId();
    static unsigned airAbsorbtionId();
    static unsigned decayId();
    static unsigned velToForceId();
    static unsigned velToVelocityId();
    static unsigned bridgeVolumeId();
    static unsigned bowVolumeId();
    static unsigned dynamicFrictionId();
    static unsigned inharmonicityId();
    static unsigned tensionMultId();
    static unsigned playingModeId();
    static unsigned instrumentId();
    static unsigned stringNumberId();
    static unsigned strokeDurationId();
    static unsigned strokeFreqId();
    static unsigned strokePulseWidthId();
    static unsigned strokePhaseOffsetId();
    static unsigned strokeAttackSlopeId();
    static unsigned strokeReleaseSlopeId();
    static unsigned bouncingDampId();
    static unsigned manualBowPositionId();

private:
    // Read by the voices' updates on the audio thread, switched where the engine applies it.
    std::atomic<bool> syncToHost{false};
    // Of the last rendered block, in beats per minute.
    std::atomic<double> lastTempo{120.0};
};

} // namespace zeq
