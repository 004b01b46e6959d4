#pragma once

#include "engine/dsp/filters/IIRFilter.h"
#include "engine/effectframe/EffectFrame.h"
#include "utils/render/Relaxed.h"
#include "utils/render/StateVector.h"

#include <memory>
#include <vector>

namespace zeq
{

// Render state of a ThreeBandFX: the crossovers as set, the band level corrections, one set of
// crossover filters per channel and the inner states the state reaches (those of a render clone
// its own, see EffectFrame).
class ThreeBandFXState : public ProcessingElementState
{
public:
    explicit ThreeBandFXState(Element* owner);
    ThreeBandFXState(const ThreeBandFXState& other) = delete;
    ~ThreeBandFXState() override;

    // Builds the filters for the channel count of bus 0 and designs them from the crossovers.
    // Allocates: preparation only, from the arena of a render clone.
    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    // Copies the crossovers; the clone's filters are made when it is prepared.
    ElementState* clone(ScratchArena& arena) const override;
    // Each inner state restarts from its prototype, the filters keep their places and take the
    // design with clear histories.
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Stores both values as given; designs at the element's rate with both held at half of it and
    // taken in either order. Allocates nothing. The thread that runs the filters only.
    void setCrossovers(float lowMid, float midHigh, bool keepHistory);

    // Set from any thread; the filters are designed from them at the next block (design asked).
    Relaxed<float> lowMidFreq = 250.0f;
    Relaxed<float> midHighFreq = 2000.0f;
    DesignRequest crossoverDesign;
    bool midOpen = true; // the designed mid-high crossover above the low-mid one
    float lowGain = 1.0f;
    float midGain = 1.0f;
    float highGain = 1.0f;
    StateVector<std::shared_ptr<IIRFilter>> lowFilters;  // two equal Butterworth low-pass biquads
    StateVector<std::shared_ptr<IIRFilter>> midFilters;  // fourth-order band-pass
    StateVector<std::shared_ptr<IIRFilter>> midFilters2; // the same again, after the first
    StateVector<std::shared_ptr<IIRFilter>> highFilters; // two equal Butterworth high-pass biquads
    InnerStates postStates;
    InnerChainStates bandStates;
    ScratchArena* arena = nullptr; // a render clone's: where its filters and inner states live
    int preparedBlock = -1;        // the filters' work size, of the last prepare

private:
    ThreeBandFXState(const ThreeBandFXState& other, ScratchArena& arena);
};

// The frame with exactly three chains (bands 0 low, 1 mid, 2 high) fed with a three-way crossover
// split of the input at LowMidFreq and MidHighFreq. Each band is the square of a second-order
// Butterworth response scaled to unity at its reference frequency; the bands are summed after
// their chains. The mid band is silent while MidHighFreq is not above LowMidFreq.
class ThreeBandFX : public EffectFrame
{
public:
    ThreeBandFX(const String& typeName, const String& name);
    ~ThreeBandFX() override;

    // Registry ids of "LowMidFreq" and "MidHighFreq" (registered at start-up).
    static unsigned lowMidFreqId();
    static unsigned midHighFreqId();

    bool addToBand(std::size_t band, BasicProcessingElement* element) { return addToChain(band, element); }

    // "Param0" and "Param1" are the two crossovers.
    unsigned toParameterId(unsigned index) const override;
    // Legacy files keep the crossovers as "Band1_2" and "Band2_3".
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

protected:
    InnerStates* postStatesOf(ElementState& state) override;
    InnerChainStates* chainStatesOf(ElementState& state) override;
};

} // namespace zeq
