/*
 * Names the trigger modes and decides, when a voice starts, whether its source state restarts or
 * only counts one more held note.
 */
#include "engine/processing/modulation/TriggerModes.h"

#include "engine/processing/modulation/ModulationSupport.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/RenderContext.h"

namespace zeq
{

String triggerModeText(int value, int count)
{
    static const char* const names[] = {"No Retrigger", "Retrigger", "Legato", "Song"};
    if (value >= 0 && value < count && value < 4)
        return String(names[value]);
    return String::number(value);
}

bool startRestartableState(RenderContext& context, const EngineEvent& trigger, std::int32_t mode,
                           std::int32_t& heldCount, std::uint8_t& restart, std::uint64_t& renderedUntil)
{
    if (mode == Legato)
    {
        // Read before the count is registered with the voice. A second note while one is held
        // finds 1, raises it to 2 and restarts nothing.
        const std::int32_t previous = heldCount;
        modulation::registerHeldCount(context, &heldCount);
        if (previous > 0)
        {
            ++heldCount;
            return false;
        }
        renderedUntil = trigger.time;
    }
    else if (mode != Retrigger)
        return false;
    restart = 1;
    ++heldCount;
    return true;
}

} // namespace zeq
