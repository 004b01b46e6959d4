#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "utils/platform/Random.h"

#include <cstdint>

namespace zeq
{

// One channel of the noise oscillator: fifteen kinds of noise from one plain record. The note
// frequency centres the band noise and drives the chaotic systems; the value (0 to 1) shapes
// each type. Most types build on a two-word white-noise generator (values in [-0.5, 0.5));
// static, dust and velvet draw from a generator of their own.
struct NoiseGenerator
{
    enum Type : std::int32_t
    {
        Band,
        SampleAndHold,
        StaticI,
        StaticII,
        Violet,
        Blue,
        White,
        Pink,
        Brown,
        Lorenz,
        Rossler,
        Crackle,
        Logistic,
        Dust,
        Velvet,
        typeCount
    };

    // The band-pass of the band noise: peak gain Q (constant skirt), so a narrow band keeps its
    // level.
    struct BandFilter
    {
        float sampleRate = 0.0f;
        float frequency = 0.0f;
        double q = 0.0;
        SmoothedBiquadDF1 section;

        // Designed at the frequency, held at half the sample rate.
        void design();
    };

    // Every field of a new voice but the random words, from the start values a, b, c in [0, 1]
    // and the two white-noise words; the generator's own random stream starts at seed.
    void reset(std::int32_t firstWord, std::int32_t secondWord, float a, float b, float c,
               std::uint32_t seed);
    void setSampleRate(float rate);
    void setValue(float v);
    void setFrequency(float f);
    void updateRates();
    void updateBandwidth();
    // Writes frames values of the generator's type (an unknown type renders as Band).
    void render(float* out, std::uint32_t frames);

    // The next white-noise value, in [-0.5, 0.5).
    float draw() noexcept;
    // A uniform value in [0, 1) with 30 bits, from the generator's own stream.
    float nextFloat() noexcept;

    std::int32_t type = Band;
    float sampleRate = 44100.0f;
    float value = 0.0f;
    float rate = 1.0f; // impulses per sample at the value: 20000^value / fs
    std::int32_t w0 = 0;
    std::int32_t w1 = 0;
    float brownSum = 0.0f;
    float pinkRows[5] = {};
    float pinkSum = 0.0f;
    std::uint32_t pinkCount = 1;
    float last = 0.0f; // the previous value of the violet and blue types
    BandFilter band;
    float held = 0.0f;
    float countdown = 0.0f; // samples to the next event
    float period = 0.0f;    // sample-and-hold period in samples
    Rand15 random;
    float lorenzDerivatives[3] = {};
    float lorenzStep = 0.009977324f;
    float lorenzFreq = 440.0f;
    float lorenzX = 1.0f, lorenzY = 1.0f, lorenzZ = 1.0f;
    float sigma = 10.0f, rho = 28.0f, beta = 2.666f;
    float lorenzStepDivisor = 44100.0f;
    float rosslerDerivatives[3] = {};
    float rosslerStep = 0.029034013f;
    float rosslerFreq = 440.0f;
    float rosslerX = 1.0f, rosslerY = 1.0f, rosslerZ = 1.0f;
    float rosslerA = 0.15f, rosslerB = 0.2f, rosslerC = 10.0f;
    float rosslerStepDivisor = 44100.0f;
    float mapValue = 0.0f;
    float mapPrevious = 0.0f;

private:
    void renderBand(float* out, std::uint32_t frames);
    void renderSampleAndHold(float* out, std::uint32_t frames);
    void renderStatic(float* out, std::uint32_t frames, bool exponential);
    void renderViolet(float* out, std::uint32_t frames);
    void renderBlue(float* out, std::uint32_t frames);
    void renderWhite(float* out, std::uint32_t frames);
    void renderPink(float* out, std::uint32_t frames);
    void renderBrown(float* out, std::uint32_t frames);
    void renderLorenz(float* out, std::uint32_t frames);
    void renderRossler(float* out, std::uint32_t frames);
    void renderCrackle(float* out, std::uint32_t frames);
    void renderLogistic(float* out, std::uint32_t frames);
    void renderDust(float* out, std::uint32_t frames);
    void renderVelvet(float* out, std::uint32_t frames);
    float pink() noexcept;
};

} // namespace zeq
