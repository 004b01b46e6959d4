#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <complex>
#include <cstdint>

namespace zeq
{

// A bit and sample-rate reducer with sub-sample sampling instants (optionally jittered), linear or
// mu-law quantisation with triangular dither, and a reconstruction as a held staircase ("Blocker")
// or an impulse train ("Decimate"), both band-limited by continuous-time eighth-order Butterworth
// low-passes held as complex one-pole banks. A resonant biquad before or after, and a dry/wet mix.
// The output is one frame behind the reconstruction filter's input. Twelve channels at most;
// further ones pass unchanged.
class Redux2 : public BasicProcessingElement
{
public:
    static constexpr int maxChannels = 12;
    static constexpr int order = 8;

    using Complex = std::complex<double>;

    struct Design
    {
        std::array<Complex, order> poles{};
        std::array<Complex, order> residues{};
    };

    // An eighth-order low-pass in continuous time as eight complex first-order sections.
    struct PoleBank
    {
        std::array<Complex, order> p{}, r{}, s{}, z{}, w{};

        float output() const noexcept;
        void advanceHeld(double x) noexcept;
        void advanceImpulse(double x) noexcept;
        void advanceHeldPartial(double a, double t) noexcept;
        void injectImpulsePartial(double a, double t) noexcept;
        void decayPartial(double t) noexcept;
        float peekHeld(double a, double t) const noexcept;
        void load(const Design& design) noexcept;
        void clearStates() noexcept { s.fill(Complex{}); }
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner);
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;
        // Loads the output banks with the band limit (at most 16 kHz and half the rate).
        void updateBandLimit() noexcept;

        template <int Type, int Law, bool Antialiasing>
        void processKernel(RenderContext& context, float** channels, unsigned count, unsigned frames);

        float frequency = 44100.0f;
        float jitter = 0.0f;
        float phase = 0.0f;
        std::array<float, maxChannels> held{};
        float dither = 0.0f;
        float bits = 32.0f;
        std::int32_t quantizeLaw = 0;
        std::int32_t type = 1;
        float mix = 1.0f;
        bool antialiasing = true;
        std::int32_t filterPosition = 0;
        std::int32_t filterMode = 0;
        float filterFrequency = 10000.0f;
        float filterResonance = 0.0f;
        float bandLimitFrequency = 20000.0f;
        std::array<SmoothedBiquad, maxChannels> filters{};
        std::array<float, maxChannels> previousInput{};
        std::uint32_t jitterSeed = 0;
        std::uint32_t ditherSeed = 0;
        std::array<PoleBank, maxChannels> inputBanks{};
        std::array<PoleBank, maxChannels> outputBanks{};
    };

    explicit Redux2(const String& name = String(""));
    ~Redux2() override;

    static unsigned frequencyId();
    static unsigned bitsId();
    static unsigned jitterId();
    static unsigned typeId();
    static unsigned quantizeLawId();
    static unsigned ditherId();
    static unsigned filterFreqId();
    static unsigned filterResId();
    static unsigned filterModeId();
    static unsigned filterPositionId();
    static unsigned antialiasingId();
    static unsigned mixId();
    static unsigned bandLimitFreqId();

    // The eighth-order Butterworth low-pass at x cycles per sample, unity gain at 0 Hz.
    static Design designButterworth(double x) noexcept;
    static void butterworthResidues(Design& design, double w) noexcept;
    // The quantisers: levels = 2^(bits - 1), d the dither offset in steps.
    static float quantizeLinear(float v, float levels, float d) noexcept;
    static float quantizeMuLaw(float v, float levels, float d) noexcept;
    // The triangular dither value of a uniform v in [0, 1).
    static float triangular(float v) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 13> aliases{};
};

} // namespace zeq
