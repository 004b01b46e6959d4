/*
 * Gives the synth tests predictable sound and modulation, and a rig that plays a small program one
 * block at a time. DcOscillator and TestEnvelope keep their progress in state objects that can be
 * cloned, while their public fields are settings and counters shared by the voices that use them.
 * A test builds a ProgramRig, adds keygroups, calls prepare(), then calls render() once per block
 * with that block's events. After each render() it reads the samples, the voice counts or the
 * sounding keys.
 */
#pragma once

// Small oscillators, an envelope and a program rig for the synth tests.

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq::synthtest
{

struct DcState : OscillatorState
{
    using OscillatorState::OscillatorState;
    DcState(const DcState&) = default;
    // The copy takes its memory from the arena, so it must not be deleted on its own.
    ElementState* clone(ScratchArena& arena) const override { return new (arena) DcState(*this); }
    void trigger(RenderContext&) override
    {
        // elapsed restarts with each trigger but triggers keeps adding up, so a test can tell a
        // retriggered state from one that kept running.
        ++triggers;
        elapsed = 0;
    }
    int triggers = 0;
    std::uint64_t elapsed = 0;
};

// Renders a constant on each of its channels; finishes after finishAfter frames when set.
class DcOscillator : public Oscillator
{
public:
    // Passes two separate states to the base class, each with a null owner. The defaults give a
    // mono oscillator with output 1.0.
    explicit DcOscillator(float level = 1.0f, unsigned channelCount = 1)
        : Oscillator(String("DcOscillator"), String(""), new DcState(nullptr), new DcState(nullptr)),
          value(level), channels(channelCount)
    {
    }

    unsigned getNumChannels() override { return channels; }
    bool isReady() override { return ready; }
    bool releasesOnNoteOff() override { return releases; }
    bool endsVoiceItself() override { return endsItself; }
    // The pitch is stored in the oscillator and not in the state, so with several voices it holds
    // the value of the latest call.
    void setPitch(OscillatorState&, RenderContext&, float pitch) override { lastPitch = pitch; }
    // Returns how many frames were written. Frames after that are left as they were in the output
    // buffers.
    unsigned render(RenderContext&, OscillatorState& state, unsigned frames, float** outputs) override
    {
        auto& s = static_cast<DcState&>(state);
        unsigned made = frames;
        // With finishAfter 100 and blocks of 64, the first call writes 64 frames. The second sees
        // 64 + 64 >= 100, writes the remaining 36 and marks the state finished.
        if (finishAfter != 0 && s.elapsed + frames >= finishAfter)
        {
            // The comparison comes first because the subtraction is unsigned: with elapsed 128 and
            // finishAfter 100 it would wrap to a huge count instead of giving 0.
            made = static_cast<unsigned>(finishAfter > s.elapsed ? finishAfter - s.elapsed : 0);
            s.setFinished();
        }
        // Until its keygroup's refresh follows a new channel count, the bus has the old one.
        const Bus* bus = getBus(0);
        // Writing to more channels than the bus has would run past the outputs array. Without a
        // bus, the caller must supply as many buffers as channels says.
        const unsigned written = bus != nullptr ? std::min(channels, bus->getChannelCount()) : channels;
        for (unsigned c = 0; c < written; ++c)
            for (unsigned i = 0; i < made; ++i)
                outputs[c][i] = value;
        // Advances by the requested frames, not the written ones, so after the end elapsed is at
        // or past finishAfter and further calls write nothing.
        s.elapsed += frames;
        return made;
    }

    float value;
    unsigned channels;
    bool ready = true;
    bool releases = true;
    bool endsItself = false;
    std::uint64_t finishAfter = 0;
    float lastPitch = 0.0f;
};

struct EnvelopeState : ControlSignalSourceState
{
    using ControlSignalSourceState::ControlSignalSourceState;
    EnvelopeState(const EnvelopeState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) EnvelopeState(*this); }
    std::uint64_t elapsed = 0;
    std::uint64_t sinceRelease = 0;
    bool released = false;
    unsigned char padding[1] = {};
};

// A per-voice source: 1 while held, then down to 0 over releaseFrames and finished; with
// holdFrames it finishes by itself that many frames after the start, held or not. Each voice start
// counts one held voice in heldVoices and registers that counter with the voice.
class TestEnvelope : public ControlSignalSource
{
public:
    explicit TestEnvelope(const String& name) : ControlSignalSource(String("TestEnvelope"), name, Unipolar)
    {
        // Both states are EnvelopeStates, which is what makes the static casts in the methods
        // below valid.
        setSourceStates(new EnvelopeState(this), new EnvelopeState(this));
    }

    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override
    {
        // The base class starts the voice first, then the fields of this class are reset in the
        // state the context selects.
        ControlSignalSource::startVoice(context, trigger, offset);
        offsets.push_back(offset);
        auto& s = static_cast<EnvelopeState&>(stateIn(context));
        s.elapsed = 0;
        s.sinceRelease = 0;
        s.released = false;
        // The counter is a member of the envelope, so it is shared by its voices, and the voice
        // receives its address. Nothing in this class lowers it.
        ++heldVoices;
        if (VoiceContext* voice = context.getVoiceContext())
            voice->addModulator(&heldVoices);
    }
    using ControlSignalSource::startVoice;

    void endVoice(RenderContext& context, const EngineEvent& event) override
    {
        ControlSignalSource::endVoice(context, event);
        // Only marks the release. The fall itself is computed in renderControl() from the next
        // block on.
        static_cast<EnvelopeState&>(stateIn(context)).released = true;
        ++releases;
    }

    using ControlSignalSource::renderControl;
    // Produces one value per call and marks it constant, so the envelope moves in steps of a
    // block.
    void renderControl(RenderContext&, ControlSignalSourceState& base, int frames, bool) override
    {
        auto& s = static_cast<EnvelopeState&>(base);
        // The previous block's flag has to be saved before constant is overwritten.
        s.wasConstant = s.constant;
        s.constant = 1;
        float v = 1.0f;
        s.elapsed += static_cast<std::uint64_t>(frames);
        if (s.released)
        {
            // The block is counted before the value is computed. With releaseFrames 128 and blocks
            // of 64, the first released block gives 0.5, the second gives 0 and finishes.
            s.sinceRelease += static_cast<std::uint64_t>(frames);
            // A release of 0 frames drops straight to 0 and avoids a division by zero.
            v = releaseFrames == 0
                    ? 0.0f
                    : 1.0f - static_cast<float>(s.sinceRelease) / static_cast<float>(releaseFrames);
            if (v <= 0.0f)
                v = 0.0f;
        }
        setFirstValue(s, v);
        // The hold is checked at block ends: holdFrames 100 with blocks of 64 finishes in the
        // second block, at 128 frames. The value is still 1 then if the voice is held.
        if ((s.released && v <= 0.0f) || (holdFrames != 0 && s.elapsed >= holdFrames))
            s.finish();
    }

    std::uint64_t releaseFrames = 0;
    std::uint64_t holdFrames = 0;
    std::int32_t heldVoices = 0;
    int releases = 0;
    std::vector<unsigned> offsets; // reserved by the tests that read it
};

// Fills a request for addConnection(). The ratio is 1 unless given, and the mode is 0.
inline ConnectionRequest connectionTo(unsigned parameter, const char* source, float ratio = 1.0f)
{
    ConnectionRequest r;
    r.parameterIndex = parameter;
    r.sourceName = String(source);
    r.ratio = ratio;
    r.mode = 0;
    return r;
}

// A program with one layer, rendered block by block into a stereo bus of its own.
struct ProgramRig
{
    static constexpr float rate = 48000.0f;
    static constexpr unsigned block = 64;

    // Types are registered before the first element is built. The rig stores addresses of its own
    // arrays, so it has to stay where it was constructed.
    ProgramRig()
    {
        registerSynthTypes();
        program = std::make_unique<Program>();
        layer = new Layer(String(""));
        program->addLayer(layer);
        pointers[0] = left.data();
        pointers[1] = right.data();
        context.setSampleRate(rate);
    }

    // Adds a keygroup with the given ranges, which include both ends as passed. Without an
    // oscillator it gets a mono DcOscillator at 1.0; one that is passed in is handed to the
    // keygroup. The returned pointer is for access only.
    Keygroup* addKeygroup(int lowKey, int highKey, int lowVelocity = 0, int highVelocity = 127, int mode = 0,
                          Oscillator* oscillator = nullptr)
    {
        auto* keygroup = new Keygroup(String(""));
        layer->addKeygroup(keygroup);
        keygroup->setLowKey(lowKey);
        keygroup->setHighKey(highKey);
        keygroup->setLowVelocity(lowVelocity);
        keygroup->setHighVelocity(highVelocity);
        keygroup->setIntParameter(Keygroup::triggerModeId(), mode);
        keygroup->setOscillator(oscillator != nullptr ? oscillator : new DcOscillator());
        return keygroup;
    }

    // Call this once the tree is built and before the first render(). It connects the output bus
    // and prepares the tree for blocks of 64 frames at 48 kHz.
    void prepare()
    {
        program->initialize();
        program->setBus(0, &out);
        program->prepareTree(rate, static_cast<int>(block));
    }

    // One block with these events; the output is in left and right.
    void render(const std::vector<EngineEvent>& events = {})
    {
        // The list draws on the context's block arena, so it is built anew in each block.
        EngineEventList list(context.getBlockArena());
        for (const EngineEvent& e : events)
            list.push_back(e);
        // Events are handled before rendering, so a note that starts in this block can be heard in
        // it.
        program->handleEventBlock(context, list, block);
        // The bus is constructed without buffers, so it needs the pointers before it is prepared
        // and rendered into.
        out.setChannelPointers(pointers);
        out.prepare(nullptr, block);
        program->render(context, block);
        // A silent bus need not have written its buffers. Without clearing them, a test would read
        // the samples of an earlier block.
        if (out.isSilent())
        {
            left.fill(0.0f);
            right.fill(0.0f);
        }
        context.endBlock(block);
    }

    // time is a frame position in the block passed to render(), so it should stay below 64.
    static EngineEvent on(int key, int velocity = 100, std::uint64_t time = 0)
    {
        return fromMidi(time, NoteOnEvent, -1, -1, key, velocity);
    }
    static EngineEvent off(int key, std::uint64_t time = 0)
    {
        return fromMidi(time, NoteOffEvent, -1, -1, key, 0);
    }

    // Looks through the whole pool and counts by keygroup, so voices of other keygroups in the
    // layer are left out.
    std::size_t voicesOf(const Keygroup& keygroup) const
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < layer->getPoolSize(); ++i)
            if (layer->getVoice(i).isActive() && layer->getVoice(i).getKeygroup() == &keygroup)
                ++n;
        return n;
    }
    // Sorted because pool order says nothing about key order. Keys repeat: two voices on 60 and
    // one on 64 give 60, 60, 64.
    std::vector<int> keysSounding() const
    {
        std::vector<int> keys;
        for (std::size_t i = 0; i < layer->getPoolSize(); ++i)
            if (layer->getVoice(i).isActive())
                keys.push_back(layer->getVoice(i).getCurrentEvent().data1);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    RenderContext context;
    std::unique_ptr<Program> program;
    // Points into the program's tree, and the rig never deletes it.
    Layer* layer = nullptr;
    std::array<float, block> left{};
    std::array<float, block> right{};
    float* pointers[2] = {};
    Bus out{Bus::mainOut, 2, block, nullptr};
};

} // namespace zeq::synthtest
