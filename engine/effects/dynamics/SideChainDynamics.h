#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <cstdint>

namespace zeq
{

// What the side-chain gate and the ducker share: two buses (bus 0 the main input and output,
// bus 1 an optional side-chain input; without a bus 1 they key on bus 0), and a detector that
// filters each key channel through a high-pass and a low-pass one-pole and takes the largest
// rectified value per frame. The filters exist for the channels of bus 0, so a key bus with more
// channels uses its first ones only.
class SideChainDynamics : public ProcessingElement
{
public:
    ~SideChainDynamics() override;

    unsigned getBusCount() override;
    BusLayoutInfo getBusLayout(unsigned index) override;
    // One second of frames.
    std::int32_t getTailLength() override;

protected:
    SideChainDynamics(const char* typeKey, const String& name);

    // The detector's one-pole pair of each channel of bus 0.
    struct DetectorFilters
    {
        explicit DetectorFilters(ScratchArena* arena = nullptr) noexcept : lowCut(arena), highCut(arena) {}
        // One pair per channel, coefficients and states 0.
        void build(std::uint32_t channels);

        ArenaVector<OnePoleFilter> lowCut;  // used as high-pass
        ArenaVector<OnePoleFilter> highCut; // used as low-pass
    };

    // The level of the key channels over the span that starts at the state's span offset:
    // level[i] = max(1e-10, |high-cut(low-cut(key))|) per frame, the filters taking the
    // coefficients of lowCutHz and highCutHz at fs first. A silent key bus is read as zeros;
    // scratch holds n floats of work space.
    void detect(const ProcessingElementState& state, DetectorFilters& filters, float lowCutHz,
                float highCutHz, float fs, float* level, float* scratch, unsigned n);

    // Multiplies every channel of bus 0 over the span by gain; a silent bus stays silent.
    void applyGain(const ProcessingElementState& state, const float* gain, unsigned n);
};

} // namespace zeq
