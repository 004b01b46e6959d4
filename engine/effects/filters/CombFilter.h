#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a CombFilter: the values, the note, the delay split into whole and fractional
// samples, and per channel of bus 0 a power-of-two ring of past outputs with one write index
// shared by all channels.
class CombFilterState : public ProcessingElementState
{
public:
    explicit CombFilterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the values and the note; the rings start empty in arena (the heap when null) and the
    // write index at 0 until prepare builds them.
    CombFilterState(const CombFilterState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    // The values a clone copies over this state's own rings, which are not cleared: they read
    // silence where this voice has not written them (silentFrom).
    bool restartFrom(const ElementState& prototype) override;

    // Before a block: the ring positions its reads reach that this voice has not written yet are
    // silenced, from the lowest one the current delay reaches up to silentFrom.
    void silenceUnwritten() noexcept;
    // After a block of frames written from `from`: once the rings are written through, every
    // position is this voice's.
    void markWritten(std::uint32_t from, unsigned frames) noexcept;

    // One period of the key-tracked frequency (limited to half the rate), held inside the ring;
    // clears dirty.
    void updateDelay() noexcept;

    // The ring length for a block size and rate: room for the block and the period of 20 Hz.
    static std::uint32_t ringLength(int blockSize, float sampleRate) noexcept;

    float freq = 1000.0f;
    float q = 0.0f;
    std::int32_t mode = 0; // 0 "Plus", any other "Minus"
    float keyTracking = 0.0f;
    float note = 60.0f;
    std::int32_t delayInt = 0;
    float delayFrac = 0.0f;
    std::int32_t length = 0;
    ArenaVector<ArenaVector<float>> buffers;
    std::uint32_t writeIndex = 0;
    // From here to the end the rings hold silence or what this voice wrote since it started; below
    // it and at or past writeIndex they may hold an earlier voice's samples. 0 once written through
    // or cleared whole.
    std::uint32_t silentFrom = 0;
    bool dirty = true;
};

// A feedback comb tuned in Hz: each channel feeds its output back through a fractional delay of
// one period, with positive ("Plus") or negative ("Minus") feedback. Older files stored the two
// signs as the types "PlusCombFilter" and "MinusCombFilter"; the export form writes them back.
class CombFilter : public LegacyModeFilter<CombFilter, 4>
{
public:
    using State = CombFilterState;

    explicit CombFilter(const String& name = String(""));
    ~CombFilter() override;

    // Registry id of "Mode".
    static unsigned modeId();

    // Endless from a feedback magnitude of 0.6, else one second.
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
