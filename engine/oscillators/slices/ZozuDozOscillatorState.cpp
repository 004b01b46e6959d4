/*
 * Builds, restarts and starts one voice of the slice player. clone makes the voice's state and its
 * renderer in the voice's arena, restartFrom puts an existing state back to a prototype's values
 * while keeping a renderer that still fits, and trigger points the renderer at a slice or at the
 * loop. The Loop belongs to the player and is looked up again through element in each of these. A
 * state without a renderer is valid, and triggering it starts nothing.
 */
#include "engine/oscillators/slices/ZozuDozOscillatorState.h"

#include "engine/oscillators/slices/LoopRenderer.h"
#include "engine/oscillators/slices/ZozuDozOscillator.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <cmath>
#include <new>
#include <typeinfo>

namespace zeq
{

// The renderer pointer is left out of the list and so stays null, which keeps two states from
// destroying the same renderer.
ZozuDozOscillatorState::ZozuDozOscillatorState(const ZozuDozOscillatorState& other) noexcept
    : OscillatorState(other), currentTempo(other.currentTempo), synced(false), tempoMultiplier(other.tempoMultiplier),
      fineTempo(other.fineTempo), sliceStart(other.sliceStart), sampleStartMs(other.sampleStartMs)
{
}

ZozuDozOscillatorState::~ZozuDozOscillatorState()
{
    destroyRenderer();
}

void ZozuDozOscillatorState::destroyRenderer() noexcept
{
    // Placed in an arena: destroyed, never freed.
    if (renderer != nullptr)
        renderer->~LoopRenderer();
    renderer = nullptr;
}

ElementState* ZozuDozOscillatorState::clone(ScratchArena& arena) const
{
    auto* state = new (arena) ZozuDozOscillatorState(*this);
    if (state == nullptr)
        return nullptr;
    auto* player = dynamic_cast<ZozuDozOscillator*>(element);
    VarizoZedavor::Loop* loop = player != nullptr ? player->getLoop() : nullptr;
    if (loop == nullptr)
        return state;
    // The renderer and its buffers come from the same arena as the state: a voice start takes
    // nothing from the heap.
    void* memory = arena.allocate(sizeof(VarizoZedavor::LoopRenderer));
    // From here on a failure still returns the state, only without a renderer.
    if (memory == nullptr)
        return state;
    auto* made = ::new (memory) VarizoZedavor::LoopRenderer(*loop);
    if (!made->prepare(player->voiceBlockFrames(), loop->getSource().numChannels, &arena))
    {
        // prepare failed after construction, so the destructor is run by hand; the state never
        // gets to see this renderer.
        made->~LoopRenderer();
        return state;
    }
    // A voice's memory is measured by a clone on the editing thread: the loop's length is read
    // when the voice starts.
    made->attachSource(&loop->getSource());
    state->renderer = made;
    return state;
}

bool ZozuDozOscillatorState::restartable() const
{
    // The exact type is compared, so a derived state does not count as restartable by this test.
    return typeid(*this) == typeid(ZozuDozOscillatorState);
}

bool ZozuDozOscillatorState::restartFrom(const ElementState& prototype)
{
    if (typeid(prototype) != typeid(ZozuDozOscillatorState))
        return false;
    auto* player = dynamic_cast<ZozuDozOscillator*>(element);
    VarizoZedavor::Loop* loop = player != nullptr ? player->getLoop() : nullptr;
    // Both refusals come before any value is changed. Without a loop the old renderer is dropped
    // and the restart still succeeds.
    if (loop == nullptr)
        destroyRenderer();
    else if (renderer == nullptr ||
             !renderer->fits(*loop, player->voiceBlockFrames(), loop->getSource().numChannels))
        return false;
    const auto& from = static_cast<const ZozuDozOscillatorState&>(prototype);
    restartValuesFrom(from);
    currentTempo = from.currentTempo;
    synced = false;
    tempoMultiplier = from.tempoMultiplier;
    fineTempo = from.fineTempo;
    sliceStart = from.sliceStart;
    sampleStartMs = from.sampleStartMs;
    // A renderer left at this point implies a loop, because the branch without one cleared it.
    if (renderer != nullptr)
    {
        renderer->restart();
        renderer->attachSource(&loop->getSource());
    }
    return true;
}

void ZozuDozOscillatorState::trigger(RenderContext& context)
{
    auto* player = dynamic_cast<ZozuDozOscillator*>(element);
    VarizoZedavor::Loop* loop = player != nullptr ? player->getLoop() : nullptr;
    synced = false;
    if (renderer == nullptr || loop == nullptr)
        return;
    const VoiceContext* voice = context.getVoiceContext();
    const EngineEvent* event = voice != nullptr ? &voice->getTriggerEvent() : nullptr;
    renderer->syncLength();
    if (event != nullptr && event->type == 144 && event->data2 != 0 && event->noteKind == 3)
    {
        // A negative index turns into a huge unsigned one: -1 becomes 4294967295 and fails the
        // range test, so no slice is started.
        const auto n = static_cast<std::uint32_t>(event->readAt<std::int32_t>(76));
        if (n < loop->slices.size())
            renderer->playSlice(loop->slices[n].start);
    }
    else
        renderer->startLoop(sliceStart);
    if (sampleStartMs != 0.0f)
    {
        // With 88200 output frames for 44100 source frames at 44100 Hz, 100 ms seeks to frame
        // 8820.
        const VarizoZedavor::LoopSource& source = loop->getSource();
        if (source.numFrames != 0)
        {
            // The same fraction of the stretched loop as of the sample, from slice 0.
            const float offset = static_cast<float>(loop->outputLength) * source.sampleRate * (sampleStartMs * 0.001f) /
                                 static_cast<float>(source.numFrames);
            // Converting an infinity or NaN to an integer is undefined, hence the test before the
            // cast.
            if (std::isfinite(offset))
                renderer->seek(static_cast<std::int64_t>(std::trunc(offset)), 0);
        }
    }
    currentTempo = loop->timing.tempo;
}

} // namespace zeq
