/*
 * Fills the element registry with three factories, each giving the caller a new heap object and
 * ignoring the string it is passed. A start-up static calls the registration function, which other
 * code may call as well; a static guard inside it lets the entries in once.
 */
#include "engine/eventprocessors/EventProcessorTypes.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/eventprocessors/Groove.h"
#include "engine/eventprocessors/MidiOut.h"
#include "engine/eventprocessors/sequencer/StepSequencer.h"

namespace zeq
{

namespace
{

Element* createMidiOut(const String&)
{
    return new MidiOut();
}

Element* createGroove(const String&)
{
    return new Groove(String(""));
}

Element* createStepSequencer(const String&)
{
    return new stepseq::StepSequencer(128, 16, 16);
}

[[maybe_unused]] const bool typesRegistered = (registerEventProcessorTypes(), true);

} // namespace

void registerEventProcessorTypes()
{
    // A local static is initialised once, even when threads race to the first call, so later calls
    // leave the registry alone.
    static const bool done = []
    {
        ElementRegistry& registry = ElementRegistry::instance();
        // Types outside the effect groups stand in sub-category 11, which has no name there.
        registry.addType(ElementTypeInfo(String("MidiOut"), String("MIDI Out"), &createMidiOut,
                                         CategoryEventProcessor, 11, false, true));
        registry.addType(ElementTypeInfo(String("Groove"), &createGroove, CategoryOther, 11, true, true));
        registry.addType(ElementTypeInfo(String("StepSequencer"), &createStepSequencer, CategoryOther, 11, true,
                                         true));
        return true;
    }();
    (void)done;
}

} // namespace zeq
