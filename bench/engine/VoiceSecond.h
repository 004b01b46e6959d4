#pragma once

// One voice of an oscillator for one second at 48 kHz: the note started on a fresh voice, its
// blocks rendered into the oscillator's bus through the render arena, the voice ended. The rig
// the voice benchmarks time.

#include "engine/events/EventTypes.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace zeqbench
{

constexpr unsigned voiceSecondFrames = 48000;

// Renders the second and returns the seconds it took.
inline double renderVoiceSecond(zeq::Oscillator& oscillator, zeq::RenderContext& context, zeq::Bus& bus,
                                zeq::VoiceContext& voice, int note, unsigned blockFrames)
{
    const zeq::EngineEvent on = zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, note, 100);
    voice.setUp(on, 0);
    context.setVoiceContext(&voice);
    oscillator.startVoice(context, on);
    voice.setStage(zeq::VoiceContext::Playing);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned done = 0; done < voiceSecondFrames; done += blockFrames)
    {
        zeq::ScopedArenaMark mark(context.getRenderArena());
        bus.prepare(&context.getRenderArena(), blockFrames);
        static_cast<zeq::ProcessingElement&>(oscillator).render(context, blockFrames);
        benchmark::DoNotOptimize(bus.getChannels()[0][0]);
        context.endBlock(blockFrames);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    context.setVoiceContext(nullptr);
    voice.reset();
    benchmark::ClobberMemory();
    return seconds;
}

} // namespace zeqbench
