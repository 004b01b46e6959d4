/*
 * Checks how an envelope combines a parameter's stored value, its glide and its connected control
 * sources into the values an element sees during a block. Fixture ties one element to one render
 * context: block renders a span, next closes it, and sources are added by name before a connection
 * asks for that name. Results are read from the envelope's state (buffer, constant, changed, base,
 * output) or from the element's own fields. The parameterised tests recompute the glide step by
 * step as a reference. The later tests enter a fake voice and follow the display from the shared
 * state to the voice's and back.
 */
#include "tests/engine/processing/modulation/ModulationTestSupport.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace zeq::test
{
namespace
{

struct Fixture
{
    explicit Fixture(float rate = 44100.0f)
    {
        element = boost::make_shared<ModElement>();
        element->prepareTree(rate, 512);
        context.setSampleRate(rate);
    }

    // The caller gets a plain pointer for steering the source, while the element's shared_ptr owns
    // it. The source may be changed as long as the fixture lives, but not deleted.
    TestControlSource* addSource(const char* name, float value,
                                 int32_t polarity = ControlSignalSource::Unipolar)
    {
        auto* source = new TestControlSource(String(name), polarity);
        source->value = value;
        element->addChild(boost::shared_ptr<Element>(source));
        // The constructor prepared the tree before this source existed, so the source has to be
        // prepared on its own, at the element's rate.
        source->prepareTree(element->getSampleRate(), 512);
        return source;
    }

    // Renders one span and leaves the context's block open. The tests call next with the same
    // frame count before they render another span.
    void block(int frames) { renderModulation(context, *element, frames); }
    void next(int frames) { context.endBlock(static_cast<std::uint64_t>(frames)); }

    boost::shared_ptr<ModElement> element;
    RenderContext context;
};

const ModIds& ids = modIds();

// ----- glide ---------------------------------------------------------------------------------------------

class EnvelopeGlide : public ::testing::TestWithParam<float>
{
};

TEST_P(EnvelopeGlide, HostChangeGlidesWithThePer32ConstantAndSnaps)
{
    const float rate = GetParam();
    Fixture f(rate);
    // Puts the level at 0 directly, without a queued edit. It otherwise rests at 50, and the glide
    // below is meant to cover the whole way from 0 to 100.
    f.element->floatInfo(ids.level).setFloatNow(*f.element, 0.0f);
    ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.level);
    // Both constants describe one curve: 32 steps with g1 keep (0.33^(100 / rate))^32 of the
    // distance, which is what one step with g32 keeps. That lets a span mix whole sub-blocks with
    // single frames.
    const float g32 = static_cast<float>(1.0 - std::pow(0.33, 3200.0 / rate));
    const float g1 = static_cast<float>(1.0 - std::pow(0.33, 100.0 / rate));
    EXPECT_NEAR(envelope.getGlidePer32(), g32, 1e-7);
    EXPECT_NEAR(envelope.getGlidePerFrame(), g1, 1e-7);

    f.block(64);
    ElementParamEnvelopeStateImpl& state = sharedOf(envelope);
    EXPECT_EQ(state.constant, 1);
    EXPECT_EQ(state.changed, 0);
    f.next(64);

    // A host edit: queued, applied by the audio thread at the next block.
    f.element->changeFloatParameter(ids.level, 100.0f, true);
    // 441 frames at 44100, which end inside a sub-block, and 960 at 96000, which are exactly 30
    // sub-blocks. The two rates thus cover both endings.
    const int tenMs = static_cast<int>(std::lround(rate * 0.01));
    f.block(tenMs);
    EXPECT_EQ(state.constant, 0);
    EXPECT_EQ(state.changed, 1);
    // The element has to learn that its modulation varies within the block, since one value for
    // the whole span would no longer be right.
    EXPECT_FALSE(f.element->getSharedState()->isModulationConstant());
    // Rounds up, so a partial last sub-block counts: 441 frames give 14, the last of them 25
    // frames long.
    const int n = (tenMs + 31) / 32;
    double c = 0.0; // a double-precision reference of the same steps
    for (int k = 0; k < n; ++k)
    {
        // The entry is compared before the step is taken, because value k belongs to the start of
        // sub-block k.
        EXPECT_NEAR(state.buffer[k], 100.0 * c, 1e-3) << "value " << k;
        const int m = std::min(tenMs - 32 * k, 32);
        if (m == 32)
            c += (1.0 - c) * g32;
        else
            for (int i = 0; i < m; ++i)
                c += (1.0 - c) * g1;
    }
    // After 10 ms a third of the distance remains.
    EXPECT_NEAR(1.0 - state.base, 0.33, 1e-4);
    // base is the position within the parameter's range, from 0 to 1, so a level of 100 is a base
    // of 1.
    EXPECT_NEAR(state.base, c, 1e-5);
    // The entry after the last lies a full 32 frames beyond the last sub-block's start, although
    // base stops where the span ends. For 441 frames 7 single steps are missing; the outer
    // remainder makes that 0 for 960.
    for (int i = 0; i < (32 - tenMs % 32) % 32; ++i)
        c += (1.0 - c) * g1;
    EXPECT_NEAR(state.buffer[n], 100.0 * c, 1e-3);
    // output is the value of the last sub-block that was rendered, not the one looking ahead to
    // the next boundary.
    EXPECT_NEAR(state.output, state.buffer[n - 1], 1e-6);
    f.next(tenMs);

    // Glide on to the snap, then the exact target arrives as one constant value.
    int blocks = 0;
    // The limit turns a glide that fails to settle into a failed test instead of an endless loop.
    while (state.constant == 0 && blocks < 10000)
    {
        f.block(512);
        f.next(512);
        ++blocks;
    }
    ASSERT_LT(blocks, 10000);
    // The settling block is constant and yet changed: its single value is new to the element. The
    // exact comparisons below hold because the glide snaps, as an approach by fractions would only
    // come close.
    EXPECT_EQ(state.changed, 1);
    EXPECT_EQ(state.buffer[0], 100.0f);
    EXPECT_EQ(state.base, 1.0f);
    EXPECT_EQ(f.element->shared().level, 100.0f);
    // The span after that hands nothing new.
    envelope.computeBlock(f.context, 512, state, *f.element->getSharedState());
    EXPECT_EQ(state.constant, 1);
    EXPECT_EQ(state.changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, EnvelopeGlide, ::testing::Values(44100.0f, 96000.0f));

// ----- value counts --------------------------------------------------------------------------------------

class EnvelopeValueCounts : public ::testing::TestWithParam<int>
{
};

// Calls computeBlock directly and measures how far the render arena moves, which shows the size of
// the buffer as well as its contents.
TEST_P(EnvelopeValueCounts, SpanCarriesOneValuePerSubBlockPlusTheNextBoundary)
{
    const int frames = GetParam();
    Fixture f;
    f.element->floatInfo(ids.level).setFloatNow(*f.element, 0.0f);
    ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.level);
    ElementParamEnvelopeStateImpl& state = sharedOf(envelope);
    ElementState& target = *f.element->getSharedState();
    ScratchArena& arena = f.context.getRenderArena();

    // Unchanged: one value.
    std::size_t before = arena.getUsedInCurrentBlock();
    envelope.computeBlock(f.context, frames, state, target);
    // A single float still takes 16 bytes, because the arena hands out memory in multiples of 16.
    EXPECT_EQ(arena.getUsedInCurrentBlock() - before, 16u);
    EXPECT_EQ(state.buffer[0], 0.0f);

    f.element->changeFloatParameter(ids.level, 100.0f, true);
    // The edit is only queued. With computeBlock called on its own, the test has to apply it by
    // hand, or the envelope would still see the old 0.
    f.element->applyPendingParameters(*f.element->getPrototypeState());
    target.changeCount = f.element->getChangeCount();
    before = arena.getUsedInCurrentBlock();
    envelope.computeBlock(f.context, frames, state, target);
    const int n = (frames + 31) / 32;
    // n + 1 floats, rounded up to 16 bytes: 100 frames give n = 4, so 20 bytes become 32.
    const std::size_t bytes = ((static_cast<std::size_t>(n + 1) * sizeof(float) + 15) / 16) * 16;
    EXPECT_EQ(arena.getUsedInCurrentBlock() - before, bytes);
    EXPECT_TRUE(target.needsRefresh());

    const float g32 = envelope.getGlidePer32(), g1 = envelope.getGlidePerFrame();
    // The reference runs in float with the same steps, since EXPECT_FLOAT_EQ leaves room for just
    // a few units in the last place.
    float c = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        EXPECT_FLOAT_EQ(state.buffer[k], 100.0f * c);
        const int m = std::min(frames - 32 * k, 32);
        if (m == 32)
            c += (1.0f - c) * g32;
        else
            for (int i = 0; i < m; ++i)
                c += (1.0f - c) * g1;
    }
    // Value n: 32 frames after the start of the last sub-block.
    for (int i = 0; i < (32 - frames % 32) % 32; ++i)
        c += (1.0f - c) * g1;
    // For 100 frames the reference took 3 whole steps and 4 single ones, then 28 more to reach
    // frame 128, where value 4 belongs.
    EXPECT_NEAR(state.buffer[n], 100.0f * c, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Frames, EnvelopeValueCounts, ::testing::Values(1, 31, 32, 33, 100, 512));

TEST(Envelope, FirstValueIsTheStartOfTheSpanForN)
{
    // The cases sit on both sides of the rounding: (32 + 31) / 32 is 1, (33 + 31) / 32 is 2.
    const struct
    {
        int frames, n;
    } cases[] = {{1, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (const auto& c : cases)
        EXPECT_EQ((c.frames + 31) / 32, c.n);
}

// ----- jumps ---------------------------------------------------------------------------------------------

TEST(Envelope, IntBoolAndUnsmoothedValuesJumpWithinOneSpan)
{
    Fixture f;
    // The first span hands over the initial values, so that a changed flag in the second can come
    // only from the edits.
    f.block(64);
    f.next(64);
    f.element->changeIntParameter(ids.steps, 7, true);
    f.element->changeBoolParameter(ids.enabled, true, true);
    f.element->changeFloatParameter(ids.hard, 1.0f, true);
    f.block(64);
    // One value and a changed flag together mean that the new setting arrived whole, with no steps
    // between old and new.
    for (unsigned id : {ids.steps, ids.enabled, ids.hard})
    {
        ElementParamEnvelopeStateImpl& state = sharedOf(f.element->envelope(id));
        EXPECT_EQ(state.constant, 1) << id;
        EXPECT_EQ(state.changed, 1) << id;
    }
    EXPECT_EQ(f.element->shared().steps, 7);
    EXPECT_TRUE(f.element->shared().enabled);
    EXPECT_EQ(f.element->shared().hard, 1.0f);
    // Ints are kept as a fraction of their range as well, here 0.7 for a 7.
    EXPECT_FLOAT_EQ(sharedOf(f.element->envelope(ids.steps)).base, 0.7f);
}

TEST(Envelope, VoiceValueWithJumpIsTakenWithoutGlide)
{
    Fixture f;
    f.block(32);
    f.next(32);
    ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.level);
    ElementParamEnvelopeStateImpl& state = sharedOf(envelope);
    // The voice value is in the parameter's own units and comes on top of the stored one: 50 + 30
    // = 80. The last flag makes it jump, so the next span is already constant.
    envelope.startVoiceValue(state, 30.0f, false, true, *f.element->getSharedState());
    EXPECT_TRUE(f.element->getSharedState()->needsRefresh());
    f.block(32);
    EXPECT_EQ(state.constant, 1);
    EXPECT_FLOAT_EQ(f.element->shared().level, 80.0f);
    // Accumulating adds to the voice value of an additive parameter.
    envelope.startVoiceValue(state, 5.0f, true, true, *f.element->getSharedState());
    f.next(32);
    f.block(32);
    // The 5 joined the 30 already held, 50 + 35 = 85; replacing it would have given 55.
    EXPECT_FLOAT_EQ(f.element->shared().level, 85.0f);
}

TEST(Envelope, IntWithEmptyRangeStaysAtItsMinimum)
{
    Fixture f;
    f.addSource("One", 1.0f);
    f.element->addConnection(request(ids.zero, "One", 1.0f), true);
    f.block(32);
    ElementParamEnvelopeStateImpl& state = sharedOf(f.element->envelope(ids.zero));
    // Minimum and maximum coincide, so scaling by the width of the range would divide by zero. The
    // base has to be 0 and not NaN, even with a source at full strength.
    EXPECT_EQ(state.base, 0.0f);
    EXPECT_EQ(state.output, 0.0f);
    EXPECT_EQ(f.element->shared().zero, 0);
}

// ----- combinations --------------------------------------------------------------------------------------

TEST(Envelope, AdditiveConnectionsAddAndClamp)
{
    // The level rests at 0.5 of its range, and each source adds its value times its ratio. The
    // first case reaches 0.5 + 0.5 + 0.1 = 1.1 and is held to 100, the third falls to -0.5 and is
    // held to 0, the last gives 0.5 - 0.2 = 0.3.
    const struct
    {
        float ratioA, ratioB;
        float expectedLevel;
    } cases[] = {{0.5f, 0.25f, 100.0f}, {0.25f, 0.25f, 85.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -0.5f, 30.0f}};
    for (const auto& c : cases)
    {
        Fixture f;
        f.addSource("A", 1.0f);
        f.addSource("B", 0.4f);
        f.element->addConnection(request(ids.level, "A", c.ratioA), true);
        f.element->addConnection(request(ids.level, "B", c.ratioB), true);
        ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.level);
        EXPECT_TRUE(envelope.hasActiveConnections());
        // Two connections feed the level, yet its envelope is listed once, so it is evaluated once
        // per span.
        ASSERT_EQ(f.element->getModulatedEnvelopes().size(), 1u);
        f.block(64);
        EXPECT_EQ(sharedOf(envelope).constant, 1);
        EXPECT_NEAR(f.element->shared().level, c.expectedLevel, 1e-4) << c.ratioA << " " << c.ratioB;
    }
}

TEST(Envelope, MultiplicativeConnectionScalesTheValue)
{
    // For a source s, a positive ratio r gives the factor 1 - r + r * s and a negative one 1 - |r|
    // * s. With s = 0.5 and r = 0.5 that is 0.75, and 0.8 becomes 0.6.
    const struct
    {
        float source, ratio, expected;
        bool changed;
    } cases[] = {{0.0f, 1.0f, 0.0f, true},
                 {0.0f, -1.0f, 0.8f, false},
                 {1.0f, 1.0f, 0.8f, false},
                 {0.5f, 0.5f, 0.6f, true},
                 {1.0f, -0.5f, 0.4f, true}};
    for (const auto& c : cases)
    {
        Fixture f;
        f.element->floatInfo(ids.depth).setFloatNow(*f.element, 0.8f);
        f.addSource("S", c.source);
        ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.depth);
        EXPECT_FALSE(envelope.isAdditive());
        f.element->addConnection(request(ids.depth, "S", c.ratio), true);
        f.block(32);
        EXPECT_NEAR(f.element->shared().depth, c.expected, 1e-6) << c.source << " " << c.ratio;
        // A factor of 1 leaves the stored 0.8 as it is, so the connected envelope must not report
        // a change.
        if (!c.changed)
        {
            EXPECT_EQ(sharedOf(envelope).changed, 0) << c.source << " " << c.ratio;
        }
    }
}

TEST(Envelope, InvertedBipolarSourceContributesTheNegatedValue)
{
    Fixture f;
    f.addSource("Bi", 0.5f, ControlSignalSource::Bipolar);
    ConnectionRequest r = request(ids.level, "Bi", 0.5f);
    r.inverted = true;
    f.element->addConnection(r, true);
    f.block(32);
    // The inverted 0.5 counts as -0.5; times the ratio 0.5 it takes a quarter of the range away,
    // 50 - 25.
    EXPECT_FLOAT_EQ(f.element->shared().level, 25.0f);
}

TEST(Envelope, UnchangedZeroRatioConnectionDoesNotRenderItsSource)
{
    Fixture f;
    TestControlSource* source = f.addSource("S", 1.0f);
    f.element->addConnection(request(ids.level, "S", 0.0f), true);
    f.block(32);
    f.next(32);
    f.block(32);
    // The source notes its render calls. None in two spans shows that a connection which adds
    // nothing costs nothing.
    EXPECT_TRUE(source->calls.empty());
    EXPECT_EQ(f.element->shared().level, 50.0f);
}

TEST(Envelope, RemovingTheLastConnectionRestoresTheStoredValue)
{
    Fixture f;
    f.addSource("S", 1.0f);
    f.element->addConnection(request(ids.level, "S", 0.3f, 0, "Route"), true);
    f.block(32);
    EXPECT_FLOAT_EQ(f.element->shared().level, 80.0f);
    f.next(32);
    // Removal goes by parameter and connection name, so the text has to match the one given in the
    // request.
    f.element->removeConnection(ids.level, String("Route"), true);
    EXPECT_FALSE(f.element->envelope(ids.level).hasActiveConnections());
    EXPECT_TRUE(f.element->getModulatedEnvelopes().empty());
    // No envelope is listed as modulated any more, but this span must still take the level back to
    // 50, or it would stay at the last modulated value.
    f.block(32);
    EXPECT_FLOAT_EQ(f.element->shared().level, 50.0f);
}

TEST(Envelope, SwitchingBypassReachesTheElement)
{
    Fixture f;
    f.addSource("S", 1.0f);
    f.element->addConnection(request(ids.level, "S", 0.3f), true);
    f.block(32);
    EXPECT_FLOAT_EQ(f.element->shared().level, 80.0f);
    f.next(32);
    connectionOf(f.element->envelope(ids.level), 0)->setBypass(true);
    f.block(32);
    // Neither the source's value nor the ratio moved, so the bypass switch itself has to count as
    // a change; otherwise the element would keep its 80.
    EXPECT_EQ(sharedOf(f.element->envelope(ids.level)).changed, 1);
    EXPECT_FLOAT_EQ(f.element->shared().level, 50.0f);
    f.next(32);
    connectionOf(f.element->envelope(ids.level), 0)->setBypass(false);
    f.block(32);
    EXPECT_FLOAT_EQ(f.element->shared().level, 80.0f);
}

TEST(Envelope, BypassedSourceIsPassedOver)
{
    Fixture f;
    TestControlSource* source = f.addSource("S", 1.0f);
    f.element->addConnection(request(ids.level, "S", 0.3f), true);
    f.block(32);
    EXPECT_FLOAT_EQ(f.element->shared().level, 80.0f);
    f.next(32);
    // The source's own "Bypass", from its processing element base.
    source->setBoolParameter(Element::bypassId(), true);
    ASSERT_TRUE(source->getBoolParameter(Element::bypassId()));
    // The setting must also show in the source's state, not just in the parameter.
    EXPECT_TRUE(static_cast<ControlSignalSourceState&>(*source->getSharedState()).isBypassed());
    f.block(32);
    EXPECT_FLOAT_EQ(f.element->shared().level, 50.0f);
    f.next(32);
    source->setBoolParameter(Element::bypassId(), false);
    f.block(32);
    EXPECT_FLOAT_EQ(f.element->shared().level, 80.0f);
}

TEST(Envelope, VaryingSourceGivesControlRateValuesAndSlicedProcessing)
{
    Fixture f;
    TestControlSource* source = f.addSource("Ramp", 0.0f);
    // The source now climbs 0.1 per 32 frames. At ratio 0.5 the level rises by 5 per sub-block:
    // 50, 55, 60, 65 and, for the boundary after the 100 frames, 70.
    source->slope = 0.1f;
    f.element->addConnection(request(ids.level, "Ramp", 0.5f), true);
    f.block(100);
    ElementParamEnvelopeStateImpl& state = sharedOf(f.element->envelope(ids.level));
    EXPECT_EQ(state.constant, 0);
    EXPECT_FALSE(f.element->getSharedState()->isModulationConstant());
    for (int k = 0; k <= 4; ++k)
        EXPECT_NEAR(state.buffer[k], 100.0f * (0.5f + 0.5f * 0.1f * static_cast<float>(k)), 1e-4) << k;
    EXPECT_NEAR(state.output, state.buffer[3], 1e-6);
    // Slice k gets value k.
    f.element->applyModulation(f.context, *f.element->getSharedState(), 2);
    EXPECT_NEAR(f.element->shared().level, 60.0f, 1e-4);
}

TEST(Envelope, AudioRateParameterGetsOneValuePerFrame)
{
    Fixture f;
    TestControlSource* source = f.addSource("Ramp", 0.0f);
    source->slope = 0.125f;
    f.element->addConnection(request(ids.fast, "Ramp", 1.0f), true);
    ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.fast);
    EXPECT_TRUE(envelope.isPerFrame());
    ScratchArena& arena = f.context.getRenderArena();
    const std::size_t before = arena.getUsedInCurrentBlock();
    ElementParamEnvelopeStateImpl& state = sharedOf(envelope);
    f.element->getSharedState()->setFlag(ElementState::NeedsRefresh, true);
    envelope.computeBlock(f.context, 70, state, *f.element->getSharedState());
    // 70 frames touch 3 sub-blocks. With one more for the boundary that makes 4 * 32 values, so
    // the buffer reaches past the last frame.
    EXPECT_GE(arena.getUsedInCurrentBlock() - before, 4u * 32u * sizeof(float));
    EXPECT_EQ(state.constant, 0);
    for (int frame = 0; frame < 70; ++frame)
    {
        // The source gives one value per 32 frames and the envelope draws a straight line between
        // them: frame 16 lies halfway from 0.5 to 0.625, at 0.5625.
        const float control = 0.5f + 0.125f * static_cast<float>(frame) / 32.0f;
        EXPECT_NEAR(state.buffer[frame], std::min(control, 1.0f), 1e-5) << frame;
    }
    EXPECT_FLOAT_EQ(state.output, state.buffer[69]);
    // What is published for display is the last frame of the span, about 0.77 here.
    EXPECT_FLOAT_EQ(envelope.getPublishedValue().value, state.buffer[69]);
}

TEST(Envelope, TwoEnvelopesReadingOneSourceRenderItOnce)
{
    Fixture f;
    TestControlSource* source = f.addSource("Ramp", 0.0f);
    source->slope = 0.1f;
    f.element->addConnection(request(ids.level, "Ramp", 1.0f), true);
    f.element->addConnection(request(ids.pan, "Ramp", 1.0f), true);
    f.block(64);
    EXPECT_EQ(source->calls.size(), 1u);
    const auto& a = sharedOf(f.element->envelope(ids.level));
    const auto& b = sharedOf(f.element->envelope(ids.pan));
    // Both sides are brought back to the source's own value: the level rests at 50 in a range 100
    // wide, pan at 0 in a range 2 wide. For k = 1 the level is 60 and pan 0.2, and both give 0.1.
    for (int k = 0; k <= 2; ++k)
        EXPECT_NEAR((a.buffer[k] - 50.0f) / 100.0f, b.buffer[k] / 2.0f, 1e-5);
}

// ----- voices --------------------------------------------------------------------------------------------

struct ValueListener
{
    std::vector<CheckedValue<float>> seen;
    // Keeps the values in the order they arrive, so back() is the latest. An entry that is not
    // valid means there is nothing to show.
    void onValue(const ElementParamEnvelope*, CheckedValue<float> value) { seen.push_back(value); }
};

TEST(Envelope, VoiceStatesStartFinishAndHandBackTheDisplay)
{
    FakeVoice::install();
    Fixture f;
    TestControlSource* source = f.addSource("Env", 0.4f);
    source->setPolyphonic(true);
    f.element->addConnection(request(ids.level, "Env", 0.5f), true);
    ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.level);
    ValueListener listener;
    envelope.getEnvelopeSignals().valueChanged.connect(&listener, &ValueListener::onValue);

    {
        FakeVoice voice;
        // From here on the context belongs to the voice, and stateIn returns the voice's own
        // states instead of the shared ones.
        voice.enter(f.context);
        EngineEvent note;
        note.type = 144;
        f.element->startVoice(f.context, note);
        auto& voiceState = static_cast<ElementParamEnvelopeStateImpl&>(envelope.stateIn(f.context));
        EXPECT_NE(&voiceState, &sharedOf(envelope));
        // The display moves to the voice as soon as it starts, before anything has been rendered.
        EXPECT_EQ(envelope.getDisplayedStateId(), voiceState.id);
        EXPECT_EQ(source->getStage(f.context), ControlSignalSourceState::Started);
        EXPECT_NE(&source->stateIn(f.context), source->getSharedState());

        ElementState& elementVoiceState = *modulation::contextState(*f.element, f.context);
        f.element->evaluateModulation(f.context, 32, elementVoiceState);
        // The source's 0.4 at ratio 0.5 adds 0.2 to the resting 0.5.
        EXPECT_FLOAT_EQ(static_cast<ModState&>(elementVoiceState).level, 70.0f);
        EXPECT_FALSE(envelope.isSourceFinished(f.context));
        ASSERT_FALSE(listener.seen.empty());
        EXPECT_TRUE(listener.seen.back().valid);
        EXPECT_FLOAT_EQ(listener.seen.back().value, 70.0f);

        f.element->endVoice(f.context, note);
        EXPECT_EQ(source->getStage(f.context), ControlSignalSourceState::Ended);
        // Ended is not yet finished. The source may go on sounding out, and the envelope reports
        // the end only after a render in which the source finishes.
        source->finishAfterRender = true;
        f.next(32);
        f.element->evaluateModulation(f.context, 32, elementVoiceState);
        EXPECT_TRUE(envelope.isSourceFinished(f.context));

        // The states go one by one. Destroying the envelope's sends an invalid value and returns
        // its display to the shared state, while the source keeps its last value until its own
        // state is destroyed.
        voice.destroy(envelope);
        EXPECT_FALSE(listener.seen.back().valid);
        EXPECT_EQ(envelope.getDisplayedStateId(), sharedOf(envelope).id);
        EXPECT_TRUE(source->hasLastValue());
        voice.destroy(*source);
        EXPECT_FALSE(source->hasLastValue());
        EXPECT_EQ(source->getDisplayedSerial(),
                  static_cast<ControlSignalSourceState*>(source->getSharedState())->serial);
        // The voice dies at the end of this scope but the context lives on, so it must let go of
        // the voice first.
        f.context.setVoiceContext(nullptr);
    }
    // The listener is a local declared after the fixture and dies before it. Left connected, a
    // signal sent during the fixture's teardown could reach a dead object.
    envelope.getEnvelopeSignals().valueChanged.disconnect(&listener, &ValueListener::onValue);
}

TEST(Envelope, StateIdsAndSerialsDifferAcrossClones)
{
    Fixture f;
    ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.level);
    ScratchArena arena(4096);
    ElementState* copy = sharedOf(envelope).clone(arena);
    // Displays pick their state by id, so a copy needs a new one while its values stay the same.
    EXPECT_NE(static_cast<ElementParamEnvelopeStateImpl*>(copy)->id, sharedOf(envelope).id);
    EXPECT_EQ(static_cast<ElementParamEnvelopeStateImpl*>(copy)->output, sharedOf(envelope).output);
    // The copy was built in arena memory, so it is destroyed in place; a plain delete would try to
    // free memory that belongs to the arena.
    ElementState::destroyInArena(copy);
}

} // namespace
} // namespace zeq::test
