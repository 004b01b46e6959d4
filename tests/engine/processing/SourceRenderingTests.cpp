// Control-signal sources held by processing elements: the holder renders its whole-engine
// sources once per block (which is what drives sources that only feed Edition connections),
// envelopes reading a held source see the same single render, block events reach the sources
// that ask for them, and sources made on demand are left out of saved files.

#include "EngineTestRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <tuple>

using namespace zeq;
using namespace zeq::test;

namespace
{

constexpr float rate = 48000.0f;

// "SeamLevel" glides towards a new value, "SeamHard" takes it at once; both 0..100, linear.
struct SeamIds
{
    unsigned level, hard, sourceRate;
};

const SeamIds& seamIds()
{
    static const SeamIds ids = []
    {
        ParameterRegistry& r = ParameterRegistry::instance();
        SeamIds t{};
        t.level = r.registerFloat(ParameterDescription<float>(String("SeamLevel"), 50.0f, {0.0f, 100.0f}));
        ParameterDescription<float> hard(String("SeamHard"), 0.0f, {0.0f, 100.0f});
        hard.smoothed = false;
        t.hard = r.registerFloat(hard);
        t.sourceRate = r.registerFloat(ParameterDescription<float>(String("SeamRate"), 0.0f, {0.0f, 1.0f}));
        return t;
    }();
    return ids;
}

struct HolderState : ProcessingElementState
{
    using ProcessingElementState::ProcessingElementState;
    HolderState(const HolderState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) HolderState(*this); }
    float level = 50.0f;
    float hard = 0.0f;
};

struct HolderSpan
{
    std::int32_t offset;
    unsigned frames;
    float level;
    float hard;
};

// A processing element with two float parameters that records every span it processes with
// the values its state held, and every event block it handles.
class Holder : public ProcessingElement
{
public:
    explicit Holder(const String& name = String("Holder")) : ProcessingElement(String("SeamHolder"), name)
    {
        modulation::installModulation();
        setStates(new HolderState(this), new HolderState(this));
        addFloat<&HolderState::level>(seamIds().level);
        addFloat<&HolderState::hard>(seamIds().hard);
        setProcessingFlag(ReceivesEventBlocks, true);
    }

    void processSpan(RenderContext&, ProcessingElementState& state, unsigned frames) override
    {
        const auto& s = static_cast<HolderState&>(state);
        spans.push_back({state.renderOffset, frames, s.level, s.hard});
    }
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override
    {
        blocks.push_back(seen(events));
        ProcessingElement::handleEvents(context, events, frames);
    }

    std::vector<HolderSpan> spans;
    std::vector<std::vector<SeenEvent>> blocks;

private:
    template <float HolderState::*Field> static float get(void*, const ElementState& s)
    {
        return static_cast<const HolderState&>(s).*Field;
    }
    template <float HolderState::*Field> static void set(void*, ElementState& s, float v)
    {
        static_cast<HolderState&>(s).*Field = v;
    }
    template <float HolderState::*Field> void addFloat(unsigned id)
    {
        addFloatParameter(new ParameterInfo<float>(*this, id, ParameterGetter<float>(this, &get<Field>),
                                                   ParameterSetter<float>(this, &set<Field>)));
    }
};

struct SeamSourceState : ControlSignalSourceState
{
    using ControlSignalSourceState::ControlSignalSourceState;
    SeamSourceState(const SeamSourceState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) SeamSourceState(*this); }
    float rate = 0.0f;
};

// A whole-engine source: a constant value, or with a slope value + slope x (sub-block index in
// the block). Records its computations (with the block they fell in) and its event blocks.
class SeamSource : public ControlSignalSource
{
public:
    struct Call
    {
        std::uint64_t block;
        int frames;
    };

    SeamSource(const String& name, float v, float s, std::int32_t sourcePolarity = Unipolar)
        : ControlSignalSource(String("SeamSource"), name, sourcePolarity), value(v), slope(s)
    {
        setSourceStates(new SeamSourceState(this), new SeamSourceState(this));
        floats.push_back(new ParameterInfo<float>(*this, seamIds().sourceRate,
                                                  {nullptr,
                                                   +[](void*, const ElementState& st)
                                                   {
                                                       return static_cast<const SeamSourceState&>(st).rate;
                                                   }},
                                                  {nullptr, +[](void*, ElementState& st, float x)
                                                            {
                                                                static_cast<SeamSourceState&>(st).rate = x;
                                                            }}));
        registerParameters(String("SeamSource"), &floats, nullptr, nullptr, nullptr);
        setPolyphonic(false);
    }

    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames, bool) override
    {
        calls.push_back({context.blockCounter, frames});
        state.wasConstant = state.constant;
        if (slope == 0.0f)
        {
            state.constant = 1;
            setFirstValue(state, value);
            return;
        }
        state.constant = 0;
        float* at = valueAt(state, context);
        const auto first =
            static_cast<unsigned>((context.blockOffset + static_cast<unsigned>(state.renderOffset)) / 32);
        for (int i = 0; i <= (frames + 31) / 32; ++i)
            at[i] = value + slope * static_cast<float>(first + static_cast<unsigned>(i));
    }
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override
    {
        blocks.push_back(seen(events));
        ControlSignalSource::handleEvents(context, events, frames);
    }

    float value;
    float slope;
    std::vector<Call> calls;
    std::vector<std::vector<SeenEvent>> blocks;

private:
    std::vector<ParameterInfo<float>*> floats;
};

ConnectionRequest request(unsigned id, const char* source, float ratio, int mode)
{
    ConnectionRequest r;
    r.parameterIndex = id;
    r.sourceName = String(source);
    r.ratio = ratio;
    r.mode = mode;
    return r;
}

using Row = std::tuple<std::int32_t, std::uint64_t, std::int32_t, std::int32_t>;

std::vector<Row> rows(const std::vector<SeenEvent>& events)
{
    std::vector<Row> out;
    for (const SeenEvent& e : events)
        out.emplace_back(e.type, e.time, e.data1, e.data2);
    return out;
}

// A holder outside an engine, rendered the way its owner would.
struct Standalone
{
    Standalone()
    {
        context.setSampleRate(rate);
        holder.prepareTree(rate, 512);
    }
    SeamSource& hold(const char* name, float value, float slope,
                     std::int32_t polarity = ControlSignalSource::Unipolar)
    {
        auto* source = new SeamSource(String(name), value, slope, polarity);
        holder.addControlSignalSource(source);
        return *source;
    }
    void block(unsigned frames)
    {
        holder.render(context, frames);
        context.endBlock(frames);
    }
    RenderContext context;
    Holder holder;
};

// The factory the engine asks for "@" names in these tests.
float onDemandValue = 0.0f;
float onDemandSlope = 0.0f;

ControlSignalSource* makeSeamSource(const String& name)
{
    if (name != String("@Seam Push"))
        return nullptr;
    return new SeamSource(name, onDemandValue, onDemandSlope);
}

Element* createHolder(const String&)
{
    return new Holder();
}

const bool holderRegistered = []
{
    ElementRegistry::instance().addType(
        ElementTypeInfo(String("SeamHolder"), &createHolder, CategoryFX, 0, true, false));
    return true;
}();

// The glide of a smoothed float parameter from one normalised value to another over one block
// of whole 32-frame sub-blocks: the value of each sub-block, in the parameter's own domain.
std::vector<double> glide(double from, double to, unsigned subBlocks)
{
    const double step = 1.0 - std::pow(0.33, 3200.0 / static_cast<double>(rate));
    std::vector<double> out;
    double c = from;
    for (unsigned k = 0; k < subBlocks; ++k)
    {
        out.push_back(100.0 * c);
        c += (to - c) * step;
    }
    return out;
}

} // namespace

TEST(SourceRendering, HeldSourceModulatesTheHoldersParameterWithOneRenderPerBlock)
{
    Standalone s;
    SeamSource& source = s.hold("Ramp", 0.1f, 0.05f);
    EXPECT_EQ(s.holder.findControlSignalSourceByName(String("Ramp")), &source);
    s.holder.addConnection(request(seamIds().level, "Ramp", 0.5f, 0), true);
    ASSERT_EQ(source.getModulationReaders().size(), 1u);

    for (int block = 0; block < 2; ++block)
    {
        s.holder.spans.clear();
        s.block(70);
        // The level envelope renders the source on demand; the holder's own pass over its
        // sources then finds the block covered.
        ASSERT_EQ(source.calls.size(), static_cast<std::size_t>(block + 1));
        EXPECT_EQ(source.calls.back().frames, 70);
        EXPECT_EQ(source.calls.back().block, source.calls.front().block + static_cast<std::uint64_t>(block));
        // base 0.5 + 0.5 x (0.1 + 0.05 k), on 0..100: one value per 32-frame span.
        ASSERT_EQ(s.holder.spans.size(), 3u);
        const std::int32_t offsets[] = {0, 32, 64};
        const unsigned frames[] = {32, 32, 6};
        for (int k = 0; k < 3; ++k)
        {
            const double expected = 100.0 * (0.5 + 0.5 * (0.1 + 0.05 * k));
            EXPECT_EQ(s.holder.spans[k].offset, offsets[k]);
            EXPECT_EQ(s.holder.spans[k].frames, frames[k]);
            EXPECT_NEAR(s.holder.spans[k].level, expected, 1e-4) << "block " << block << " span " << k;
        }
    }
}

TEST(SourceRendering, HolderDrivesASourceThatOnlyFeedsEditionConnections)
{
    const struct
    {
        std::int32_t polarity;
        float value, slope;
        unsigned frames;
        float stored; // the pushed stored value; 0 (the default) when nothing is pushed
    } cases[] = {
        // The end value of the span, at index (frames + 31) / 32.
        {ControlSignalSource::Unipolar, 0.05f, 0.0125f, 512, 25.0f}, // 0.25 at index 16
        {ControlSignalSource::Bipolar, -0.9f, 0.025f, 512, 25.0f},   // -0.5 -> 0.25
        {ControlSignalSource::Unipolar, 0.1f, 0.2f, 70, 70.0f},      // 0.7 at index 3
        {ControlSignalSource::Unipolar, 0.9f, 0.1f, 70, 100.0f},     // 1.2, clamped
        {ControlSignalSource::Unipolar, 0.25f, 0.0f, 512, 0.0f},     // constant: no push
    };
    for (const auto& c : cases)
    {
        Standalone s;
        SeamSource& source = s.hold("Push", c.value, c.slope, c.polarity);
        s.holder.addConnection(request(seamIds().hard, "Push", 1.0f, 1), true);
        ASSERT_EQ(source.getEditionReaders().size(), 1u);
        ASSERT_TRUE(source.getModulationReaders().empty());
        s.holder.clearModified();

        s.block(c.frames);
        ASSERT_EQ(source.calls.size(), 1u) << c.value;
        EXPECT_EQ(source.calls[0].frames, static_cast<int>(c.frames));
        EXPECT_NEAR(s.holder.getFloatParameter(seamIds().hard), c.stored, 1e-4) << c.value;
        // Pushed after the holder's own modulation of this block: its spans still had the
        // old value, the next block has the new one at once (not smoothed).
        ASSERT_FALSE(s.holder.spans.empty());
        EXPECT_EQ(s.holder.spans.back().hard, 0.0f);
        s.holder.spans.clear();
        s.block(c.frames);
        EXPECT_EQ(source.calls.size(), 2u);
        ASSERT_EQ(s.holder.spans.size(), 1u);
        EXPECT_NEAR(s.holder.spans[0].hard, c.stored, 1e-4) << c.value;
        EXPECT_EQ(s.holder.isModified(), c.slope != 0.0f);
    }
}

TEST(SourceRendering, PerVoiceAndUnreadSourcesAreNotRenderedByTheHolder)
{
    Standalone s;
    SeamSource& voiced = s.hold("Voiced", 0.1f, 0.2f);
    voiced.setPolyphonic(true);
    s.holder.addConnection(request(seamIds().hard, "Voiced", 1.0f, 1), true);
    SeamSource& unread = s.hold("Unread", 0.1f, 0.2f);
    s.block(512);
    EXPECT_TRUE(voiced.calls.empty());
    EXPECT_TRUE(unread.calls.empty());
    EXPECT_EQ(s.holder.getFloatParameter(seamIds().hard), 0.0f);
}

TEST(SourceRendering, EngineSourceMadeOnDemandPushesIntoATopLevelElementInTheSameBlock)
{
    Engine::setOnDemandSourceFactory(&makeSeamSource);
    onDemandValue = 0.05f;
    onDemandSlope = 0.0125f; // 0.25 at the end of a 512-frame block
    EngineRig rig(rate, 512);
    auto* holder = new Holder();
    rig.engine.addElement(holder);
    holder->addConnection(request(seamIds().hard, "@Seam Push", 1.0f, 1), true);
    holder->addConnection(request(seamIds().level, "@Seam Push", 1.0f, 1), true);
    ASSERT_EQ(rig.engine.getControlSignalSources().size(), 1u);
    auto* source = dynamic_cast<SeamSource*>(rig.engine.getControlSignalSources()[0]);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isCreatedOnDemand());
    EXPECT_EQ(source->getEditionReaders().size(), 2u);

    // The engine renders its sources before its top-level elements: the element sees the
    // pushed values in the same block. "SeamHard" jumps; "SeamLevel" glides from 50 to 25.
    rig.block();
    ASSERT_EQ(source->calls.size(), 1u);
    EXPECT_EQ(source->calls[0].frames, 512);
    EXPECT_NEAR(holder->getFloatParameter(seamIds().hard), 25.0f, 1e-4);
    EXPECT_NEAR(holder->getFloatParameter(seamIds().level), 25.0f, 1e-4);
    ASSERT_EQ(holder->spans.size(), 16u);
    const std::vector<double> levels = glide(0.5, 0.25, 16);
    for (unsigned k = 0; k < 16; ++k)
    {
        EXPECT_EQ(holder->spans[k].offset, static_cast<std::int32_t>(32 * k));
        EXPECT_NEAR(holder->spans[k].hard, 25.0f, 1e-4) << k;
        EXPECT_NEAR(holder->spans[k].level, levels[k], 1e-3) << k;
    }

    // Once per block, and a new end value goes through at once.
    source->slope = 0.028125f; // 0.5
    holder->spans.clear();
    rig.block();
    ASSERT_EQ(source->calls.size(), 2u);
    EXPECT_EQ(source->calls[1].block, source->calls[0].block + 1);
    EXPECT_NEAR(holder->spans.front().hard, 50.0f, 1e-4);

    // The source is not saved with the engine; the connections are, and bind again to a
    // source made anew on demand.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    rig.engine.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("Engine");
    ASSERT_NE(node, nullptr);
    tinyxml2::XMLElement* sources = node->FirstChildElement("ControlSignalSources");
    ASSERT_NE(sources, nullptr); // kept, though empty
    EXPECT_EQ(sources->FirstChildElement(), nullptr);

    onDemandSlope = 0.040625f; // 0.7 at the end of the block
    EngineRig copy(rate, 512);
    XmlLoadContext load;
    ASSERT_TRUE(copy.engine.readXml(*node, load, 0));
    copy.engine.initialize();
    ASSERT_EQ(copy.engine.getControlSignalSources().size(), 1u);
    auto* recreated = dynamic_cast<SeamSource*>(copy.engine.getControlSignalSources()[0]);
    ASSERT_NE(recreated, nullptr);
    EXPECT_TRUE(recreated->isCreatedOnDemand());
    EXPECT_EQ(recreated->getEditionReaders().size(), 2u);
    ASSERT_EQ(copy.engine.getTopLevelElements().size(), 1u);
    auto* copiedHolder = dynamic_cast<Holder*>(copy.engine.getTopLevelElements()[0]);
    ASSERT_NE(copiedHolder, nullptr);
    EXPECT_NEAR(copiedHolder->getFloatParameter(seamIds().hard), 50.0f, 1e-4); // as saved
    copy.block();
    EXPECT_EQ(recreated->calls.size(), 1u);
    ASSERT_FALSE(copiedHolder->spans.empty());
    EXPECT_NEAR(copiedHolder->spans.front().hard, 70.0f, 1e-4);
    Engine::setOnDemandSourceFactory(nullptr);
}

TEST(SourceRendering, BlockEventsReachTheSourcesThatAskForThem)
{
    EngineRig rig(rate, 512);
    auto* holder = new Holder();
    rig.engine.addElement(holder);
    auto* listening = new SeamSource(String("Listening"), 0.0f, 0.0f);
    listening->setProcessingFlag(ProcessingElement::ReceivesEventBlocks, true);
    auto* deaf = new SeamSource(String("Deaf"), 0.0f, 0.0f);
    holder->addControlSignalSource(listening);
    holder->addControlSignalSource(deaf);
    auto* engineSource = new SeamSource(String("AtEngine"), 0.0f, 0.0f);
    engineSource->setProcessingFlag(ProcessingElement::ReceivesEventBlocks, true);
    rig.engine.addControlSignalSource(engineSource);

    // Straight through: no ring, no processors, no filter.
    rig.block({EngineRig::cc(5, 7, 100)});
    ASSERT_EQ(holder->blocks.size(), 1u);
    const std::vector<Row> first{{ControllerEvent, 5u, 7, 100}};
    EXPECT_EQ(rows(holder->blocks[0]), first);
    ASSERT_EQ(listening->blocks.size(), 1u);
    EXPECT_EQ(rows(listening->blocks[0]), first);
    ASSERT_EQ(engineSource->blocks.size(), 1u);
    EXPECT_EQ(rows(engineSource->blocks[0]), first);
    EXPECT_TRUE(deaf->blocks.empty());

    // With an event processor the sources get the rewritten list, as the holder does.
    holder->addEventProcessor(new AppendingProcessor());
    rig.block({EngineRig::cc(9, 7, 1)});
    ASSERT_EQ(listening->blocks.size(), 2u);
    const std::vector<Row> rewritten{{ControllerEvent, 9u, 7, 1}, {ControllerEvent, 1u, 99, 0}};
    EXPECT_EQ(rows(holder->blocks[1]), rewritten);
    EXPECT_EQ(rows(listening->blocks[1]), rewritten);
    // The engine's own source gets the engine's block, which no processor rewrote.
    EXPECT_EQ(rows(engineSource->blocks[1]), (std::vector<Row>{{ControllerEvent, 9u, 7, 1}}));
    EXPECT_TRUE(deaf->blocks.empty());

    // A parameter event for the source is applied by it; one for another element is not.
    EngineEvent forSource = makeEvent(FloatParameterEvent, 0);
    forSource.data1 = static_cast<int>(seamIds().sourceRate);
    forSource.setTargetElement(static_cast<Element*>(listening));
    forSource.setFloatValue(0.75f);
    EngineEvent forDeaf = forSource;
    forDeaf.setTargetElement(static_cast<Element*>(deaf));
    forDeaf.setFloatValue(0.5f);
    rig.block({forSource, forDeaf});
    EXPECT_FLOAT_EQ(listening->getFloatParameter(seamIds().sourceRate), 0.75f);
    EXPECT_FLOAT_EQ(engineSource->getFloatParameter(seamIds().sourceRate), 0.0f);
    EXPECT_FLOAT_EQ(deaf->getFloatParameter(seamIds().sourceRate), 0.0f);

    // A bypassed holder passes nothing on, to its sources neither.
    holder->setBoolParameter(Element::bypassId(), true);
    rig.block({EngineRig::cc(2, 7, 3)});
    EXPECT_EQ(listening->blocks.size(), 3u);
    EXPECT_EQ(engineSource->blocks.size(), 4u);
}
