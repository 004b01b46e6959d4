#pragma once

#include "utils/render/EngineEvent.h"
#include "utils/render/ScratchArena.h"
#include "utils/render/TransportInfo.h"

#include <cstdint>
#include <vector>

namespace zeq
{

class Element;
class ElementState;
class VoiceContext;

// What every render step receives: the block's transport, tuning and sample rate, the voice being
// rendered, three scratch arenas and the block and frame counters. One per plug-in instance, used
// only by the thread that renders; nothing here locks.
//
// Arenas: renderArena is marked around every element's render (ScopedArenaMark), so its memory
// lives until that render returns; blockArena lives for the rest of the block; controlArena is
// rewound by the voice containers before each voice. endBlock rewinds the first two.
class RenderContext
{
public:
    static constexpr std::size_t renderArenaSize = 512000;
    static constexpr std::size_t blockArenaSize = 512000;
    static constexpr std::size_t controlArenaSize = 51200;
    static constexpr std::size_t eventBufferSize = 4096;
    static constexpr std::size_t eventBufferAlignment = 32;

    RenderContext();
    ~RenderContext();

    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    float getTuningReference() const { return tuningReference; }
    void setTuningReference(float hz) { tuningReference = hz; }
    float getSampleRate() const { return sampleRate; }
    void setSampleRate(float rate) { sampleRate = rate; }

    ScratchArena& getRenderArena() { return renderArena; }
    ScratchArena& getBlockArena() { return blockArena; }
    ScratchArena& getControlArena() { return controlArena; }

    VoiceContext* getVoiceContext() const { return voiceContext; }
    void setVoiceContext(VoiceContext* context) { voiceContext = context; }

    // These three go through the voice context and are defined next to it in the engine: the
    // current voice's own arena (valid only while a voice renders or starts), recording a state
    // an element made for this voice, and the state an element renders with here (the voice's
    // for a per-voice element inside a voice, else the element's shared state).
    ScratchArena* getScratchArena();
    void addVoiceState(Element* element, ElementState* state);
    ElementState* stateOf(Element* element);

    void advanceOffset(std::uint64_t frames) { blockOffset += frames; }
    void resetOffset() { blockOffset = 0; }
    // Block start plus the frames of it already rendered slice by slice.
    std::uint64_t getFramePosition() const { return totalFrames + blockOffset; }

    // After every rendered block (never for a skipped one): counters, beat position, arenas.
    void endBlock(std::uint64_t frames);

    EngineEvent* getEventBuffer() { return eventBuffer; }

    // Events the engine sends out during a block (MIDI for the host); the plug-in takes them
    // after the block and empties the list. Room is reserved once: an event beyond it is
    // dropped rather than allocated on the audio thread.
    static constexpr std::size_t outputEventCapacity = 4096;
    bool addOutputEvent(const EngineEvent& event);
    const std::vector<EngineEvent>& getOutputEvents() const { return outputEvents; }
    void clearOutputEvents() { outputEvents.clear(); }

    TransportInfo transport;
    float tuningReference = 440.0f;
    float sampleRate = 44100.0f;
    VoiceContext* voiceContext = nullptr;
    ScratchArena renderArena{renderArenaSize};
    ScratchArena blockArena{blockArenaSize};
    ScratchArena controlArena{controlArenaSize};
    std::uint64_t blockCounter = 1;
    std::uint64_t totalFrames = 0;
    std::uint64_t blockOffset = 0;
    double beatPosition = 0.0;          // quarter notes elapsed
    EngineEvent* eventBuffer = nullptr; // eventBufferSize records, zero-filled, 32-byte aligned
    std::vector<EngineEvent> outputEvents;
};

} // namespace zeq
