#pragma once

#include "engine/dsp/filters/DigitalFilterDesign.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A sixteen-band equaliser: each band one designed filter (any type and order of the digital
// filter) on every channel or on one chosen channel, in series, band 1 first; on a stereo bus it
// can work on mid and side. All frequencies follow Transpose and the last note, all gains
// GainScale; new coefficients take effect at once.
class DigitalEq : public BasicProcessingElement
{
public:
    static constexpr std::size_t bandCount = 16;
    static constexpr std::size_t parameterCount = 5 + 9 * bandCount;

    struct Band
    {
        bool enabled = false;
        bool visible = false;
        std::int32_t type = 0;
        std::int32_t slope = 1;
        std::int32_t channels = 0;
        float freq = 1000.0f;
        float q = 0.70710677f;
        float gain = 0.0f;
        float bandwidth = 1.0f;
        bool dirty = true;
        DigitalFilterDesign design;
    };

    // The running state of one channel: every band's section histories (the coefficients are
    // the band's design, the same on every channel) and its first-order section.
    struct Channel
    {
        std::array<std::array<double, 2>, bandCount * DigitalFilterDesign::maxSections> histories{};
        std::array<OnePoleSection, bandCount> firstOrder{};

        void reset() noexcept;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values and the bands whole; no channels, in arena (the heap when null),
        // until prepare sizes them.
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        void markAllBandsDirty() noexcept;

        std::int32_t stereoMode = 0;
        float transpose = 0.0f;
        float keyTracking = 0.0f;
        float note = 60.0f;
        float overallGain = 0.0f;
        float gainScale = 1.0f;
        ArenaVector<Channel> channels;
        std::array<Band, bandCount> bands{};
    };

    explicit DigitalEq(const String& name = String(""));
    ~DigitalEq() override;

    // The 149 registry ids in element-local order: StereoMode, Transpose, KeyTracking, OverallGain,
    // GainScale, then per band Enabled, Visible, Type, Slope, Channels, Freq, Q, Gain, Bandwidth.
    static const std::array<unsigned, parameterCount>& parameterIds();
    // M = (L + R)/sqrt 2 and S = (L - R)/sqrt 2, in place; applied twice it gives L and R back.
    static void encodeMidSide(float* left, float* right, unsigned frames) noexcept;
    // The normalised frequency band `band` designs at.
    static double bandFrequency(const State& s, const Band& band, float sampleRate) noexcept;

    unsigned toParameterId(unsigned index) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // The value text of a band's Channels parameter on this element.
    String channelsText(int value) const;
};

} // namespace zeq
