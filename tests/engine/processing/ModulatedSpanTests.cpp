// The render road with a real parameter envelope: a host-style change glides, so the block's
// modulation varies and the element is processed in 32-frame spans, each with its own value.

#include "TestElements.h"

#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::test;

namespace
{

// The level is written through setLevel and read back in processSpan, so each recorded span shows
// the value in force when it was processed.
struct GlideState : ProcessingElementState
{
    using ProcessingElementState::ProcessingElementState;
    GlideState(const GlideState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) GlideState(*this); }
    float level = 0.0f;
};

// Has its own static id and its own registered name; the unnamed namespace keeps it apart from
// functions of the same name in other test sources.
unsigned levelId()
{
    static const unsigned id = ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("GlideLevel"), 0.0f, ParameterRange<float>{0.0f, 1.0f}));
    return id;
}

// Unchecked cast: it holds because GlideElement installs a GlideState for both of its states.
float getLevel(void*, const ElementState& s)
{
    return static_cast<const GlideState&>(s).level;
}
void setLevel(void*, ElementState& s, float v)
{
    static_cast<GlideState&>(s).level = v;
}

// One processSpan call: where the span starts in the block, its length in frames, and the level at
// that moment.
struct LevelSpan
{
    std::int32_t offset;
    unsigned frames;
    float level;
};

class GlideElement : public ProcessingElement
{
public:
    GlideElement() : ProcessingElement(String("GlideElement"), String("Glide"))
    {
        setStates(new GlideState(this), new GlideState(this));
        addFloatParameter(new ParameterInfo<float>(*this, levelId(), ParameterGetter<float>(this, &getLevel),
                                                   ParameterSetter<float>(this, &setLevel)));
    }
    void processSpan(RenderContext&, ProcessingElementState& state, unsigned frames) override
    {
        // Reads the state it was handed, and copies the level because the next span overwrites it.
        spans.push_back({state.renderOffset, frames, static_cast<GlideState&>(state).level});
    }
    // Lets a test see the level even when processSpan was never called, as in a bypassed block.
    float stateLevel() const { return static_cast<GlideState*>(getSharedState())->level; }
    std::vector<LevelSpan> spans;
};

struct Glide
{
    // The element is held by pointer so that it is created after modulation is installed, and not
    // in the member initialisation before the constructor body.
    Glide()
    {
        modulation::installModulation();
        element = std::make_unique<GlideElement>();
        element->prepareTree(48000.0f, 512);
        context.setSampleRate(48000.0f);
    }
    ElementParamEnvelopeState& envelopeState()
    {
        return element->findParameterEnvelope(levelId())->stateIn(context);
    }
    RenderContext context;
    std::unique_ptr<GlideElement> element;
};

} // namespace

TEST(ProcessingElementModulation, GlidingValueIsSlicedWithOneValuePerSpan)
{
    Glide g;
    ASSERT_NE(g.element->findParameterEnvelope(levelId()), nullptr);
    // With the level at rest the 70 frames are not cut, which shows that the slicing below comes
    // from the change alone.
    g.element->render(g.context, 70);
    ASSERT_EQ(g.element->spans.size(), 1u); // nothing moves yet: one whole span
    g.element->spans.clear();

    g.element->changeFloatParameter(levelId(), 1.0f, true);
    g.element->render(g.context, 70);
    ElementParamEnvelopeState& es = g.envelopeState();
    // The envelope must still be moving; a constant one would give a single span of 70 frames.
    ASSERT_EQ(es.constant, 0);
    ASSERT_EQ(g.element->spans.size(), 3u);
    const std::int32_t offsets[] = {0, 32, 64};
    const unsigned frames[] = {32, 32, 6};
    for (int s = 0; s < 3; ++s)
    {
        EXPECT_EQ(g.element->spans[s].offset, offsets[s]);
        EXPECT_EQ(g.element->spans[s].frames, frames[s]);
        EXPECT_EQ(g.element->spans[s].level, es.buffer[s]) << s; // modulation span s
    }
    // The target is 1 and the start 0, so the level has to rise from the first span to the last.
    EXPECT_LT(g.element->spans[0].level, g.element->spans[2].level);
}

TEST(ProcessingElementModulation, BypassedElementPushesTheLastSpanOnce)
{
    Glide g;
    g.element->render(g.context, 70);
    g.element->spans.clear();
    g.element->setBoolParameter(Element::bypassId(), true);
    // Queued while bypassed: the value must keep gliding although no audio is processed.
    g.element->changeFloatParameter(levelId(), 1.0f, true);
    g.element->render(g.context, 70);
    EXPECT_TRUE(g.element->spans.empty());
    ElementParamEnvelopeState& es = g.envelopeState();
    ASSERT_EQ(es.constant, 0);
    // The spans of 70 frames start at 0, 32 and 64, so the last is number 2. Its value must be the
    // one left in the shared state; the next check makes sure that it differs from the first
    // span's.
    EXPECT_EQ(g.element->stateLevel(), es.buffer[2]);
    EXPECT_NE(es.buffer[2], es.buffer[0]);
    EXPECT_TRUE(g.element->getSharedState()->isModulationConstant());
}
