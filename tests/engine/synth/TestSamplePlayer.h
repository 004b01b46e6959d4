/*
 * A load takes a sample reference from the pool and installs it in the oscillator, and an unload
 * takes it out and gives it back. Rendering reads through the installed reference at a position
 * kept in the state, so voices with separate states can be at different places in one sample.
 * Registration lets the element registry create the type by name.
 */
#pragma once

// A sample oscillator for the tests of the sample-based base: it holds its sample in memory and
// plays it from the start at its own rate.

#include "engine/elements/ElementRegistry.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SamplePool.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "utils/files/Path.h"

#include <tinyxml2.h>

#include <algorithm>

namespace zeq::synthtest
{

struct SamplePlayerState : OscillatorState
{
    using OscillatorState::OscillatorState;
    SamplePlayerState(const SamplePlayerState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) SamplePlayerState(*this); }
    void trigger(RenderContext&) override { position = 0; }
    std::uint32_t position = 0;
};

class TestSamplePlayer : public SampleBasedOscillator
{
public:
    TestSamplePlayer()
        : SampleBasedOscillator(String("TestSamplePlayer"), new SamplePlayerState(nullptr),
                                new SamplePlayerState(nullptr))
    {
    }
    ~TestSamplePlayer() override { unloadSample(false); }

    // The path is stored even when the oscillator is purged; it then has a path but no sample, and
    // the load is not counted.
    void loadSample(const String& path) override
    {
        unloadSample(false);
        setSamplePath(path);
        if (isPurged())
            return;
        installSampleRef(acquireSampleFor(Path(path), sampleInMemory), true);
        loads++;
    }
    void unloadSample(bool notify) override
    {
        ScopedCriticalSection guard(getVoiceLock());
        // Voices stop before the reference is released, because their rendering reads through it.
        if (Keygroup* keygroup = getKeygroup())
            keygroup->stopVoices();
        if (SampleRef* old = installSampleRef(nullptr, notify))
            releaseSample(old, sampleInMemory);
    }
    unsigned render(RenderContext&, OscillatorState& base, unsigned frames, float** outputs) override
    {
        auto& state = static_cast<SamplePlayerState&>(base);
        SampleRef* reference = getSampleRef();
        MemorySample* sample = reference != nullptr ? reference->getMemorySample() : nullptr;
        if (sample == nullptr)
            return 0;
        const std::uint32_t length = reference->getInfo().frames;
        // With 100 frames in the sample, position 90 and a request for 64, n is 10. The comparison
        // keeps the unsigned subtraction from wrapping when the position is at or past the end.
        const std::uint32_t n =
            std::min<std::uint32_t>(frames, length > state.position ? length - state.position : 0);
        for (unsigned c = 0; c < getNumChannels(); ++c)
            sample->getChannelSamples(state.position, c, outputs[c], n);
        state.position += n;
        // A sample that ends exactly with the block finishes one call later, when n is 0.
        if (n < frames)
            state.setFinished();
        return n;
    }
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override
    {
        SampleBasedOscillator::writeXml(parent, context);
        // The options go onto the node the base has just appended, which is the parent's last
        // child.
        if (tinyxml2::XMLElement* node = parent.LastChildElement())
            writePlaybackOptions(*node, false);
    }
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override
    {
        readPlaybackOptions(node);
        return SampleBasedOscillator::readXml(node, context, version);
    }

    int loads = 0;
};

inline void registerTestSamplePlayer()
{
    ElementRegistry& registry = ElementRegistry::instance();
    // The check lets several tests call this in one process and still add the type once.
    if (!registry.contains(String("TestSamplePlayer")))
        registry.addType(ElementTypeInfo(
            String("TestSamplePlayer"), String(""),
            +[](const String&) -> Element* { return new TestSamplePlayer(); }, CategoryOscillator, 0, true,
            true));
}

} // namespace zeq::synthtest
