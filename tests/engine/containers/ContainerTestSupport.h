/*
 * Lets tests run elements on known input and look at exact samples. TestBus owns the sample memory
 * and lends it to a Bus, and EngineBench puts such a bus under an Engine and drives it block by
 * block. The effects derive from TestEffect, whose process() logs the call and passes samples one
 * at a time to the subclass's apply(). registerTestEffects() makes them creatable by type name,
 * and writeElement() and readElement() take elements to XML text and back. HeldLock lets a test
 * see how code behaves while another thread owns a lock.
 */
#pragma once

// Buses over the test's own buffers, small in-place test effects registered by type key, and an
// engine that renders one bus of them.

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/events/EngineEventList.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/Engine.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "tests/support/TestSignals.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <new>
#include <string>
#include <vector>

namespace zeq::test
{

// A bus over buffers of the test's own; starts sounding (not silent) and zeroed.
struct TestBus
{
    // The first argument is a layout code, not a channel count; the count comes from
    // channelCountForLayout. The pointer table has at least one entry, so the bus gets a real
    // table even for a layout without channels.
    TestBus(std::uint32_t layout, std::uint32_t frames)
        : data(Bus::channelCountForLayout(layout), std::vector<float>(frames, 0.0f)),
          pointers(data.size() == 0 ? 1 : data.size(), nullptr), bus(layout, frames, nullptr)
    {
        for (std::size_t c = 0; c < data.size(); ++c)
            pointers[c] = data[c].data();
        bus.setChannelPointers(pointers.data());
    }

    // Sets the length of the next block and points the bus back at the test's own buffers, leaving
    // the samples alone. frames must not exceed the count given to the constructor, as the buffers
    // do not grow.
    void sound(std::uint32_t frames)
    {
        bus.setNumFrames(frames);
        bus.setChannelPointers(pointers.data());
    }
    void silence(std::uint32_t frames)
    {
        sound(frames);
        // Only the flag changes. Old samples stay in the buffers, which tests use to see whether
        // stale data leaks through.
        bus.setSilent(true);
    }
    // Copies into the channel's own storage (the bus points at it).
    void load(std::size_t channel, const std::vector<float>& values)
    {
        // Extra values are dropped, and a short list leaves the rest of the channel as it was:
        // three values into eight frames change frames 0 to 2 only.
        std::copy_n(values.begin(), std::min(values.size(), data[channel].size()), data[channel].begin());
    }
    void fill(float value)
    {
        // Covers the whole buffer, including frames beyond the length last given to sound().
        for (auto& channel : data)
            std::fill(channel.begin(), channel.end(), value);
    }

    // The order of these three members matters. The pointer table takes its size from data, and
    // destruction runs backwards, so the bus goes before the memory it points at.
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    Bus bus;
};

class TestEffectState : public ProcessingElementState
{
public:
    using ProcessingElementState::ProcessingElementState;
    TestEffectState(const TestEffectState&) noexcept = default;
    // The copy carries the amount along and lives in the arena's memory, so it must not be
    // deleted.
    ElementState* clone(ScratchArena& arena) const override { return new (arena) TestEffectState(*this); }
    float amount = 0.0f;
};

inline unsigned amountId()
{
    // A function-local static registers the parameter once, on first use, and the test effects
    // here all share the id.
    static const unsigned id = []
    {
        ParameterDescription<float> amount(String("Amount"), 0.0f, ParameterRange<float>{1.0f, 0.0f});
        // Adds Saved and takes away Modulable while keeping the other default flags. The cast is
        // needed because the bit operators widen to int.
        amount.flags = static_cast<uint8_t>((amount.flags | Saved) & ~Modulable);
        return ParameterRegistry::instance().registerFloat(amount);
    }();
    return id;
}

// In place on every channel of bus 0; "Amount" is saved.
class TestEffect : public BasicProcessingElement
{
public:
    TestEffect(const char* type, float amount, std::int32_t tail = -1)
        : BasicProcessingElement(String(type), String("")), tail(tail)
    {
        // The states must be in place before the amount is set at the end of this constructor,
        // because setAmount writes into one of them.
        setStates(new TestEffectState(this), new TestEffectState(this));
        std::vector<ParameterInfo<float>*> floats{
            new ParameterInfo<float>(*this, amountId(), {nullptr, &getAmount}, {nullptr, &setAmount})};
        registerParameters(String(type), &floats, nullptr, nullptr, nullptr);
        setFloatParameter(amountId(), amount);
    }

    float amount() const { return getFloatParameter(amountId()); }
    std::int32_t getTailLength() override { return tail; }

    void process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override
    {
        // One count and one sawSilent entry per call, added up over blocks and never reset here. A
        // silent input is only noted; its samples are still processed.
        ++processCalls;
        sawSilent.push_back(inputSilent);
        // Read once from the state passed in, so one amount holds for the whole call.
        const float a = static_cast<TestEffectState&>(state).amount;
        // One channel is finished before the next begins, so an effect with memory has to keep it
        // per channel.
        for (std::uint32_t c = 0; c < channelCount; ++c)
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] = apply(channels[c][i], a, c);
    }

    std::int32_t tail;
    int processCalls = 0;
    std::vector<bool> sawSilent;

protected:
    // Called once per sample, in frame order within a channel; a is the amount and the result
    // replaces x.
    virtual float apply(float x, float a, std::uint32_t channel) = 0;

private:
    static float getAmount(void*, const ElementState& s) { return static_cast<const TestEffectState&>(s).amount; }
    static void setAmount(void*, ElementState& s, float v) { static_cast<TestEffectState&>(s).amount = v; }
};

class GainFx : public TestEffect
{
public:
    explicit GainFx(float g = 1.0f, std::int32_t tail = -1) : TestEffect("TestGain", g, tail) {}

protected:
    float apply(float x, float a, std::uint32_t) override { return x * a; }
};

class OffsetFx : public TestEffect
{
public:
    // Unlike a gain, this turns zero samples into sound: with an amount of 0.25, an input of 0
    // becomes 0.25.
    explicit OffsetFx(float o = 0.0f) : TestEffect("TestOffset", o) {}

protected:
    float apply(float x, float a, std::uint32_t) override { return x + a; }
};

class ClipFx : public TestEffect
{
public:
    explicit ClipFx(float level = 1.0f) : TestEffect("TestClip", level) {}

protected:
    // The amount must not be negative, since std::clamp needs its lower bound to be no greater
    // than the upper. At 0.5, an input of -0.8 becomes -0.5.
    float apply(float x, float a, std::uint32_t) override { return std::clamp(x, -a, a); }
};

// A delay of Amount whole samples, its memory carried from block to block.
class DelayFx : public TestEffect
{
public:
    explicit DelayFx(float samples = 1.0f) : TestEffect("TestDelay", samples) {}

    void prepare() override
    {
        TestEffect::prepare();
        // Room for 12 channels of 64 samples. The lines are empty until prepare() has run, so it
        // must come before the first process(); calling it again wipes the delay memory.
        lines.assign(12, std::vector<float>(64, 0.0f));
        positions.assign(12, 0);
    }

protected:
    float apply(float x, float a, std::uint32_t channel) override
    {
        auto& line = lines[channel];
        // The fraction is dropped and the delay held to 63, the most a ring of 64 can give.
        const std::size_t d = std::min<std::size_t>(static_cast<std::size_t>(a), line.size() - 1);
        std::size_t& p = positions[channel];
        line[p] = x;
        // The sample is written before this read, so a delay of 0 returns x itself. Adding the
        // size first keeps the unsigned subtraction from wrapping: at p = 0 with d = 1 it reads
        // slot 63, still zero on the first pass, and the next call reads slot 0.
        const float y = line[(p + line.size() - d) % line.size()];
        p = (p + 1) % line.size();
        return y;
    }

private:
    std::vector<std::vector<float>> lines;
    std::vector<std::size_t> positions;
};

// Two buses: adds Amount times bus 1 (the side chain) into bus 0, and records whether each bus
// arrived silent.
class SideChainFx : public TestEffect
{
public:
    explicit SideChainFx(float a = 1.0f) : TestEffect("TestSideChain", a) {}

    unsigned getBusCount() override { return 2; }
    void setBus(unsigned index, Bus* bus) override
    {
        // Only the main bus goes through BasicProcessingElement; the side chain is handed straight
        // to the base class below it.
        if (index == 0)
            BasicProcessingElement::setBus(0, bus);
        else
            ProcessingElement::setBus(index, bus);
    }
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override
    {
        Bus* side = getBus(1);
        sideSilent.push_back(side == nullptr || side->isSilent());
        // apply() returns its input here, so this call only does the logging and leaves the
        // samples for the loop below.
        TestEffect::process(context, state, frames, channels, inputSilent);
        if (side == nullptr || side->isSilent())
            return;
        const float a = amount();
        for (std::uint32_t c = 0; c < channelCount; ++c)
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] += a * side->channels[c][i];
    }

    std::vector<bool> sideSilent;

protected:
    float apply(float x, float, std::uint32_t) override { return x; }
};

// An effect whose XML read always fails.
class FailingFx : public TestEffect
{
public:
    FailingFx() : TestEffect("TestFailing", 0.0f) {}
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override
    {
        // The read is carried out in full before failure is reported, so a caller meets an element
        // that has taken its values and still returns false.
        TestEffect::readXml(node, context, version);
        return false;
    }

protected:
    float apply(float x, float, std::uint32_t) override { return x; }
};

// Another thread holds a lock from construction until release() (or destruction).
class HeldLock
{
public:
    explicit HeldLock(CriticalSection& lock)
        : holder(
              [this, &lock]
              {
                  ScopedCriticalSection hold(lock);
                  stage.store(1);
                  while (stage.load() != 2)
                      std::this_thread::yield();
              })
    {
        // Waits until the other thread owns the lock, so a test can count on contention as soon as
        // the constructor returns.
        while (stage.load() != 1)
            std::this_thread::yield();
    }
    ~HeldLock() { release(); }
    void release()
    {
        // Once the join is over, the holder has left its scope and given the lock back. A second
        // call, such as the destructor's after an explicit release, finds nothing to join.
        stage.store(2);
        if (holder.joinable())
            holder.join();
    }

private:
    // 0 means not yet held, 1 held, 2 let go. It is declared before the thread because members are
    // built in this order and the thread uses it at once.
    std::atomic<int> stage{0};
    std::thread holder;
};

// The test effects among an element's children (parameter envelopes are children too).
inline std::size_t effectChildren(const Element& element)
{
    std::size_t n = 0;
    // Looks at direct children only; effects nested deeper are not counted.
    for (const auto& child : element.getChildren())
        if (dynamic_cast<TestEffect*>(child.get()) != nullptr)
            ++n;
    return n;
}

inline void registerTestEffects()
{
    // The static lets several tests call this while the types are added only once. The keys must
    // match the type strings the effect constructors pass on.
    static const bool done = []
    {
        ElementRegistry& r = ElementRegistry::instance();
        r.addType(ElementTypeInfo(String("TestGain"), [](const String&) -> Element* { return new GainFx(); },
                                  CategoryFX, 11, false, false));
        r.addType(ElementTypeInfo(String("TestOffset"), [](const String&) -> Element* { return new OffsetFx(); },
                                  CategoryFX, 11, false, false));
        r.addType(ElementTypeInfo(String("TestClip"), [](const String&) -> Element* { return new ClipFx(); },
                                  CategoryFX, 11, false, false));
        r.addType(ElementTypeInfo(String("TestDelay"), [](const String&) -> Element* { return new DelayFx(); },
                                  CategoryFX, 11, false, false));
        r.addType(ElementTypeInfo(String("TestSideChain"),
                                  [](const String&) -> Element* { return new SideChainFx(); }, CategoryFX, 11,
                                  false, false));
        r.addType(ElementTypeInfo(String("TestFailing"), [](const String&) -> Element* { return new FailingFx(); },
                                  CategoryFX, 11, false, false));
        return true;
    }();
    (void)done;
}

// Writes an element into a fresh document and gives back its XML node's text.
inline std::string writeElement(Element& element, tinyxml2::XMLDocument& document)
{
    // The element is written beneath this root, and the returned text includes it. The caller's
    // document keeps the nodes, so they can be examined afterwards.
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext context;
    element.writeXml(*root, context);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// Parses text and reads its first element into element with the version given.
inline bool readElement(Element& element, const std::string& text, int version = 0)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr)
        return false;
    tinyxml2::XMLElement* node = document.RootElement();
    // Accepts both a bare element and one wrapped by writeElement(). A false result may mean
    // unparsable text, in which case the element was not touched, or a failed readXml.
    if (std::string(node->Name()) == "ZEQ4" && node->FirstChildElement() != nullptr)
        node = node->FirstChildElement();
    XmlLoadContext context;
    return element.readXml(*node, context, version);
}

// An engine over a stereo bus of the test's own, rendering whole blocks.
struct EngineBench
{
    explicit EngineBench(std::uint32_t layout = 2, unsigned blockSize = 64, float rate = 48000.0f)
        : bus(layout, blockSize), engine(String("Engine")), frames(blockSize)
    {
        // The context and the engine must agree on the sample rate, so both get the same value
        // before anything is rendered.
        context.setSampleRate(rate);
        engine.prepareTree(rate, static_cast<int>(blockSize));
        engine.setBus(0, &bus.bus);
    }

    // Runs one block in a fixed order: bus made ready, events handled, audio rendered, block
    // closed. The event list is made anew from the context's block arena each time. sound() clears
    // no samples, so a test that wants fresh input must load it before calling this.
    void block()
    {
        bus.sound(frames);
        EngineEventList list(context.getBlockArena());
        engine.handleEventBlock(context, list, frames);
        engine.render(context, frames);
        context.endBlock(frames);
    }

    RenderContext context;
    TestBus bus; // outlives the engine
    Engine engine;
    unsigned frames;
};

} // namespace zeq::test
