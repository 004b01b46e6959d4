#pragma once

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

class ParameterOwner;
class RenderContext;
struct EngineEvent;

// How notes restart a source: never (one shared state), each voice on its own, one shared
// state restarted only by a note that starts while no other holds it, or locked to the song
// position (the LFOs only).
enum TriggerMode : std::int32_t
{
    NoRetrigger = 0,
    Retrigger = 1,
    Legato = 2,
    Song = 3
};

// "No Retrigger", "Retrigger", "Legato", "Song"; the number itself for a value past the names
// (count: how many of them the parameter offers).
String triggerModeText(int value, int count);

// Voices start and end the source in these modes only.
constexpr bool voicesRestart(std::int32_t mode) noexcept
{
    return mode == Retrigger || mode == Legato;
}

// What a voice start does to the state the voice renders with, in "Retrigger" and "Legato":
// in "Legato" the count is registered with the voice, and a note that finds it above 0 only
// counts itself; otherwise the state restarts (in "Legato" the rest of the block is rendered
// again from the note's frame). Returns whether a restart was requested.
bool startRestartableState(RenderContext& context, const EngineEvent& trigger, std::int32_t mode,
                           std::int32_t& heldCount, std::uint8_t& restart, std::uint64_t& renderedUntil);

// The state's voice-end step: the held count goes down, never below 0.
inline void releaseHeldCount(std::int32_t& heldCount) noexcept
{
    if (heldCount > 0)
        --heldCount;
}

} // namespace zeq
