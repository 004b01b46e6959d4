/*
 * Plays scripted notes on an oscillator offline and gathers the sound and the observed voice calls
 * into one run, either by driving a single voice by hand or by feeding events to a whole program
 * tree. Both ways cut the run into spans: stamp the recorder with the span's start frame, render,
 * append the bus to the run, then ask whether the voice is done. The bus and the recorder live on
 * the stack of the playing call, so each path takes its pointers back out of longer-lived objects
 * before it returns.
 */
#include "support/VoiceHarness.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>

namespace zeqtest
{

namespace
{

// Turns observer callbacks into entries of the run's call list. It holds the run by reference and
// must not outlive it.
class Recorder : public zeq::VoiceObserver
{
public:
    explicit Recorder(VoiceRun& r) : run(r) {}

    void triggered(zeq::Oscillator&, zeq::OscillatorState&) override
    {
        add(VoiceCall{VoiceCall::Triggered, at});
    }
    void pitchSet(zeq::Oscillator&, zeq::OscillatorState&, float pitch) override
    {
        VoiceCall c{VoiceCall::PitchSet, at};
        c.pitch = pitch;
        add(c);
    }
    void rendered(zeq::Oscillator&, zeq::OscillatorState&, unsigned asked, unsigned made) override
    {
        VoiceCall c{VoiceCall::Rendered, at};
        c.asked = asked;
        c.made = made;
        add(c);
    }
    void noteReleased(zeq::Oscillator&, zeq::OscillatorState&) override
    {
        add(VoiceCall{VoiceCall::NoteReleased, at});
    }

    // The callbacks carry no time of their own, so the driving loop writes the span's start here
    // before it renders.
    std::uint64_t at = 0;

private:
    void add(const VoiceCall& c) { run.calls.push_back(c); }
    VoiceRun& run;
};

// Adds one block to the run. A bus that is silent or has no channel memory contributes zeros, so
// its channels still grow by the block's length and stay in step with run.frames.
void append(VoiceRun& run, zeq::Bus& bus, unsigned frames)
{
    const std::uint32_t count = bus.getChannelCount();
    if (run.channels.size() < count)
        run.channels.resize(count);
    for (std::uint32_t c = 0; c < count; ++c)
    {
        std::vector<float>& out = run.channels[c];
        if (bus.isSilent() || bus.channels == nullptr || bus.channels[c] == nullptr)
            out.insert(out.end(), frames, 0.0f);
        else
            out.insert(out.end(), bus.channels[c], bus.channels[c] + frames);
    }
    run.frames += frames;
}

} // namespace

std::size_t VoiceRun::count(VoiceCall::Kind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [kind](const VoiceCall& c) { return c.kind == kind; }));
}

// The pointer leads into calls, so it is valid only while the run lives and its list is not
// changed.
const VoiceCall* VoiceRun::first(VoiceCall::Kind kind) const
{
    for (const VoiceCall& c : calls)
        if (c.kind == kind)
            return &c;
    return nullptr;
}

// A channel the run does not have, or a begin past its end, gives 0; a test for silence should
// therefore also check that frames were made.
float VoiceRun::peak(std::size_t channel, std::uint64_t begin) const
{
    float p = 0.0f;
    if (channel >= channels.size())
        return p;
    for (std::size_t i = static_cast<std::size_t>(begin); i < channels[channel].size(); ++i)
        p = std::max(p, std::fabs(channels[channel][i]));
    return p;
}

VoiceHarness::VoiceHarness(float sampleRate) : rate(sampleRate)
{
    zeq::registerSynthTypes();
}

// Defined here, where Program is a complete type: the header only declares it, and the unique_ptr
// needs the full type to delete it.
VoiceHarness::~VoiceHarness() = default;

VoiceRun VoiceHarness::playDirect(zeq::Oscillator& oscillator, const VoiceScript& script)
{
    VoiceRun run;
    Recorder recorder(run);
    // A span of 0 would never move the position forward, so the loop would not end.
    const unsigned span = std::max(1u, script.span);
    zeq::RenderContext context;
    context.setSampleRate(rate);
    context.setTuningReference(script.tuningReference);
    context.transport.offline = script.offline ? 1 : 0;

    zeq::Bus bus(std::max(1u, oscillator.getNumChannels()), span);
    oscillator.setBus(0, &bus);
    oscillator.prepareTree(rate, static_cast<int>(script.preparedBlock != 0 ? script.preparedBlock : span));

    // Room for what the oscillator's voice keeps in its arena (delay lines, streams) besides its state.
    zeq::VoiceContext voice((std::size_t{1} << 20) + oscillator.getVoiceArenaBytes());
    const zeq::EngineEvent on = zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, script.note, script.velocity);
    voice.setUp(on, 0);
    // The observer is in place before startVoice, so calls made while the voice starts are
    // recorded too, at frame 0.
    voice.setObserver(&recorder);
    context.setVoiceContext(&voice);
    oscillator.startVoice(context, on);
    voice.setStage(zeq::VoiceContext::Playing);

    std::uint64_t position = 0;
    while (position < script.maxFrames)
    {
        // Spans are cut so that a release always falls on a span's start. With span 64 and
        // releaseAt 100 the spans are 0 to 64 and 64 to 100, then the voice is released and
        // rendering goes on from 100. A releaseAt of 0 releases before the first frame is made.
        if (position == script.releaseAt && voice.getStage() == zeq::VoiceContext::Playing)
        {
            recorder.at = position;
            voice.setStage(zeq::VoiceContext::Released);
            oscillator.endVoice(context, zeq::fromMidi(0, zeq::NoteOffEvent, -1, -1, script.note, 64));
        }
        std::uint64_t n = std::min<std::uint64_t>(span, script.maxFrames - position);
        if (script.releaseAt > position && script.releaseAt < position + n)
            n = script.releaseAt - position;
        recorder.at = position;
        if (script.beforeSpan)
            script.beforeSpan(position);
        context.getControlArena().rewind();
        {
            // The bus is prepared from the render arena, so its samples must be copied into the
            // run before the mark's scope ends.
            zeq::ScopedArenaMark mark(context.getRenderArena());
            bus.prepare(&context.getRenderArena(), static_cast<std::uint32_t>(n));
            static_cast<zeq::ProcessingElement&>(oscillator).render(context, static_cast<unsigned>(n));
            append(run, bus, static_cast<unsigned>(n));
        }
        context.endBlock(n);
        position += n;
        // Asked after the span was appended, so its tail is kept and finishedAt is the span's end:
        // a voice ending within the third span of 64 reports 192.
        zeq::OscillatorState* state = oscillator.stateIn(context);
        if (script.stopWhenFinished && state != nullptr && state->isFinished())
        {
            run.finished = true;
            run.finishedAt = position;
            break;
        }
    }
    // The oscillator belongs to the caller and lives on, while the voice and the bus end with this
    // call.
    context.setVoiceContext(nullptr);
    voice.reset();
    oscillator.setBus(0, nullptr);
    return run;
}

VoiceRun
VoiceHarness::playInProgram(zeq::Oscillator* oscillator, const VoiceScript& script,
                            const std::function<void(zeq::Program&, zeq::Layer&, zeq::Keygroup&)>& setUp)
{
    VoiceRun run;
    Recorder recorder(run);
    const unsigned span = std::max(1u, script.span);
    // Destroys the tree of the previous run together with the oscillator it owns, so that
    // oscillator cannot be passed in again.
    program.reset();
    program = std::make_unique<zeq::Program>();
    auto* layer = new zeq::Layer(zeq::String(""));
    program->addLayer(layer);
    auto* keygroup = new zeq::Keygroup(zeq::String(""));
    layer->addKeygroup(keygroup);
    keygroup->setOscillator(oscillator);
    // The callback sees the tree fully linked but neither initialized nor prepared, so its changes
    // are picked up by both steps.
    if (setUp)
        setUp(*program, *layer, *keygroup);
    program->initialize();

    std::vector<float> left(span), right(span);
    float* pointers[2] = {left.data(), right.data()};
    zeq::Bus out(zeq::Bus::mainOut, 2, span, pointers);
    program->setBus(0, &out);
    program->prepareTree(rate, static_cast<int>(span));
    for (std::size_t i = 0; i < layer->getPoolSize(); ++i)
        layer->getVoice(i).setObserver(&recorder);

    zeq::RenderContext context;
    context.setSampleRate(rate);
    context.setTuningReference(script.tuningReference);
    bool started = false;
    std::uint64_t position = 0;
    while (position < script.maxFrames)
    {
        // Blocks are not cut at a release here; the event's offset carries the exact frame. With
        // span 64 and releaseAt 100, the block starting at 64 gets a note-off at offset 36, and
        // calls seen in it are stamped 64.
        const auto n = static_cast<unsigned>(std::min<std::uint64_t>(span, script.maxFrames - position));
        if (script.beforeSpan)
            script.beforeSpan(position);
        zeq::EngineEventList events(context.getBlockArena());
        if (position == 0)
            events.push_back(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, script.note, script.velocity));
        if (script.releaseAt >= position && script.releaseAt < position + n)
            events.push_back(
                zeq::fromMidi(script.releaseAt - position, zeq::NoteOffEvent, -1, -1, script.note, 64));
        for (const VoiceScript::Note& note : script.more)
        {
            if (note.on >= position && note.on < position + n)
                events.push_back(
                    zeq::fromMidi(note.on - position, zeq::NoteOnEvent, -1, -1, note.key, note.velocity));
            if (note.off >= position && note.off < position + n)
                events.push_back(zeq::fromMidi(note.off - position, zeq::NoteOffEvent, -1, -1, note.key, 64));
        }
        // Further notes are pushed in script order, not by time. The main note alone needs no
        // sorting, as its note-on is at frame 0.
        if (!script.more.empty())
            events.sortByTime();
        recorder.at = position;
        program->handleEventBlock(context, events, n);
        out.setChannelPointers(pointers);
        out.prepare(nullptr, n);
        program->render(context, n);
        append(run, out, n);
        context.endBlock(n);
        position += n;
        // Only asked for when the run may stop: another thread may be stopping voices meanwhile.
        if (!script.stopWhenFinished)
            continue;
        // No voice is active until a note has begun, so an empty layer counts as the end only
        // after one was seen. A gap without voices also ends the run, even with later notes
        // waiting in more; clear stopWhenFinished to play across it.
        if (layer->getActiveVoiceCount() > 0)
            started = true;
        else if (started)
        {
            run.finished = true;
            run.finishedAt = position;
            break;
        }
    }
    // The tree is kept for getProgram after this call, so its voices and its bus must let go of
    // the recorder and the buffers on this stack.
    for (std::size_t i = 0; i < layer->getPoolSize(); ++i)
        layer->getVoice(i).setObserver(nullptr);
    program->setBus(0, nullptr);
    return run;
}

} // namespace zeqtest
