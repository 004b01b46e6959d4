#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// Imposes a vowel's formants on the signal: up to four second-order sections in parallel on the
// dry input, one per formant, their centres morphed between two vowels of a table of eleven and
// shifted together by up to an octave either way.
class VowelFilter : public BasicProcessingElement
{
public:
    static constexpr std::size_t maxFormants = 4;
    static constexpr std::size_t maxChannels = 12;
    static constexpr std::size_t vowelCount = 11;

    enum Mode : std::int32_t
    {
        LowPass = 0,
        BandPass = 1,
        HighPass = 2
    };

    struct Vowel
    {
        const char* name;
        std::array<double, maxFormants> formants; // Hz
    };
    static const std::array<Vowel, vowelCount>& vowels();

    // A vowel number held to the table, a formant count held to 1..4: what a direct set stores.
    static std::int32_t heldVowel(std::int32_t v) noexcept;
    static std::int32_t heldFormantCount(std::int32_t n) noexcept;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) noexcept = default;

        // Clears the histories and asks for a new design: the sections depend on the rate, and
        // channels added since the last preparation need theirs.
        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // The formant frequency in Hz of section i before the shift.
        double formant(std::size_t i) const noexcept;
        // Designs the sections of the prepared channels; clears dirty.
        void design() noexcept;

        float morph = 0.0f;
        float q = 10.0f;
        float formantShift = 0.0f;
        bool dirty = true;
        std::int32_t vowelA = 0;
        std::int32_t vowelB = 1;
        std::int32_t mode = BandPass;
        std::int32_t formantCount = 3;
        std::array<std::array<SmoothedBiquad, maxChannels>, maxFormants> sections{};
        std::size_t channels = 0; // prepared for bus 0, at most maxChannels
    };

    explicit VowelFilter(const String& name = String(""));
    ~VowelFilter() override;

    static unsigned morphId();
    static unsigned qId();
    static unsigned formantId();
    static unsigned filterAId();
    static unsigned filterBId();
    static unsigned modeId();
    static unsigned numFormantsId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 7> aliases{};
};

} // namespace zeq
