// Per-block modulation cost of an element with 45 float parameters (the size of the largest
// tape processor's table): nothing changing, every parameter changed by the host each block,
// and every parameter modulated by a varying source.

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "utils/render/RenderContext.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <array>
#include <vector>

namespace
{

using namespace zeq;

constexpr int parameterCount = 45;
// Passed both to prepareTree and to evaluateModulation, so a block is never longer than the length
// prepared for. Raise it here and both follow.
constexpr int blockFrames = 512;

struct BenchState : ElementState
{
    // The copy constructor takes the whole value array along, so clone gives an independent state
    // built in the caller's arena with placement new.
    explicit BenchState(Element* owner) : ElementState(owner) {}
    BenchState(const BenchState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) BenchState(*this); }
    std::array<float, parameterCount> values{};
};

// Registers the parameters on the first call and hands back the same ids ever after, because the
// table is a function-local static. Position i in it belongs to "BenchParam" followed by i and to
// slot i of BenchState::values, so the order must stay as it is.
const std::array<unsigned, parameterCount>& benchIds()
{
    static const std::array<unsigned, parameterCount> ids = []
    {
        std::array<unsigned, parameterCount> t{};
        for (int i = 0; i < parameterCount; ++i)
            t[static_cast<std::size_t>(i)] = ParameterRegistry::instance().registerFloat(
                ParameterDescription<float>(String("BenchParam%1").arg(i), 0.5f, {0.0f, 1.0f}));
        return t;
    }();
    return ids;
}

class BenchElement : public Element
{
public:
    // The order matters: the states exist before anything is written to them, and the infos are
    // all built before their list is registered. The writes at the end reach the prototype first
    // and are then copied to the shared state, so both start from equal values.
    BenchElement() : Element(String("BenchElement"), String("Bench"))
    {
        modulation::installModulation();
        setStates(new BenchState(this), new BenchState(this));
        for (int i = 0; i < parameterCount; ++i)
        {
            // The unary plus turns each captureless lambda into a plain function pointer. The
            // accessors ignore their context argument, hence the nullptr, and index values without
            // a range check, so k must stay below parameterCount.
            auto* info = new ParameterInfo<float>(*this, benchIds()[static_cast<std::size_t>(i)],
                                                  {nullptr,
                                                   +[](void*, const ElementState& s, unsigned k)
                                                   {
                                                       return static_cast<const BenchState&>(s).values[k];
                                                   }},
                                                  {nullptr, +[](void*, ElementState& s, unsigned k, float v)
                                                            {
                                                                static_cast<BenchState&>(s).values[k] = v;
                                                            }});
            info->setIndices(1, static_cast<uint16_t>(i));
            floats.push_back(info);
        }
        registerParameters(String("BenchElement"), &floats, nullptr, nullptr, nullptr);
        // 0.5 is also the default given at registration, so state and descriptor agree before the
        // first block.
        for (auto* info : floats)
            info->writeFloatToState(*this, *getPrototypeState(), 0.5f);
        copyValuesToSharedState();
        setPolyphonic(false);
    }

private:
    std::vector<ParameterInfo<float>*> floats;
};

class RampSource : public ControlSignalSource
{
public:
    RampSource() : ControlSignalSource(String("RampSource"), String("Ramp"), Unipolar)
    {
        setPolyphonic(false);
    }
    using ControlSignalSource::renderControl;
    // Writes one control value for every 32 frames plus one for the end of the block: 512 frames
    // give (512 + 31) / 32 = 16, so indices 0 to 16 are filled, 17 values. A partial step rounds
    // up, so 100 frames give 5. The old constant flag is saved before it is cleared, since the
    // ramp moves in every block.
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames, bool) override
    {
        state.wasConstant = state.constant;
        state.constant = 0;
        float* at = valueAt(state, context);
        for (int i = 0; i <= (frames + 31) / 32; ++i)
            at[i] = phase = phase >= 1.0f ? 0.0f : phase + 0.01f;
    }
    // Lives in the source and not in its state, so the ramp runs on across blocks: it climbs by
    // 0.01 a value and returns to 0 once it has reached 1. No two neighbouring values are equal.
    float phase = 0.0f;
};

// One block as every benchmark here times it: parameter changes go to the prototype state first,
// then modulation is evaluated into the shared state, and the context is moved on by the same
// number of frames.
void runBlock(RenderContext& context, Element& element)
{
    element.applyPendingParameters(*element.getPrototypeState());
    element.evaluateModulation(context, blockFrames, *element.getSharedState());
    benchmark::DoNotOptimize(element.getSharedState());
    context.endBlock(blockFrames);
}

void BM_Modulation45_NoneChanging(benchmark::State& state)
{
    auto element = boost::make_shared<BenchElement>();
    element->prepareTree(48000.0f, blockFrames);
    RenderContext context;
    for (auto _ : state)
        runBlock(context, *element);
}
BENCHMARK(BM_Modulation45_NoneChanging);

// The same with every envelope asked each block (the owner's needs-refresh flag raised): each
// takes the unchanged shortcut.
void BM_Modulation45_NoneChangingAllEvaluated(benchmark::State& state)
{
    auto element = boost::make_shared<BenchElement>();
    element->prepareTree(48000.0f, blockFrames);
    RenderContext context;
    for (auto _ : state)
    {
        // Raised again ahead of each block and inside the timing, where one flag write is small
        // beside 45 envelopes.
        element->getSharedState()->setFlag(ElementState::NeedsRefresh, true);
        runBlock(context, *element);
    }
}
BENCHMARK(BM_Modulation45_NoneChangingAllEvaluated);

void BM_Modulation45_AllChanging(benchmark::State& state)
{
    auto element = boost::make_shared<BenchElement>();
    element->prepareTree(48000.0f, blockFrames);
    RenderContext context;
    float target = 0.0f;
    for (auto _ : state)
    {
        // A host automating every parameter each block: every envelope glides. The host's
        // side of the change is not part of the block's cost.
        state.PauseTiming();
        // Starts at 0, so the targets run 0.9, 0.1, 0.9 and so on. Each differs from the one
        // before, so no block repeats a value.
        target = target > 0.5f ? 0.1f : 0.9f;
        for (unsigned id : benchIds())
            element->changeFloatParameter(id, target, true);
        state.ResumeTiming();
        runBlock(context, *element);
    }
}
BENCHMARK(BM_Modulation45_AllChanging);

void BM_Modulation45_AllModulated(benchmark::State& state)
{
    auto element = boost::make_shared<BenchElement>();
    // The shared pointer handed to addChild takes ownership. The raw pointer is kept just to
    // prepare the source below and must not be deleted here.
    auto* source = new RampSource;
    element->addChild(boost::shared_ptr<Element>(source));
    element->prepareTree(48000.0f, blockFrames);
    source->prepareTree(48000.0f, blockFrames);
    for (unsigned id : benchIds())
    {
        ConnectionRequest request;
        request.parameterIndex = id;
        // Has to match the second name RampSource passes to its base constructor. All 45
        // connections use this one source.
        request.sourceName = String("Ramp");
        request.ratio = 0.25f;
        element->addConnection(request, true);
    }
    RenderContext context;
    for (auto _ : state)
        runBlock(context, *element);
}
BENCHMARK(BM_Modulation45_AllModulated);

} // namespace
