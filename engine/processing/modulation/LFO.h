#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/processing/modulation/LFOBase.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// One of the two chaotic attractors: its last derivative, its integration step per frame, the
// rate the step was made for, its point, its three constants and its sample rate.
struct LFOAttractor
{
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;
    float step = 0.0f;
    float rate = 440.0f;
    float x = 1.0f, y = 1.0f, z = 1.0f;
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
    float sampleRate = 44100.0f;
};

// The render state of an LFO: one per voice in "Retrigger", else the one shared state.
class LFOState : public LFOStateBase
{
public:
    explicit LFOState(Element* owner) noexcept;
    LFOState(const LFOState& other) noexcept = default;

    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float riseTime = 0.0f;
    float delayTime = 0.0f;
    float riseLevel = 0.0f;
    float smooth = 0.0f;
    std::int32_t elapsedFrames = 0;
    std::uint32_t holdPreviousPhase = 0;
    float holdValue = 0.0f;
    std::uint32_t holdPhase = 0;
    LFOHelper table;
    LFOAttractor lorenz;
    LFOAttractor rossler;
    float smoothingCoefficient = 0.0f;
    float smoothedValue = 0.0f;
    std::int32_t lastStepFrames = 32;
};

// The classic low-frequency oscillator: ten waveforms (six tables, a sample-and-hold random
// step, the Lorenz and Rossler attractors, a user table), a start delay, a linear rise, a
// smoother, a depth, either polarity, tempo sync and the four trigger modes. Reads and writes
// the older "LfoEnvelope" form too.
class LFO : public LFOBase
{
public:
    enum Waveform : std::int32_t
    {
        Sinus = 0,
        Square = 1,
        Triangle = 2,
        RampUp = 3,
        RampDown = 4,
        AnalogSquare = 5,
        RandomHold = 6,
        ChaosLorenz = 7,
        ChaosRossler = 8,
        User = 9
    };
    static constexpr int userTablePoints = 256;

    explicit LFO(const String& elementName = String(""));
    ~LFO() override;

    std::int32_t getWaveform() const noexcept { return waveform.load(std::memory_order_relaxed); }
    void setWaveform(std::int32_t value);
    // The name of a waveform value; the number itself past the ten names.
    static String waveformText(int value);

    // The 257 points of the user waveform (the last a copy of the first).
    const float* getUserTable() const noexcept { return userTable; }
    bool hasUserTable() const noexcept { return userTableLoaded; }
    // The default table: tanh(3 sin(2 pi i / 256)).
    void resetUserTable();

    // The element-wide generator of the sample-and-hold values.
    std::uint32_t getRandomSeed() const noexcept { return randomSeed.load(std::memory_order_relaxed); }
    void setRandomSeed(std::uint32_t seed) noexcept { randomSeed.store(seed, std::memory_order_relaxed); }
    // The next held value, in [-1, 1].
    float drawHoldValue() noexcept;

    static unsigned delayTimeId();
    static unsigned riseTimeId();
    static unsigned freqId();
    static unsigned depthId();
    static unsigned phaseId();
    static unsigned waveformId();
    static unsigned manualTriggerId();
    static unsigned triggerModeId();
    static unsigned bipolarId();
    static unsigned smoothId();

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    unsigned toParameterId(unsigned index) const override;
    unsigned getParameterIdByName(const char* name) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    using LFOBase::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

protected:
    void voiceStarted(RenderContext& context, RestartableState& state) override;

private:
    void restart(LFOState& state) const noexcept;
    void lockToSong(const RenderContext& context, LFOState& state, float sampleRate) const noexcept;
    void renderWave(LFOState& state, float* values, int frames, float rate, float sampleRate, int shape);
    void readLegacyAttributes(tinyxml2::XMLElement& node);
    void readUserTable(tinyxml2::XMLElement& node);

    std::atomic<std::int32_t> waveform{Sinus};
    float userTable[userTablePoints + 1] = {};
    std::atomic<std::uint32_t> randomSeed{0};
    bool userTableLoaded = false;
};

} // namespace zeq
