#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A passive equaliser solved as the electrical network it is: a low section (boost and
// attenuation on one frequency selector), a resonant high boost with a bandwidth control and a
// high attenuation shelf. The branch network becomes a continuous state-space model with five
// states (four capacitor charges and the inductor's flux), discretised by the trapezoidal rule
// for the rate and run per channel in double precision, followed by a fixed make-up gain.
class Pultec : public BasicProcessingElement
{
public:
    // The component values one set of parameters gives (SI units, pot positions 0..1).
    struct Components
    {
        float cHb = 0.0f;
        float boostHi = 0.0f;
        float cHc = 0.0f;
        float cutLow = 0.0f;
        float hiBoostQ = 0.0f;
        float cutHi = 0.0f;
        float cLf1 = 0.0f;
        float lHb = 0.0f;
        float cLf2 = 0.0f;
        float boostLow = 0.0f;
    };

    // x[k+1] = A x[k] + B u[k], y[k] = C x[k] + D u[k]; inputs (port current, source voltage),
    // outputs (port voltage, source current); row-major.
    struct StateSpace
    {
        std::array<double, 25> a{};
        std::array<double, 10> b{};
        std::array<double, 10> c{};
        std::array<double, 4> d{};
    };

    struct Channel
    {
        std::array<double, 5> x{}; // charges of C_hb, C_hc, C_lf1, C_lf2 and the flux of L_hb
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values, the coefficients and every channel's state into arena (the heap
        // when null).
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // The components of the present values and their discrete model for the rate; the
        // channels' charges and flux are kept.
        void update() noexcept;
        Components components() const noexcept;

        bool recompute = false;
        float boostHi = 0.0f;
        float cutLow = 0.0f;
        float hiBoostQ = 1.0f;
        float cutHi = 0.0f;
        float boostLow = 0.0f;
        std::int32_t lowFreq = 2;
        std::int32_t hiCutFreq = 1;
        std::int32_t hiBoostFreq = 6;
        StateSpace model{};
        ArenaVector<Channel> channels;
    };

    static constexpr float makeUpGain = 13.076756f; // +22.33 dB

    explicit Pultec(const String& name = String(""));
    ~Pultec() override;

    static unsigned boostHiId();
    static unsigned lowFreqId();
    static unsigned cutLowId();
    static unsigned hiBoostQId();
    static unsigned cutHiId();
    static unsigned hiBoostFreqId();
    static unsigned hiCutFreqId();
    static unsigned boostLowId();

    // The continuous model (Ac, Bc, Cc, Dc) of the network, discretised for the rate.
    static StateSpace computeStateSpace(const Components& components, double sampleRate) noexcept;

    unsigned toParameterId(unsigned index) const override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 8> aliases{};
};

} // namespace zeq
