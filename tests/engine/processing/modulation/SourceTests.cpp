/*
 * Drives the base control-signal source through a test source that logs its render calls and puts
 * out value + slope * index, one value per 32 frames and one at the end. Each test hangs sources
 * below a modulated element, connects them to its parameters and renders by hand. A source
 * computes only when it has readers, and a span already covered in the same pass is not computed
 * again until endBlock() starts the next one. Modulation connections read the buffer, while
 * edition connections write the end value into the stored parameter. The tests also cover voice
 * stages and the removal of a source that still has readers.
 */
#include "tests/engine/processing/modulation/ModulationTestSupport.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace zeq::test
{
namespace
{

// Bound during static initialisation, before any test runs. Inside ChangeListener the member of
// the same name hides it.
const ModIds& ids = modIds();

// Holds a prepared parent element and a context at the same rate of 44100. Sources are added later
// and are not prepared by the constructor.
struct SourceFixture
{
    SourceFixture()
    {
        element = boost::make_shared<ModElement>();
        element->prepareTree(44100.0f, 512);
        context.setSampleRate(44100.0f);
    }

    // The element's shared pointer owns the source, so the returned raw pointer is good only until
    // the source is removed or the fixture ends.
    TestControlSource* addSource(const char* name, float value, float slope = 0.0f,
                                 int32_t polarity = ControlSignalSource::Unipolar)
    {
        auto* source = new TestControlSource(String(name), polarity);
        source->value = value;
        source->slope = slope;
        element->addChild(boost::shared_ptr<Element>(source));
        // The parent was prepared before this child existed, so the child has to be prepared on
        // its own.
        source->prepareTree(44100.0f, 512);
        return source;
    }

    void renderSource(TestControlSource& source, int frames)
    {
        // The context decides which state is used: the shared one here, or the voice's own once a
        // voice has been entered and the source is polyphonic.
        source.renderControl(context, frames, source.stateIn(context));
    }

    boost::shared_ptr<ModElement> element;
    RenderContext context;
};

// Collects the ids of reported changes. A test connects it by address and must disconnect it
// before it goes out of scope.
struct ChangeListener
{
    std::vector<unsigned> ids;
    void onChange(const Element&, unsigned id) { ids.push_back(id); }
};

// The call returns before any computation because nobody would read the result, so the log stays
// empty.
TEST(ControlSignalSource, WithoutReadersNothingIsRendered)
{
    SourceFixture f;
    TestControlSource* source = f.addSource("S", 0.5f, 0.1f);
    f.renderSource(*source, 64);
    EXPECT_TRUE(source->calls.empty());
    EXPECT_FALSE(source->hasConnections());
}

TEST(ControlSignalSource, IsAProcessingElementPreparedWithoutBuses)
{
    SourceFixture f;
    TestControlSource* source = f.addSource("S", 0.5f);
    EXPECT_FALSE(source->hasProcessingFlag(ProcessingElement::NeedsBusToPrepare));
    EXPECT_EQ(source->getBus(0), nullptr);
    EXPECT_EQ(source->getStringParameter(Element::displayTypeId()).toStdString(), "TestControlSource");
    EXPECT_NE(source->getBoolParameterInfo(Element::bypassId()), nullptr);
    EXPECT_FALSE(source->getBoolParameter(Element::bypassId()));
    EXPECT_EQ(source->getStringParameter(ControlSignalSource::displayNameId()).toStdString(), "S");
    auto* shared = dynamic_cast<ProcessingElementState*>(source->getSharedState());
    ASSERT_NE(shared, nullptr);
    // The shared state must be of the test source's own type, not just the base type, which shows
    // that the source creates its state itself.
    EXPECT_NE(dynamic_cast<TestSourceState*>(shared), nullptr);
    EXPECT_EQ(shared->bypass, 0);
}

// A pass may render a span in parts. The later part gets a larger buffer, takes over the finished
// values and computes from the sub-block it starts in.
TEST(ControlSignalSource, RendersOncePerPassAndContinuesASplitSpan)
{
    SourceFixture f;
    TestControlSource* source = f.addSource("Ramp", 0.0f, 0.1f);
    // Needed for any rendering at all, since a source without readers is skipped.
    f.element->addConnection(request(ids.level, "Ramp", 1.0f), true);
    auto& state = static_cast<ControlSignalSourceState&>(*source->getSharedState());

    f.renderSource(*source, 100);
    ASSERT_EQ(source->calls.size(), 1u);
    EXPECT_EQ(source->calls[0].frames, 100);
    EXPECT_TRUE(source->calls[0].wholeSpan);
    // 100 frames start four sub-blocks, so indices 0 to 3 are control values and index 4 is the
    // end value. The pointer is kept only to see later that the buffer was replaced.
    float* first = state.buffer;
    for (int i = 0; i <= 4; ++i)
        EXPECT_FLOAT_EQ(first[i], 0.1f * static_cast<float>(i));

    // Covered already: nothing happens.
    f.renderSource(*source, 64);
    EXPECT_EQ(source->calls.size(), 1u);

    // The second part of the span, from frame 100: nine values, 0 to 4 carried over, 3 to 8
    // rendered (value 3 again from frame 100).
    source->value = 10.0f;
    ScratchArena& arena = f.context.getBlockArena();
    const std::size_t before = arena.getUsedInCurrentBlock();
    f.context.blockOffset = 100;
    f.renderSource(*source, 156);
    EXPECT_EQ(arena.getUsedInCurrentBlock() - before, 48u); // 9 floats, 16-byte rounded
    ASSERT_EQ(source->calls.size(), 2u);
    EXPECT_EQ(source->calls[1].frames, 156);
    // Frame 100 lies in sub-block 100 / 32 = 3, so value 3 is written again and changes from 0.3
    // to 10.3, while 0 to 2 keep the old ramp.
    EXPECT_EQ(source->calls[1].firstIndex, 3u);
    EXPECT_NE(state.buffer, first);
    for (int i = 0; i <= 2; ++i)
        EXPECT_FLOAT_EQ(state.buffer[i], 0.1f * static_cast<float>(i)) << i;
    for (int i = 3; i <= 8; ++i)
        EXPECT_FLOAT_EQ(state.buffer[i], 10.0f + 0.1f * static_cast<float>(i)) << i;
    // The mark counts from the start of the pass: offset 100 plus 156 frames.
    EXPECT_EQ(state.renderedUntil, 256u);
    EXPECT_TRUE(source->hasLastValue());
    EXPECT_FLOAT_EQ(source->getLastValue(), 10.0f + 0.1f * 8.0f);

    // A new pass renders again.
    f.context.endBlock(256);
    f.renderSource(*source, 64);
    EXPECT_EQ(source->calls.size(), 3u);
}

// When a source's own parameter is modulated by a varying signal, one call for the whole span
// would see one rate only. The span is therefore cut into slices of 32 frames, and the parameter
// is evaluated anew for each.
TEST(ControlSignalSource, ModulatedOwnParameterIsRenderedSliceBySlice)
{
    SourceFixture f;
    TestControlSource* driven = f.addSource("Driven", 0.2f, 0.05f);
    TestControlSource* driver = f.addSource("Driver", 0.0f, 0.1f);
    f.element->addConnection(request(ids.level, "Driven", 1.0f), true);
    // Modulate the driven source's own rate with a varying source.
    ConnectionRequest r = request(testRateId(), "../Driver", 1.0f);
    driven->addConnection(r, true);
    auto* rateEnvelope =
        static_cast<ElementParamEnvelopeImpl*>(driven->findFloatInfo(testRateId())->getEnvelope());
    ASSERT_NE(rateEnvelope, nullptr);
    ASSERT_TRUE(rateEnvelope->hasActiveConnections());
    ASSERT_EQ(connectionOf(*rateEnvelope, 0)->getSource(), driver);

    // Only the driven source is rendered by hand; the rates logged below show that the driver was
    // rendered on demand.
    f.renderSource(*driven, 100);
    // 100 frames split into 32 + 32 + 32 + 4, and slice k sees the driver's value at its start,
    // 0.1 * k.
    ASSERT_EQ(driven->calls.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
    {
        EXPECT_FALSE(driven->calls[k].wholeSpan);
        EXPECT_EQ(driven->calls[k].frames, k < 3 ? 32 : 4);
        EXPECT_EQ(driven->calls[k].firstIndex, k);
        EXPECT_NEAR(driven->calls[k].rate, 0.1f * static_cast<float>(k), 1e-6) << k;
    }
    auto& state = static_cast<ControlSignalSourceState&>(*driven->getSharedState());
    EXPECT_EQ(state.constant, 0);
    for (int i = 0; i <= 4; ++i)
        EXPECT_FLOAT_EQ(state.buffer[i], 0.2f + 0.05f * static_cast<float>(i));
}

TEST(ControlSignalSource, ConstantOutputIsOneValue)
{
    SourceFixture f;
    TestControlSource* source = f.addSource("C", 0.7f);
    f.element->addConnection(request(ids.level, "C", 1.0f), true);
    f.renderSource(*source, 512);
    auto& state = static_cast<ControlSignalSourceState&>(*source->getSharedState());
    EXPECT_EQ(state.constant, 1);
    EXPECT_FLOAT_EQ(ControlSignalSource::getFirstValue(state), 0.7f);
    EXPECT_FLOAT_EQ(source->getLastValue(), 0.7f);
}

// An edition connection changes the parameter itself, as a user edit would, and reports it. A
// constant signal pushes nothing, so the stored 50 stays and no listener is called.
TEST(ControlSignalSource, EditionPushWritesTheEndValueIntoTheStoredValue)
{
    const struct
    {
        int32_t polarity;
        float value, slope;
        float expected;
    } cases[] = {
        // End value at index 2 of a 64-frame span: value + 2 x slope.
        {ControlSignalSource::Unipolar, 0.05f, 0.1f, 25.0f},  // 0.25
        {ControlSignalSource::Bipolar, -0.7f, 0.1f, 25.0f},   // -0.5 -> 0.25
        {ControlSignalSource::Unipolar, 0.25f, 0.0f, 50.0f},  // constant: nothing pushed
        {ControlSignalSource::Unipolar, 0.95f, 0.1f, 100.0f}, // 1.15 clamped
    };
    for (const auto& c : cases)
    {
        SourceFixture f;
        TestControlSource* source = f.addSource("Push", c.value, c.slope, c.polarity);
        // The last argument of request() selects the kind of connection: 1 makes an edition
        // connection, 0 a modulation connection.
        f.element->addConnection(request(ids.level, "Push", 1.0f, 1), true);
        ElementParamEnvelopeImpl& envelope = f.element->envelope(ids.level);
        ASSERT_EQ(envelope.getEditionConnections().size(), 1u);
        // Edition connections do not count as active modulation, so the envelope has nothing to
        // evaluate.
        EXPECT_FALSE(envelope.hasActiveConnections());
        ChangeListener listener;
        f.element->getSignals().parameterChanged.connect(&listener, &ChangeListener::onChange);
        f.renderSource(*source, 64);
        EXPECT_NEAR(f.element->floatInfo(ids.level).getFloat(*f.element), c.expected, 1e-4) << c.value;
        const bool pushed = c.slope != 0.0f;
        EXPECT_EQ(!listener.ids.empty(), pushed);
        if (pushed)
        {
            EXPECT_EQ(listener.ids.back(), ids.level);
            EXPECT_TRUE(f.element->isModified());
            // The element applies it at its next span.
            f.element->applyPendingParameters(*f.element->getPrototypeState());
            f.element->evaluateModulation(f.context, 64, *f.element->getSharedState());
        }
        // The listener is destroyed at the end of this loop pass, before the element, so the
        // signal must let go of it first.
        f.element->getSignals().parameterChanged.disconnect(&listener, &ChangeListener::onChange);
    }
}

// For the pitch parameter the bipolar value is used without first being mapped to 0..1. Mapped,
// -0.5 would become 0.25 and with the offset 1.0, the top of the range, instead of 0.25.
TEST(ControlSignalSource, EditionPushKeepsBipolarValuesForThePitchParameter)
{
    SourceFixture f;
    TestControlSource* source = f.addSource("Push", -0.7f, 0.1f, ControlSignalSource::Bipolar);
    f.element->addConnection(request(ids.pan, "Push", 1.0f, 1), true);
    SignalConnectionImpl* connection = connectionOf(f.element->envelope(ids.pan), 1);
    ASSERT_NE(connection, nullptr);
    connection->setOffset(0.75f);
    // This id is set through a free function and outlives the fixture, so it is put back to 0
    // right after the render; otherwise later tests would treat pan as the pitch parameter.
    modulation::setOscillatorPitchParameterId(ids.pan);
    f.renderSource(*source, 64);
    modulation::setOscillatorPitchParameterId(0);
    // -0.5 + 0.75 = 0.25 normalised: -0.5 on the -1..1 range.
    EXPECT_NEAR(f.element->floatInfo(ids.pan).getFloat(*f.element), -0.5f, 1e-5);
}

// Checks the order of the steps: the end value is inverted first, then goes through the mapper,
// and is scaled to the parameter's 0..100 range last.
TEST(ControlSignalSource, EditionPushThroughInvertedConnectionAndMapper)
{
    SourceFixture f;
    auto* mapper = new ControlSignalMapperImpl(String("Half"));
    mapper->setRange(-1.0f, 0.5f);
    f.element->addMapper(mapper);
    TestControlSource* source = f.addSource("Push", 0.55f, 0.1f);
    ConnectionRequest r = request(ids.level, "Push", 1.0f, 1);
    r.inverted = true;
    r.mapperName = String("Half");
    f.element->addConnection(r, true);
    SignalConnectionImpl* connection = connectionOf(f.element->envelope(ids.level), 1);
    ASSERT_EQ(connection->getMapper(), mapper);
    f.renderSource(*source, 64);
    // End value 0.75, inverted 0.25, default curve at 0.25 then halved.
    float curve = 0.25f;
    // The range is widened only after the push, so that mapValue() gives the plain curve. The
    // factor 0.5 in the check then stands for the mapper's upper limit.
    mapper->setRange(-1.0f, 1.0f);
    mapper->mapValue(&curve, &curve, 1, false);
    EXPECT_NEAR(f.element->floatInfo(ids.level).getFloat(*f.element), 100.0f * curve * 0.5f, 1e-4);
}

// With a polyphonic source and an entered voice, the context yields a state of the voice's own,
// and start, release and end move that state's stage.
TEST(ControlSignalSource, PerVoiceStatesFollowTheVoiceStages)
{
    FakeVoice::install();
    SourceFixture f;
    TestControlSource* source = f.addSource("Env", 0.5f);
    source->setPolyphonic(true);
    f.element->addConnection(request(ids.level, "Env", 1.0f), true);
    FakeVoice voice;
    voice.enter(f.context);
    EngineEvent note;
    source->startVoice(f.context, note, 12u);
    auto& state = source->stateIn(f.context);
    EXPECT_NE(&state, source->getSharedState());
    EXPECT_EQ(state.stage, ControlSignalSourceState::Started);
    // The source displays the voice started last, recognised by its state's serial.
    EXPECT_EQ(source->getDisplayedSerial(), state.serial);
    source->releaseVoice(f.context, note);
    EXPECT_EQ(state.stage, ControlSignalSourceState::Released);
    source->endVoice(f.context, note);
    EXPECT_EQ(state.stage, ControlSignalSourceState::Ended);
    voice.clear();
    // The voice is destroyed before the fixture's context, so the context must not go on pointing
    // to it.
    f.context.setVoiceContext(nullptr);
}

// Removing the source must undo both kinds of connection, or the envelopes would keep readers of a
// source that is gone. The source pointer is not used after removeChild().
TEST(ControlSignalSource, DestroyingTheSourceTakesItsReadersOut)
{
    SourceFixture f;
    TestControlSource* source = f.addSource("S", 1.0f);
    f.element->addConnection(request(ids.level, "S", 0.5f, 0, "A"), true);
    f.element->addConnection(request(ids.pan, "S", 0.5f, 1, "B"), true);
    EXPECT_EQ(source->getAllReaders().size(), 2u);
    EXPECT_EQ(source->getModulationReaders().size(), 1u);
    EXPECT_EQ(source->getEditionReaders().size(), 1u);
    f.element->removeChild(source);
    EXPECT_TRUE(f.element->envelope(ids.level).getModulationConnections().empty());
    EXPECT_TRUE(f.element->envelope(ids.pan).getEditionConnections().empty());
    EXPECT_EQ(f.element->envelope(ids.level).findElement(String("A")), nullptr);
    EXPECT_TRUE(f.element->getModulatedEnvelopes().empty());
    renderModulation(f.context, *f.element, 32);
    // With the connection gone, level renders as its stored value of 50.
    EXPECT_FLOAT_EQ(f.element->shared().level, 50.0f);
}

} // namespace
} // namespace zeq::test
