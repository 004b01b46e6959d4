#pragma once

#include "engine/dsp/banks/HarmonicResonatorBank.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Six tuned feedback-delay resonators per channel, like sympathetic strings: each band tuned by
// a coarse and fine offset from one base note ("Note", or with "KeyTracking" the note of the
// last voice started or released), all sharing one decay, one loop low-pass and a random pitch
// drift; the bands may exchange energy ("CouplingMode"). The output is the dry input times
// 1 - Mix plus the resonators times the output gain and Mix. The per-channel work is the shared
// HarmonicResonatorBank's; this element maps its parameters onto the bank's settings.
class HarmonicResonators : public BasicProcessingElement
{
public:
    static constexpr int bandCount = HarmonicResonatorBank::bandCount;
    static constexpr int maxChannels = 12;

    class State : public ProcessingElementState
    {
    public:
        struct Band
        {
            std::uint8_t enable = 1;
            std::int32_t coarse = 0; // semitones
            float fine = 0.0f;       // cents
            float gain = 1.0f;       // linear
            float coupling = 0.0f;
        };

        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Every field copied, the banks whole with their delay lines, those in arena (the heap
        // when null); the copy keeps arena for its own preparation.
        State(const State& other, ScratchArena* arena);

        // Delay lines sized for the lowest note at the rate, lines and filters cleared, loop
        // lengths reset; the random walks stay.
        void prepare(float sampleRate, int blockSize) override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        // The values a clone copies; each prepared bank starts over from the prototype's in place,
        // its lines by their written marks.
        bool restartFrom(const ElementState& prototype) override;

        // The bank settings from the values, when dirty; clears dirty.
        void updateCoefficients() noexcept;
        // The loop length of a band before drift, held so that with the largest drift it still
        // fits the delay capacity.
        static float heldPeriod(float period, float driftFactor, std::uint32_t capacity) noexcept;

        float note = 48.0f;
        float tone = 1.0f;
        float decay = 100.0f; // ms
        float decayScaling = 0.0f;
        float gain = 0.0f; // dB
        float mix = 1.0f;
        float driftDepth = 0.0f; // cents
        std::array<Band, bandCount> bands{};
        bool dirty = false;
        std::int32_t couplingMode = HarmonicResonatorBank::Parallel;
        bool keyTracking = false;
        std::int32_t voiceNote = 0;
        bool voiceNoteReceived = false;
        unsigned preparedChannels = 0; // channels of bus 0 whose banks prepare sized
        std::uint32_t preparedLoopLength = 0; // the longest loop those banks were sized for
        std::array<HarmonicResonatorBank, maxChannels> banks{};
        ScratchArena* arena = nullptr;
    };

    explicit HarmonicResonators(const String& name = String(""));
    ~HarmonicResonators() override;

    // The longest loop, twice the period of the lowest "Note" less 24 semitones: one period of
    // MIDI note -24, in samples.
    static std::uint32_t maxLoopLength(float sampleRate) noexcept;

    // Registry ids.
    static unsigned bandCoarseId(int band);
    static unsigned bandFineId(int band);
    static unsigned bandGainId(int band);
    static unsigned bandCouplingId(int band);
    static unsigned bandEnableId(int band);
    static unsigned noteId();
    static unsigned toneId();
    static unsigned decayId();
    static unsigned decayScalingId();
    static unsigned gainId();
    static unsigned mixId();
    static unsigned modDepthId();
    static unsigned couplingModeId();
    static unsigned keyTrackingId();

    unsigned toParameterId(unsigned index) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    void takeVoiceNote(RenderContext& context, const EngineEvent& event);
};

} // namespace zeq
