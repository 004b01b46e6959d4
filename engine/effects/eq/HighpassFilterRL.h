#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A resistor-inductor high-pass whose inductor core saturates: the input drives the inductor
// through a resistance and the output is the voltage across it. Solved per sample for the flux
// step by Newton's method on the current averaged over the step; three current laws, four
// inductors, and a drive that raises the level into the inductor and lowers the output alike.
class HighpassFilterRLProcessor : public BasicProcessingElement
{
public:
    // L in henries; a, n, A, N the saturating law's constants, d, e, c the hyperbolic law's.
    struct Inductor
    {
        float l;
        float a;
        std::int32_t n;
        float bigA;
        std::int32_t bigN;
        float d;
        float e;
        float c;
    };

    static constexpr int inductorCount = 4;
    static const Inductor inductors[inductorCount];
    static const double inductorResistance[inductorCount];

    enum Law : std::int32_t
    {
        Linear = 0,
        ModelC = 1,
        ModelI = 2
    };

    // i(phi), its antiderivative W (W(0) = 0) and its derivative for one law.
    static double current(int law, const Inductor& l, double phi) noexcept;
    static double energy(int law, const Inductor& l, double phi) noexcept;
    static double slope(int law, const Inductor& l, double phi) noexcept;

    // The circuit's resistances for a cut-off: Rb = L 2 pi fc, k = Ra / (Ra + Rb), Rs = k Rb.
    struct Resistances
    {
        double rb;
        double k;
        double rs;
    };
    static Resistances resistances(const Inductor& l, double resistance, float cutoff) noexcept;

    struct LawRecord
    {
        double flux = 0.0;
        Inductor inductor{};
    };

    struct Channel
    {
        std::array<LawRecord, 3> laws{};
        double delta = 0.0; // flux step of the last sample, where the next solve starts
        LinearRamp frequency{0.0f};
        LinearRamp inputGain{0.0f};
        LinearRamp outputGain{0.0f};
    };

    class State : public ProcessingElementState
    {
    public:
        static constexpr int maxChannels = 12;

        explicit State(Element* owner);
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Flux steps to 0 and every law record reloaded with flux 0 and the selected inductor.
        void reloadLaws() noexcept;
        void setHighPass(float hz) noexcept;
        void setGains() noexcept;
        // The selected inductor, its index held to the table.
        int inductorIndex() const noexcept;

        std::int32_t law = ModelC;
        std::int32_t inductor = 2;
        float inputTarget = 1.0f;
        float outputTarget = 1.0f;
        float highPass = 1.0f;
        double sampleRate = 0.0;
        std::array<Channel, maxChannels> channels{};
        float driveDb = 0.0f;
        float inputGainDb = 0.0f;
        float outputGainDb = 0.0f;
    };

    explicit HighpassFilterRLProcessor(const String& name = String(""));
    ~HighpassFilterRLProcessor() override;

    static unsigned highPassId();
    static unsigned driveId();
    static unsigned inputGainId();
    static unsigned outputGainId();
    static unsigned modelId();
    static unsigned inductorId();

    // One channel's solve over a buffer with the given law (0..2).
    static void render(State& state, Channel& channel, int law, float* buffer, unsigned frames) noexcept;
    // Two channels at once, each as render would solve it.
    static void renderPair(State& state, Channel& a, Channel& b, int law, float* bufferA, float* bufferB,
                           unsigned frames) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 6> aliases{};
};

} // namespace zeq
