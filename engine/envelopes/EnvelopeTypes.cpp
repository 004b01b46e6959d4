/*
 * Makes the envelope sources known to the element registry, so that they can be created from a
 * text key. A static initialiser calls the registration at start-up, and a function-local static
 * keeps later calls from repeating it. Keys already present in the registry are left as they are.
 */
#include "engine/envelopes/EnvelopeTypes.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/envelopes/AHD.h"
#include "engine/envelopes/AnalogADSR.h"
#include "engine/envelopes/AttackDecayEnv.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/envelopes/MultiEnvelope.h"
#include "engine/envelopes/StepEnvelope.h"
#include "engine/envelopes/StepSequencerEnvelope.h"
#include "engine/processing/modulation/ModulationSupport.h"

namespace zeq
{

namespace
{

constexpr int sourceGroup = 11;

// Gives each envelope class a function of the creator signature; the string passed in is not used.
template <typename T> Element* makeSource(const String&)
{
    return new T(String(""));
}

struct EnvelopeType
{
    const char* key;
    const char* displayName;
    ElementCreator creator;
};

// Constant-initialised, so the table is ready before the start-up call below reads it.
constexpr EnvelopeType envelopeTypes[] = {
    {"MultiEnvelope", "Multi Envelope", &makeSource<MultiEnvelope>},
    {"AHD", "AHD", &makeSource<AHD>},
    {"DAHDSR", "DAHDSR", &makeSource<DAHDSR>},
    {"AttackDecayEnv", "Attack Decay", &makeSource<AttackDecayEnv>},
    {"AnalogADSR", "Analog ADSR", &makeSource<AnalogADSR>},
    {"StepEnvelope", "Step Envelope", &makeSource<StepEnvelope>},
};

// The comma expression runs the registration for its effect and then yields true.
[[maybe_unused]] const bool typesRegistered = (registerEnvelopeTypes(), true);

} // namespace

void registerEnvelopeTypes()
{
    // The language runs this initialiser once, even when several threads arrive together.
    static const bool done = []
    {
        modulation::installModulation();
        ElementRegistry& registry = ElementRegistry::instance();
        for (const EnvelopeType& t : envelopeTypes)
            if (!registry.contains(String(t.key)))
                registry.addType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator,
                                                 CategoryModulation, sourceGroup, false, true));
        if (!registry.contains(String("StepSequencerEnvelope")))
            registry.addType(ElementTypeInfo(String("StepSequencerEnvelope"), String("StepSequencerEnvelope"),
                                             +[](const String&) -> Element* { return new stepseq::StepSequencerEnvelope; },
                                             CategoryOther, sourceGroup, true, true));
        // Older programs name the five-stage envelope without its delay.
        if (registry.resolveAlias(String("AHDSR")) != String("DAHDSR"))
            registry.addAlias(String("AHDSR"), String("DAHDSR"));
        return true;
    }();
    (void)done;
}

} // namespace zeq
