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
    static const bool done = []
    {
        ElementRegistry& registry = ElementRegistry::instance();
        registry.addType(ElementTypeInfo(String("MidiOut"), String("MIDI Out"), &createMidiOut,
                                         CategoryEventProcessor, 0, false, false));
        registry.addType(ElementTypeInfo(String("Groove"), String("Groove"), &createGroove, CategoryOther, 0,
                                         true, false));
        // With the other hidden types of the tree: sub-category 11, shown under its key.
        registry.addType(ElementTypeInfo(String("StepSequencer"), String(""), &createStepSequencer,
                                         CategoryOther, 11, true, true));
        return true;
    }();
    (void)done;
}

} // namespace zeq
