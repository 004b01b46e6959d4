/*
 * Runs the A/B comparison of a tape editor. A click goes to abStep, which has swapWithMemory
 * exchange the live settings with the text in the element's memory property and then shows the new
 * state on the button. The swap writes the current state out first, loads the memory into a
 * separate element of the same type, copies its values across through takeValuesOf and finally
 * stores the text it wrote. While the memory is empty, the swap only stores and the live settings
 * stay as they are.
 */
#include "products/tapeeditor/ABToolBar.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"

#include <tinyxml2.h>

#include <boost/shared_ptr.hpp>

#include <utility>
#include <vector>

namespace zeq
{

ABToolBar::ABToolBar(EngineProxy& proxy, const Path& elementPath, const char* product)
    : SimpleElementView(proxy), presetDisplay(ModulePresetDisplay::forProduct(proxy, elementPath, product))
{
    abButton.setName("A/B");
    abButton.setTooltip("Store Current State to Memory A");
    abButton.setImage(String("$Resource/resource/assets/b_ab-off.png"), juce::Colour(0xffffffff));
    abButton.addListener(this);
    addAndMakeVisible(*presetDisplay);
    addAndMakeVisible(abButton);
    // 249 + 602 = 851, so the A/B button starts where the preset bar ends.
    presetDisplay->setBounds(249, 0, 602, 45);
    abButton.setBounds(851, 16, 47, 26);
    setPath(elementPath);
}

ABToolBar::~ABToolBar()
{
    unwatchAll();
}

void ABToolBar::buttonClicked(juce::Button* button)
{
    if (button == &abButton)
        abStep();
}

void ABToolBar::abStep()
{
    swapWithMemory();
    const String a("$Resource/resource/assets/b_ab-a-off.png");
    const String b("$Resource/resource/assets/b_ab-b-off.png");
    // From nothingSwapped the first click takes the else branch to editingB and the second takes
    // this one to editingA; after that the two alternate, and the image pair changes order with
    // them.
    if (memoryState == editingB)
    {
        abButton.setToggleImages(b, a);
        abButton.setTooltip("Store Current State to Memory A and restore Memory B");
        memoryState = editingA;
    }
    else
    {
        abButton.setToggleImages(a, b);
        abButton.setTooltip("Store Current State to Memory B and restore Memory A");
        memoryState = editingB;
    }
}

String ABToolBar::writeStateText()
{
    if (element == nullptr)
        return String("");
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Preset");
    XmlSaveContext context;
    // The element's node goes inside Preset, where swapWithMemory looks for it as the first child
    // element.
    element->writeXml(*root, context);
    document.InsertEndChild(root);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return String(printer.CStr());
}

void ABToolBar::swapWithMemory()
{
    if (element == nullptr)
        return;
    // The state kept and the one brought back are written, parsed and read (with the files they
    // name) off the tree's lock: the memory is loaded into an element of its own, whose values
    // the live element then takes, under the lock for the setters alone.
    const String current = writeStateText();
    const ElementProperty memory = element->getProperty(String(memoryProperty));
    if (memory.isSet && !memory.value.isEmpty())
    {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        tinyxml2::XMLElement* node = nullptr;
        // A text that does not parse, or that holds no element inside Preset, leaves node null,
        // and then no value of the live element changes.
        if (document.Parse(memory.value.c_str(), memory.value.length()) == tinyxml2::XML_SUCCESS)
            if (tinyxml2::XMLElement* preset = document.FirstChildElement("Preset"))
                node = preset->FirstChildElement();
        boost::shared_ptr<Element> stored;
        // The same type gives both elements the same parameter ids, which takeValuesOf relies on.
        if (node != nullptr)
            stored.reset(ElementRegistry::instance().create(element->getTypeName()));
        if (stored != nullptr)
        {
            XmlLoadContext context;
            context.baseFolder = Path("");
            context.readConnections = false;
            context.listener = nullptr;
            stored->loadFromXml(*node, context, 2147483647);
            takeValuesOf(*stored);
            element->readProperties(*node, context, 2147483647);
        }
    }
    // Written last because it replaces the text that was just read; current was taken before the
    // live values changed.
    element->setProperty(String(memoryProperty), ElementProperty(current, true, 0));
}

// Works in three steps: collect from stored, set bools and numbers together under the tree's lock,
// then set the texts outside it. The ids and kinds come from the live element, the values from
// stored.
void ABToolBar::takeValuesOf(Element& stored)
{
    struct Value
    {
        unsigned id;
        ParameterKind kind;
        float f;
        int i;
        bool b;
    };
    std::vector<Value> values;
    std::vector<std::pair<unsigned, String>> texts;
    const unsigned count = element->getParameterCount();
    values.reserve(count);
    // Bools first, as a state reads them: "SyncToHost" decides how the syncable values read.
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned k = 0; k < count; ++k)
        {
            ParameterInfoBase* base = element->getParameterAt(k);
            const ParameterDescriptionBase& d = base->getDescription();
            const ParameterKind kind = base->getKind();
            // Pass 0 keeps the bools and pass 1 the rest: a float in pass 0 gives false != true
            // and is skipped. Unsaved and computed parameters are passed over both times.
            if (!d.isSaved() || d.isComputed() || (kind == BoolKind) != (pass == 0))
                continue;
            const unsigned id = base->getId();
            switch (kind)
            {
            case BoolKind:
                values.push_back({id, kind, 0.0f, 0, stored.getBoolParameter(id)});
                break;
            case IntKind:
                values.push_back({id, kind, 0.0f, stored.getIntParameter(id), false});
                break;
            case FloatKind:
                values.push_back({id, kind, stored.getFloatParameter(id), 0, false});
                break;
            case StringKind:
                // Only texts that differ are kept, so a file the live element already names is not
                // loaded again.
                if (!(stored.getStringParameter(id) == element->getStringParameter(id)))
                    texts.emplace_back(id, stored.getStringParameter(id));
                break;
            default:
                break;
            }
        }
    {
        ScopedCriticalSection tree(element->getLock());
        for (const Value& v : values)
        {
            if (v.kind == BoolKind)
                element->setBoolParameter(v.id, v.b);
            else if (v.kind == IntKind)
                element->setIntParameter(v.id, v.i);
            else
                element->setFloatParameter(v.id, v.f);
        }
    }
    // Texts may name files, which their setters load with locks of their own.
    for (const auto& [id, text] : texts)
        element->setStringParameter(id, text);
}

} // namespace zeq
