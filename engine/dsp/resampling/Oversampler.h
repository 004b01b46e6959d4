#pragma once

#include <array>
#include <cstdint>

namespace zeq
{

// Most coefficients a half-band stage holds (four all-pass sections per path).
inline constexpr int maxHalfBandCoefficients = 8;
// Highest passband edge (a fraction of the stage's higher rate) a half-band design is made for:
// the elliptic design needs it below 0.25. Engine rates below about 42 kHz ask for more.
inline constexpr double highestHalfBandEdge = 0.24;

// Writes the all-pass coefficients of an elliptic half-band filter whose passband ends at edge
// (a fraction of the higher rate) with the given stop-band attenuation into coefficients (room
// for maxHalfBandCoefficients) and their number into count. The edge is held at
// highestHalfBandEdge and the count at maxHalfBandCoefficients (accepting less attenuation);
// an edge that is not positive, or an attenuation that is not, gives count 0.
void designHalfBand(double edge, double attenuationDb, bool evenCount, float* coefficients, int& count);

// One 2x stage: a polyphase half-band filter of two chains of first-order all-pass sections
// y = c (u - y1) + u1. The even path holds coefficients 0, 2, 4, 6, the odd path 1, 3, 5, 7; the
// two paths sit side by side in the low lanes of four-float vectors, so one vector operation
// advances both. A stage without sections repeats each sample on the way up and averages each
// pair on the way down.
struct HalfBandStage
{
    using Lanes = std::array<float, 4>;

    std::int32_t sections = 0;
    // [0]: previous input of the stage; [s + 1]: previous output of section s.
    alignas(16) std::array<Lanes, 5> memories{};
    // [s]: coefficient 2s (even path) and 2s + 1 (odd path).
    alignas(16) std::array<Lanes, 4> coefficients{};

    // count / 2 sections (at most four); clears the memories.
    void setCoefficients(const float* values, int count);
    void clear();
    // n inputs to 2n outputs; out may overlap in as long as each output pair lies at or before the
    // input being read (the cascade's in-place layout).
    void interpolate(float* out, const float* in, std::uint32_t n);
    // 2n inputs to n outputs; may run in place.
    void decimate(float* out, const float* in, std::uint32_t n);
};

// Raises a block to 2, 4, 8 or 16 times the engine rate and brings it back: up to four 2x stages,
// stage k running between 2^k and 2^(k+1) times the engine rate in both directions. The stages
// keep the filter memories of one direction: effects hold one object per channel for the way up
// and another for the way down. Trivially copyable; allocates nothing.
class Oversampler
{
public:
    static constexpr int maxStages = 4;

    Oversampler() = default;

    void reset();
    // edge: the passband to keep as a fraction of the engine rate (20000 / rate); stage k is
    // designed for edge / 2^(k+1) of its higher rate.
    void design(double edge, double attenuationDb);
    // frames inputs to frames x 2^n samples in work (which must hold them); n above 4 runs four
    // stages, n = 0 none.
    void upsample(float* work, const float* input, std::uint32_t frames, int n);
    // The frames x 2^n samples of work down to frames samples in output; work is overwritten.
    void downsample(float* output, float* work, std::uint32_t frames, int n);

    const HalfBandStage& getStage(int k) const { return stages[static_cast<std::size_t>(k)]; }
    // Every filter memory times f: the signal they hold at another level (an effect whose gain
    // before them changes at once).
    void scale(float f) noexcept
    {
        for (HalfBandStage& stage : stages)
            for (HalfBandStage::Lanes& lanes : stage.memories)
                for (float& v : lanes)
                    v *= f;
    }

private:
    std::array<HalfBandStage, maxStages> stages{};
};

} // namespace zeq
