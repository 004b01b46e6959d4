#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/dsp/filters/StateVariableSection.h"
#include "utils/render/Relaxed.h"

#include <cstdint>

namespace zeq
{

// The shared 801-entry cutoff curve of the bipolar filters (filled once, never freed).
const float* bipolarCutoffTable();

// Entry 400 + trunc(400 x) of the curve, x held to [-1, 1].
float bipolarCutoffAt(float x);

// Resonant second-order section (Kind 1 low-pass, 0 high-pass), run per channel in state-variable
// form (its two integrator states the first two of each channel's four), so that a cut-off moved
// at once takes over from the running states without ringing. Owners run the per-sample filtering
// themselves, with processSample.
template <int Kind> struct BiQuadHelper
{
    static constexpr int kMaxChannels = 12;

    int channels = 0;
    float sampleRate = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float states[kMaxChannels][4] = {};
    // Silent until the coefficients are first updated, as the zero coefficients are.
    StateVariableForm form{0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    float w = 0.0f;
    float cutoff = 0.0f;
    float resonance = 0.0f;

    void updateCoefficients();
    void clearStates();

    float processSample(int channel, float x)
    {
        float* s = states[channel];
        return static_cast<float>(form.step(static_cast<double>(x), s[0], s[1]));
    }
};

// One-knob filter: x < 0 closes a low-pass, x > 0 opens a high-pass, 0 runs neither.
class ZeqFilterHelper
{
public:
    explicit ZeqFilterHelper(int channels);

    // The thread that runs the sections (the audio thread, or a preparation).
    void setCutoff(float x);
    void setResonance(float r);
    void setSampleRate(float rate);
    void reset();

    // Any thread (a setter beside the render): the control is kept, and the sections, which are
    // the audio thread's, take it at its next applyRequestedCutoff.
    void requestCutoff(float x) noexcept;
    float getRequestedCutoff() const noexcept { return requested; }
    // The audio thread, at the start of a block: the control last requested designed.
    void applyRequestedCutoff() noexcept
    {
        const float x = requested;
        if (x != control)
            setCutoff(x);
    }

    float getControl() const { return control; }
    float getResonance() const { return resonance; }

    BiQuadHelper<1> lowPass;
    BiQuadHelper<0> highPass;

private:
    float control = 0.0f;
    float resonance = 0.0f;
    Relaxed<float> requested{0.0f}; // held to the control's range
};

// One-knob filter over up to twelve channels of SmoothedBiquad sections, with three mappings from
// the control to the cutoff and a 128-sample crossfade whenever it enters or leaves its bypass zone.
// The settings may be set from any thread: process takes them at its start and designs the
// sections (its own) from them, so that a block runs on one set of values.
class ZeqFilterHelper2
{
public:
    static constexpr int kMaxChannels = 12;
    static constexpr int kFadeLength = 128;

    ZeqFilterHelper2();

    void prepare(int channelCount, float rate);
    void reset();
    void setMappingMode(int mode);
    void setCutoff(float x);
    void setResonance(float r);
    // Filters the first prepared channels in place; available caps them at the buffers the
    // caller has (a bus narrower than the one the filter was prepared for).
    void process(float* const* buffers, std::uint32_t count, int available = kMaxChannels);

    const SmoothedBiquad& section(int index) const { return sections[index]; }
    int getChannelCount() const { return channels; }
    int getMappingMode() const { return wantedMode; }
    float getCutoff() const { return wantedControl; }
    float getResonance() const { return wantedResonance; }
    int getFadeState() const { return fadeState; }
    int getFadeLeft() const { return fadeLeft; }
    bool isDirty() const { return dirty || wantedControl != control || wantedResonance != resonance || wantedMode != mappingMode; }

    // Frequency (Hz) and Q the current settings map to.
    void mapControl(double& frequency, double& q) const;

private:
    void takeSettings() noexcept;
    void recompute();
    void filterChunk(float* const* buffers, int count, std::uint32_t offset, std::uint32_t n);

    SmoothedBiquad sections[kMaxChannels];
    int fadeState = 0;
    int fadeLeft = 0;
    int channels = 0;
    float sampleRate = 0.0f;
    // As set, from any thread.
    Relaxed<int> wantedMode{0};
    Relaxed<float> wantedControl{0.0f};
    Relaxed<float> wantedResonance{0.0f};
    // The audio thread's: the settings the sections are designed from (or about to be, dirty).
    int mappingMode = 0;
    float control = 0.0f;
    float lastControl = 0.0f;
    float resonance = 0.0f;
    bool dirty = false;
    bool firstBlock = false;
};

} // namespace zeq
