#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a TalkBox: the values, the ladder coefficients and, per channel of bus 0, the
// ladder and formant histories.
class TalkBoxState : public ProcessingElementState
{
public:
    struct Channel
    {
        std::array<double, 5> ladder{};   // the last stage input, then the four stage outputs
        std::array<double, 10> formant{}; // the last ten formant outputs, newest first
    };

    explicit TalkBoxState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Every field is copied, the channel histories into arena (the heap when null).
    TalkBoxState(const TalkBoxState& other, ScratchArena* arena = nullptr);

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The ladder coefficients from the cutoff and resonance; clears dirty.
    void design() noexcept;

    float cutoff = 1000.0f;
    float resonance = 0.2f;
    std::int32_t filterMode = 0;
    std::int32_t vowel = 0;
    double k = 0.0;
    double p = 0.0;
    double r = 0.0;
    ArenaVector<Channel> channels;
    bool dirty = true;
};

// "TalkBox": a four-pole resonant ladder (low-, high- or band-pass, the last stage softly
// clipped) into a fixed tenth-order all-pole formant filter of one of five vowels. Older files
// kept the values as "TalkBox..." attributes.
class TalkBox : public BasicProcessingElement
{
public:
    static constexpr int vowelCount = 5;
    // c0 the input gain, c1..c10 the weights of the last ten outputs.
    using VowelRow = std::array<double, 11>;

    explicit TalkBox(const String& name = String(""));
    ~TalkBox() override;

    // Registry ids of "FilterMode" and "VowelMode".
    static unsigned filterModeId();
    static unsigned vowelModeId();

    // The formant row a vowel value uses: its own in 0..4, else the first.
    static const VowelRow& vowelRow(std::int32_t vowel) noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
