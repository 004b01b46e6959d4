/*
 * Registers the synth element types with their factory functions and connects the voice and layer
 * hooks to the element base. A namespace-scope constant triggers registration during static
 * initialisation, and registerSynthTypes may also be called directly. Whichever call comes first
 * does the work, and later ones find it done.
 */
#include "engine/synth/SynthTypes.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Metronome.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Part.h"
#include "engine/synth/PartsGroup.h"
#include "engine/synth/Program.h"
#include "engine/synth/SamplePlayback.h"
#include "engine/synth/Synth.h"
#include "engine/synth/VoiceContext.h"

namespace zeq
{

namespace
{

constexpr int subCategoryOther = 11;
constexpr int subCategorySynthesis = 1;

// Factory for types with a default constructor; the key is ignored, as the template argument
// already fixes the type.
template <typename T> Element* makeDefault(const String&)
{
    return new T();
}

// Shared by two types, so the key picks the class; any other key gives null.
Element* makeNamed(const String& key)
{
    if (key == "Layer")
        return new Layer(String(""));
    if (key == "Keygroup")
        return new Keygroup(String(""));
    return nullptr;
}

Element* makePart(const String&)
{
    return new Part(0, 0, true);
}

Element* makeSamplePlayback(const String&)
{
    return new SamplePlayback(String("SamplePlayback"));
}

// The element base knows no Layer type, so this adapter casts and does nothing for any other
// element.
void forgetInLayer(Element& layer, Element& element)
{
    if (auto* owner = dynamic_cast<Layer*>(&layer))
        owner->forgetElementStates(element);
}

// The comma expression runs the registration and then yields true to initialise the constant.
[[maybe_unused]] const bool typesRegistered = (registerSynthTypes(), true);

} // namespace

void registerSynthTypes()
{
    // A function-local static runs its initialiser once, even when threads arrive together.
    static const bool done = []
    {
        VoiceContext::installHooks();
        Element::setLayerStateForgetter(&forgetInLayer);
        ElementRegistry& registry = ElementRegistry::instance();
        const auto other = [&registry](const char* key, ElementCreator creator, bool hidden)
        {
            // A key already in the registry keeps its present entry.
            if (!registry.contains(String(key)))
                registry.addType(ElementTypeInfo(String(key), creator, CategoryOther, subCategoryOther, hidden,
                                                 true));
        };
        other("Dimension", &makeDefault<Dimension>, true);
        other("Keygroup", &makeNamed, false);
        other("Layer", &makeNamed, false);
        other("Metronome", &makeDefault<Metronome>, true);
        other("Part", &makePart, false);
        other("PartsGroup", &makeDefault<PartsGroup>, true);
        other("Program", &makeDefault<Program>, false);
        other("SamplePlayback", &makeSamplePlayback, true);
        other("Synth", &makeDefault<Synth>, false);
        // Registered apart from the others because it has its own category and takes a second
        // string.
        if (!registry.contains(String("MinBlepGenerator")))
            registry.addType(ElementTypeInfo(String("MinBlepGenerator"), String("Analog"),
                                             &makeDefault<MinBlepGenerator>, CategoryOscillator,
                                             subCategorySynthesis, false, true));
        return true;
    }();
    (void)done;
}

} // namespace zeq
