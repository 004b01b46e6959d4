#pragma once

#include <cstdint>

namespace zeq
{

// The partials of one additive voice: a frequency per partial and unison voice, and one
// amplitude per partial, from the model's parameters. Every table is a fixed array, and only the
// tables a change marks are computed again, so updating never allocates and stays cheap.
struct PartialModel
{
    static constexpr unsigned kPartials = 256;
    static constexpr unsigned kVoices = 3;

    enum Recompute : std::uint32_t
    {
        BaseFrequencies = 1u << 0,
        VoiceFrequencies = 1u << 1,
        SlopeGains = 1u << 2,
        EvenOddGains = 1u << 3,
        CombGains = 1u << 4,
        FilterGains = 1u << 5,
        ShiftGains = 1u << 6,
        Amplitudes = 1u << 7,
        Everything = 0xffu,
        // What a new pitch, a new sample rate or a change of the series marks.
        Frequencies = BaseFrequencies | VoiceFrequencies | FilterGains | Amplitudes
    };

    // Runs the marked steps in order, clearing their marks.
    void update() noexcept;
    void mark(std::uint32_t flags) noexcept { dirty |= flags; }
    bool isMarked(std::uint32_t flags) const noexcept { return (dirty & flags) != 0; }

    // The dissonance the series uses: with quantising on, the nearer of the nearest quarter and
    // the nearest sixth (the sixth on a tie).
    static float quantizedDissonance(float d) noexcept;

    float f0 = 0.0f; // cycles per sample
    float sampleRate = 44100.0f;

    float stretch = 0.0f;
    float slope = 0.0f;
    float evenOdd = 0.0f;
    float combFreq = 0.0f;
    float combDepth = 0.0f;
    std::uint8_t safeBass = 0;
    float harmShift = 0.0f;
    float cutoff = 20000.0f;
    float q = 1.0f;
    float dissonance = 1.0f;
    std::uint8_t quantizeDissonance = 0;
    float freqShift = 0.0f;
    float beating = 0.0f;
    float detune = 0.0f;
    std::int32_t filterType = 0;
    float filterOrder = 4.0f;
    std::int32_t maxHarmonics = 256;

    std::int32_t voiceCount = 1;
    std::int32_t count = 0;
    std::uint32_t dirty = Everything;

    float baseFreq[kPartials] = {};
    float voiceFreq[kVoices][kPartials] = {};
    float slopeGain[kPartials] = {};
    float evenOddGain[kPartials] = {};
    float combGain[kPartials] = {};
    float filterGain[kPartials] = {};
    float shiftGain[kPartials] = {};
    float amplitude[kPartials] = {};

private:
    void computeBaseFrequencies() noexcept;
    void computeVoiceFrequencies() noexcept;
    void computeSlope() noexcept;
    void computeEvenOdd() noexcept;
    void computeComb() noexcept;
    void computeShift() noexcept;
    void computeFilter() noexcept;
    void computeAmplitudes() noexcept;
};

} // namespace zeq
