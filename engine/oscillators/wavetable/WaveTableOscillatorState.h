#pragma once

#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WaveTableMixKernel.h"
#include "engine/synth/OscillatorState.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace zeq
{

class ScratchArena;

// One unison copy of a wavetable voice: its phase, its detuned increment and the level and
// frames it reads. The table is the voice state's, which keeps it alive.
struct WaveTableGenerator
{
    const MipMap* table = nullptr;
    int level = 0;
    float phase = 0.0f;
    float increment = 0.0f;
    float levelFraction = 0.0f;
    float distortionAmount = 0.5f;
    int distortionMode = 0;
    int frameIndex = 0;
    float frameFraction = 0.0f;
    bool fadeLevels = false;
    bool fadeFrames = true;
    float aliasingTolerance = 0.0f;

    // Stores the increment and picks the band-limited level for it.
    void setFrequency(float g) noexcept;
    // The frame (and the weight of the next) for a wave index that holds over the span.
    void setFramePosition(float x) noexcept;
    // The span's phases from the current one, each from the start (no running sum); with phase
    // modulation added in cycles. Advances the phase.
    void computePhases(float* out, const float* modulation, std::uint32_t n) noexcept;
    // Moves the phase on by n frames, where computePhases leaves it.
    void advancePhase(std::uint32_t n) noexcept;
    // This copy as the mixing kernel reads it, when a span of it reads one level of one frame (no
    // level blend, no frame blend); false when it blends.
    bool describeSingleRead(wavetablemix::Copy& out) const noexcept;
    // One span of this copy into y: phases, distortion (a constant amount, or amounts per frame),
    // the table read with its level and frame blends, and the formant window.
    // waveIndex: the per-frame wave index (null: the frame set by setFramePosition), offset
    // added to it.
    void render(float* y, std::uint32_t n, const float* modulation, const float* waveIndex, float offset,
                const float* amounts, ScratchArena& arena) noexcept;
};

// A voice of the wavetable oscillator: up to eight unison copies and the values they share.
// The prototype and the shared state hold no table: a voice's copy takes the oscillator's own
// at its first render and whenever it has changed.
class WaveTableOscillatorState : public OscillatorState
{
public:
    static constexpr std::uint32_t maxOscs = 8;

    explicit WaveTableOscillatorState(Element* owner);
    // A copy without the table handles: the copy binds at its first render.
    WaveTableOscillatorState(const WaveTableOscillatorState& other) noexcept;
    ~WaveTableOscillatorState() override;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void trigger(RenderContext& context) override;

    void initPhases();
    void updateDetune();
    void setNumOscs(std::uint32_t n);
    void setSpread(float s);
    void setDetuneMode(int mode);
    void setPhaseSpread(int mode);
    void setStartPhase(float s);
    void setBaseFrequency(float f);
    void setDistortionAmount(float a);
    void setDistortionMode(int mode);
    void setFadeLevels(bool on);
    void setFadeFrames(bool on);
    void setAliasingTolerance(float t);

    // Audio thread: takes over the handle when it is another table than the one held. The one
    // held before goes back through the factory; while the factory has no room for it, the old
    // table stays (false) and the next render tries again.
    bool bindMipMap(const boost::shared_ptr<MipMap>& current) noexcept;
    const MipMap* boundTable() const noexcept { return table.get(); }

    // The stereo position of copy i, -1 to 1.
    float unisonPan(std::uint32_t i) const noexcept;

    // Each copy's gains into the left and right channel: 1 / sqrt(copies) through the pan law of
    // its position. Kept until the copy count, the stereo spread or its mode changes.
    struct StereoGains
    {
        float left[maxOscs] = {};
        float right[maxOscs] = {};
    };
    const StereoGains& stereoGains() noexcept;

    WaveTableGenerator generators[maxOscs];
    float startPhase = 0.0f;
    float spread = 0.1f;
    float stereoSpread = 0.1f;
    float frequency = 0.0f;
    float waveIndex = 0.0f;
    float waveIndexSpread = 0.0f;
    std::uint32_t numOscs = 1;
    int phaseSpread = 1;
    int detuneMode = 0;
    int stereoSpreadMode = 1;
    float fmDepth = 0.1f;
    double fmPhases[maxOscs] = {};
    float fmRatio = 0.0f;
    float fmRatioFine = 0.0f;
    int fmRatioMode = 1;
    float fmFreq = 0.1f;
    bool fmFixedFreq = false;
    int fmFreqMultiplier = 3;
    float aliasingTolerance = 0.0f;

private:
    StereoGains gains;
    // What the gains were computed for; no copies: not yet.
    std::uint32_t gainsCopies = 0;
    float gainsSpread = 0.0f;
    int gainsSpreadMode = 0;
    boost::shared_ptr<MipMap> table;
    boost::shared_ptr<MipMap> retiring;
};

// The sign of pair j's hard pan among P pairs.
float hardPanSign(std::uint32_t pairs, std::uint32_t j) noexcept;

} // namespace zeq
