#pragma once

// An oscillator that sounds nothing and records, for every 32 frames its voice renders, the value
// one source gives that voice and the key offset of the voice's trigger. A connection from the
// source into its "Pitch" makes the voice render the source first.

#include "../SynthTestSupport.h"

#include "engine/synth/voicesources/NoteKeyOffset.h"

#include <functional>

namespace zeq::synthtest
{

class VoiceSourceProbe : public Oscillator
{
public:
    struct Sample
    {
        std::int32_t voice;
        std::uint64_t frame; // of the whole run
        float value;
        float keyOffset;
    };

    VoiceSourceProbe()
        : Oscillator(String("VoiceSourceProbe"), String(""), new DcState(nullptr), new DcState(nullptr))
    {
        samples.reserve(1 << 16);
    }

    // Connects the source of that name (made on demand by the containers above) to "Pitch".
    ControlSignalSource* listen(const char* name, float ratio = 0.01f)
    {
        addConnection(connectionTo(Oscillator::pitchId(), name, ratio), false);
        source = findControlSignalSource(String(name), false);
        return source;
    }
    // Reads a source another connection renders (the layer's portamento).
    void watch(ControlSignalSource& s) { source = &s; }

    void startVoice(RenderContext& context, const EngineEvent& event) override
    {
        if (onStart && context.getVoiceContext() != nullptr)
            onStart(*context.getVoiceContext());
        Oscillator::startVoice(context, event);
    }
    using Oscillator::startVoice;

    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override
    {
        for (unsigned c = 0; c < 2; ++c)
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        VoiceContext* voice = context.getVoiceContext();
        if (source == nullptr || voice == nullptr)
            return frames;
        ControlSignalSourceState& s = source->stateIn(context);
        const std::uint64_t at = context.blockOffset + static_cast<std::uint64_t>(state.renderOffset);
        for (std::uint64_t f = at; f < at + frames; f += 32)
        {
            const float v = ControlSignalSource::isConstant(*source, s) ? ControlSignalSource::getFirstValue(s)
                                                                        : s.buffer[f / 32];
            samples.push_back({voice->getId(), context.totalFrames + f, v, noteKeyOffset(voice->getTriggerEvent())});
        }
        return frames;
    }

    // The voices in the order they first rendered, and what one of them saw.
    std::vector<std::int32_t> voices() const
    {
        std::vector<std::int32_t> ids;
        for (const Sample& s : samples)
            if (std::find(ids.begin(), ids.end(), s.voice) == ids.end())
                ids.push_back(s.voice);
        return ids;
    }
    std::vector<Sample> of(std::int32_t voice) const
    {
        std::vector<Sample> out;
        for (const Sample& s : samples)
            if (s.voice == voice)
                out.push_back(s);
        return out;
    }
    // The first value each voice saw, in voice order.
    std::vector<float> firstValues() const
    {
        std::vector<float> out;
        for (std::int32_t id : voices())
            out.push_back(of(id).front().value);
        return out;
    }

    ControlSignalSource* source = nullptr;
    std::function<void(VoiceContext&)> onStart;
    std::vector<Sample> samples;
};

// A program rig whose keygroup plays a probe, with a per-voice envelope on "Gain" that holds
// the voice through its release for releaseFrames.
struct ProbeRig : ProgramRig
{
    explicit ProbeRig(int mode = 0, std::uint64_t releaseFrames = 256)
    {
        probe = new VoiceSourceProbe();
        keygroup = addKeygroup(0, 127, 0, 127, mode, probe);
        auto* envelope = new TestEnvelope(String("Amp"));
        envelope->releaseFrames = releaseFrames;
        envelope->offsets.reserve(256);
        keygroup->addControlSignalSource(envelope);
        keygroup->addConnection(connectionTo(BasicSynthElement::gainId(), "Amp"), false);
    }

    static EngineEvent offWith(int key, int velocity, std::uint64_t time = 0)
    {
        return fromMidi(time, NoteOffEvent, -1, -1, key, velocity);
    }
    static EngineEvent tuned(int key, float keyOffset, int velocity = 100, std::uint64_t time = 0)
    {
        EngineEvent e = on(key, velocity, time);
        setNoteKeyOffset(e, keyOffset);
        return e;
    }
    void blocks(int n)
    {
        for (int i = 0; i < n; ++i)
            render();
    }

    VoiceSourceProbe* probe = nullptr;
    Keygroup* keygroup = nullptr;
};

} // namespace zeq::synthtest
