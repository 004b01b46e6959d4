#pragma once

#include "engine/oscillators/granular/GranularOscillatorState.h"
#include "engine/oscillators/granular/SampleCopyOscillator.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// "GranularOscillator": one sample turned into a stream of short, overlapping, windowed grains.
// A read position moves through the sample at its own speed and direction; grains are taken
// around it at a rate set by the grain size and the density, with optional random variation of
// onset, position and pitch, and transposed with the note. The whole sample is held as 32-bit
// floats so that grains read it without conversion.
//
// The sample copy is replaced only while no voice of this player plays: loading and edits of
// the sample stop the voices under the voice lock first.
class GranularOscillator : public SampleCopyOscillator
{
public:
    GranularOscillator();
    ~GranularOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    std::size_t getVoiceArenaBytes() override;

    // The rising half-windows, 65,536 entries each, for Window 1 .. 3; null for 0 ("Triangle")
    // and any other value.
    static const float* windowTable(int window) noexcept;
    static constexpr int windowTableBits = 16;

    // Output channels a voice renders: the first bus's.
    int voiceChannels() const;

    static unsigned directionId();
    static unsigned speedId();
    static unsigned grainSizeId();
    static unsigned grainSymmetryId();
    static unsigned grainFadeId();
    static unsigned densityId();
    static unsigned jitterId();
    static unsigned positionId();
    static unsigned positionVariationId();
    static unsigned pitchVariationId();
    static unsigned loopModeId();
    static unsigned pitchCompModeId();
    static unsigned windowId();

    // The window tables are filled before the parameters are registered.
    static void registerParameterTable();
};

} // namespace zeq
