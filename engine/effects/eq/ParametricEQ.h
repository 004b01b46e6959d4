#pragma once

#include "engine/dsp/filters/Cookbook.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a ParametricEQ: the eight band records with their designs, and the per-channel
// copies of the coefficients and histories the kernel runs on. Every field lives in the state
// itself, so a render clone is a plain copy and takes no heap memory.
class ParametricEQState : public ProcessingElementState
{
public:
    static constexpr int bandCount = 8;
    static constexpr int maxChannels = 12;

    enum BandType : std::int32_t
    {
        Peak = 0,
        LowShelf = 1,
        HighShelf = 2,
        LowPass = 3,
        HighPass = 4
    };

    struct Band
    {
        bool enable = false;
        std::int32_t type = Peak;
        float frequency = 1000.0f;
        float gain = 0.0f; // dB
        float q = 0.7f;
        BiquadTaps design{};
        bool flat = true; // a peak or shelf whose gain is 0
    };

    explicit ParametricEQState(Element* owner) noexcept;
    ParametricEQState(const ParametricEQState& other) noexcept = default;

    // Every band designed for the rate, the histories cleared, the kernel chosen for bus 0.
    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The band's design and flat flag from its values at the state's rate.
    void designBand(int band) noexcept;
    // After a value of the band changed: redesigned at once once the element is prepared.
    void bandChanged(int band) noexcept;
    // The designs into the per-channel coefficients and the active flags, when changed.
    void transfer() noexcept;

    std::array<Band, bandCount> bands{};
    double histories[bandCount][maxChannels][2] = {};
    double coefficients[bandCount][maxChannels][5] = {};
    bool active[bandCount] = {};
    std::int32_t channelCount = 1;
    std::int32_t bandsInUse = 1;
    bool pairKernel = false;
    bool changed = false;
};

// "8 Band EQ": a high-pass, a low shelf, four peaks, a high shelf and a low-pass in series, each
// with its own frequency, quality, gain and switch. Every band starts switched off, so a new
// equaliser passes audio bit for bit. The shelves take A = 10^(gain / 20): a shelf moves the
// response by twice its gain, as stored programs were voiced with. Older files stored the bands
// as "EQFreq0".. attributes, numbered from 0, and are also read under the keys "Parametric" and
// "EQ".
class ParametricEQ : public BasicProcessingElement
{
public:
    explicit ParametricEQ(const String& name = String(""));
    ~ParametricEQ() override;

    // Registry ids of band n's (0..7) "Freq%1", "Q%1", "Gain%1" and "Enable%1".
    static unsigned freqId(int band);
    static unsigned qId(int band);
    static unsigned gainId(int band);
    static unsigned enableId(int band);

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 28> aliases{};
};

} // namespace zeq
