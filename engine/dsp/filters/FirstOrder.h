#pragma once

#include "engine/dsp/filters/Complex.h"
#include "utils/render/StateVector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zeq
{

// One-pole smoother y += (x - y)(1 - p), with the complementary high-pass x - y.
struct OnePoleFilter
{
    float coefficient = 0.0f;
    float state = 0.0f;

    void processLowPass(float* buffer, std::uint32_t count);
    void processHighPass(float* buffer, std::uint32_t count);
    void setState(float value) { state = value; }
    void setCoefficient(float p) { coefficient = p; }
};

double onePoleCoefficient(double f);
float onePoleCoefficient(float f);
double onePoleCoefficientForAttenuation(double gainDb, double f);
double onePoleHighPassCoefficientForAttenuation(double gainDb, double f);
Complex onePoleLowPassResponse(double f, double p);
Complex onePoleHighPassResponse(double f, double p);

// Many one-pole filters, one coefficient and one buffer each, run four channels per SIMD step.
class OnePoleBank
{
public:
    OnePoleBank() = default;
    // Storage from the arena (a render clone's), the heap when null.
    explicit OnePoleBank(ScratchArena* arena)
        : states(ArenaAllocator<float>(arena)), coefficients(ArenaAllocator<float>(arena))
    {
    }
    // A copy of other whose storage comes from the arena.
    OnePoleBank(const OnePoleBank& other, ScratchArena* arena)
        : states(other.states, ArenaAllocator<float>(arena)),
          coefficients(other.coefficients, ArenaAllocator<float>(arena))
    {
    }

    void resize(std::size_t n);
    void reset();
    void setCoefficient(std::size_t index, float p) { coefficients[index] = p; }
    std::size_t size() const { return states.size(); }
    float getState(std::size_t index) const { return states[index]; }

    // channels holds size() buffers, each filtered in place.
    void processLowPass(float* const* channels, std::uint32_t count);
    void processHighPass(float* const* channels, std::uint32_t count);

private:
    template <bool HighPass> void run(float* const* channels, std::uint32_t count);

    StateVector<float> states;
    StateVector<float> coefficients;
};

// First-order all-pass (b + z^-1) / (1 + b z^-1).
struct AllpassFilter1
{
    float coefficient = 0.0f;
    float state = 0.0f;

    void reset() { state = 0.0f; }
    void setCoefficient(float b) { coefficient = b; }
    void processBlock(float* buffer, std::uint32_t count);
};

double allpassCoefficient(double delay);
double allpassPhaseDelay(double b, double w);

// Second-order all-pass (c2 + c1 z^-1 + z^-2) / (1 + c1 z^-1 + c2 z^-2).
struct AllpassFilter2
{
    float c1 = 0.0f;
    float c2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    float x1 = 0.0f;
    float x2 = 0.0f;

    void reset() { y1 = y2 = x1 = x2 = 0.0f; }
    void setCoefficients(float first, float second)
    {
        c1 = first;
        c2 = second;
    }
    void processBlock(float* buffer, std::uint32_t count);
};

// (c1, c2) = (-2 r cos(2 pi f), r^2).
std::pair<double, double> twoPoleResonatorCoefficients(double f, double width);
std::pair<double, double> twoPoleBandwidthCoefficients(double f, double bandwidth);

// (b0 + b1 z^-1) / (1 + a1 z^-1)
struct OnePoleCoeffs
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
};

// General first-order section in transposed direct form.
struct OnePoleSection
{
    OnePoleCoeffs coeffs;
    float state = 0.0f;

    void reset() { state = 0.0f; }
    void setCoefficients(const OnePoleCoeffs& c) { coeffs = c; }
    void process(float* buffer, std::uint32_t count);
    // Moves each coefficient linearly to the target over the block and ends exactly on it.
    void processRamped(float* buffer, const OnePoleCoeffs& target, std::uint32_t count);
    Complex response(double f) const;

    static OnePoleCoeffs makeShelf(double f, double gainLow, double gainHigh);
    static OnePoleCoeffs makeLowPass(double f);
    static OnePoleCoeffs makeHighPass(double f);
    static OnePoleCoeffs fromAttenuation(double f, double gainDb);
    static OnePoleCoeffs makeMatchedLowPass(double f);
};

} // namespace zeq
